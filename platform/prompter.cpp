/*
 * Holds the one Prompter the program shows its questions through: prompter() makes a QtPrompter on
 * first use, and setPrompter() swaps in another, such as the ScriptedPrompter a
 * ScriptedPrompterGuard installs. QtPrompter runs modal Qt dialogs parented to the active window,
 * built by static functions that return them unshown. ScriptedPrompter records each request in
 * `asked` and answers from its queues, never blocking. The start-folder and filter-extension
 * helpers serve both, so a scripted save answer gets its extension by the same rule as a real one.
 */
#include "platform/prompter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>
#include <QMessageBox>
#include <QTimer>
#include <QRegularExpression>
#include <QUrl>

#include <utility>

namespace tarnwick {

namespace {
// Never destroyed at exit: exit() may come from inside one of its dialogs.
Prompter *&current()
{
    static Prompter *p = nullptr;
    return p;
}

// May be nullptr when no window of the program is active; the dialog is then a top-level window.
QWidget *dialogParent()
{
    return QApplication::activeWindow();
}
}

Prompter &prompter()
{
    Prompter *&p = current();
    // After setPrompter(nullptr) the slot is empty again, so the next call makes a fresh
    // QtPrompter.
    if (!p)
        p = new QtPrompter;
    return *p;
}

void setPrompter(std::unique_ptr<Prompter> p)
{
    Prompter *old = std::exchange(current(), p.release());
    delete old;
}

void QtPrompter::msgBox(const QString &text)
{
    QMessageBox box(dialogParent());
    // Texts can carry server replies: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

std::unique_ptr<QMessageBox> QtPrompter::yesNoBox(QWidget *parent, const QString &message,
                                                  const QString &explanation, bool defaultNo)
{
    // Returned unshown so a caller can inspect or run it; the unique_ptr deletes it, which also
    // removes it from the parent's children.
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    box->setInformativeText(explanation);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
    return box;
}

bool QtPrompter::yesNo(const QString &message, const QString &explanation)
{
    return yesNoBox(dialogParent(), message, explanation)->exec() == QMessageBox::Yes;
}

bool QtPrompter::yesNoDefaultNo(const QString &message, const QString &explanation)
{
    return yesNoBox(dialogParent(), message, explanation, true)->exec() == QMessageBox::Yes;
}

QString existingStartFolder(const QString &preferred)
{
    // A dialog given a folder that doesn't exist opens in the program's
    // working directory, which means nothing to the user.
    for (const QString &candidate : {preferred, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)})
        if (!candidate.isEmpty() && QDir::isAbsolutePath(candidate) && QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    // Reached when neither candidate is an absolute path to an existing folder; "docs" fails as
    // relative. A candidate that passes comes back cleaned: "/a/b/../c" as "/a/c".
    return QDir::homePath();
}

QString QtPrompter::openFile(const QString &title, const QString &startFolder, const QString &filter)
{
    return QFileDialog::getOpenFileName(dialogParent(), title, existingStartFolder(startFolder), filter);
}

QString filterExtension(const QString &nameFilter)
{
    // "name (*.a *.b)" or the bare patterns; the first pattern decides.
    static const QRegularExpression inParentheses(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    // Example: "Web page (*.html *.htm)" gives the patterns "*.html *.htm", the first "*.html",
    // and so "html".
    const QRegularExpressionMatch m = inParentheses.match(nameFilter);
    const QString patterns = m.hasMatch() ? m.captured(1) : nameFilter;
    const QString first = patterns.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).value(0);
    // Only one plain extension counts: "*", "*.tar.gz" and "*.h?" all give the empty text, as does
    // a filter with no patterns.
    static const QRegularExpression plainExtension(QStringLiteral("^\\*\\.([^*?\\[\\]./\\\\]+)$"));
    const QRegularExpressionMatch e = plainExtension.match(first);
    return e.hasMatch() ? e.captured(1) : QString();
}

QString withFilterExtension(const QString &path, const QString &nameFilter)
{
    const QString name = QFileInfo(path).fileName();
    const QString extension = filterExtension(nameFilter);
    // "/a/report" with "Text (*.txt)" becomes "/a/report.txt"; "/a/report.v2", "/a/.profile" and a
    // path ending in a slash come back unchanged.
    if (name.isEmpty() || name.contains(QLatin1Char('.')) || extension.isEmpty())
        return path;
    return path + QLatin1Char('.') + extension;
}

std::unique_ptr<QFileDialog> QtPrompter::saveDialog(QWidget *parent, const QString &title,
                                                    const QString &startFolder, const QString &suggestedName,
                                                    const QString &filter)
{
    auto dialog = std::make_unique<QFileDialog>(parent, title, existingStartFolder(startFolder), filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggestedName);
    // As the default suffix, the extension is on the name before the dialog
    // asks whether to replace an existing file.
    QFileDialog *d = dialog.get();
    const auto follow = [d](const QString &chosen) { d->setDefaultSuffix(filterExtension(chosen)); };
    // Applies the starting filter; filterSelected keeps the suffix in step afterwards, and a
    // filter with no plain extension clears it.
    follow(d->selectedNameFilter());
    QObject::connect(d, &QFileDialog::filterSelected, d, follow);
    return dialog;
}

QString QtPrompter::saveFile(const QString &title, const QString &startFolder, const QString &suggestedName,
                             const QString &filter)
{
    const auto dialog = saveDialog(dialogParent(), title, startFolder, suggestedName, filter);
    // Cancelled, or accepted with nothing selected: the empty text means cancelled.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog->selectedFiles().first();
    // Example: "notes" typed under "(*.txt)". A dialog that applied the default suffix returns
    // "notes.txt", equal to named, so nothing more is asked; one that returns "notes" gets the
    // replace question for "notes.txt" here.
    const QString named = withFilterExtension(chosen, dialog->selectedNameFilter());
    // A platform dialog that ignores the default suffix asked about the name
    // as typed, not about the file this one would replace.
    if (named != chosen && QFileInfo::exists(named) &&
        !yesNo(QStringLiteral("\"%1\" already exists.").arg(QFileInfo(named).fileName()),
               QStringLiteral("Do you want to replace it?")))
        return {};
    return named;
}

std::unique_ptr<QFileDialog> QtPrompter::folderDialog(QWidget *parent, const QString &title, const QString &prompt,
                                                      const QString &actionButton, const QString &startFolder)
{
    auto dialog = std::make_unique<QFileDialog>(parent, title, existingStartFolder(startFolder));
    dialog->setFileMode(QFileDialog::Directory);
    // The platform's own dialog has no place for a prompt; Qt's has.
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog->setLabelText(QFileDialog::Accept, actionButton);
    if (!prompt.isEmpty()) {
        auto *label = new QLabel(prompt, dialog.get());
        label->setObjectName("PromptText");
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // Above everything else: the grid's rows move down by one.
        if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
            struct Placed
            {
                QLayoutItem *item;
                int row, column, rows, columns;
            };
            std::vector<Placed> items;
            while (grid->count() > 0) {
                Placed p{};
                grid->getItemPosition(grid->count() - 1, &p.row, &p.column, &p.rows, &p.columns);
                p.item = grid->takeAt(grid->count() - 1);
                items.push_back(p);
            }
            for (const Placed &p : items)
                grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns);
            grid->addWidget(label, 0, 0, 1, -1);
        } else if (dialog->layout()) {
            dialog->layout()->addWidget(label);
        }
    }
    return dialog;
}

QString QtPrompter::selectFolder(const QString &title, const QString &prompt, const QString &actionButton,
                                 const QString &startFolder)
{
    const auto dialog = folderDialog(dialogParent(), title, prompt, actionButton, startFolder);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().first();
}

void QtPrompter::beep()
{
    QApplication::beep();
}

void QtPrompter::openUrl(const QString &url)
{
    QDesktopServices::openUrl(QUrl(url));
}

void QtPrompter::revealFolder(const QString &path)
{
    // A path that does not exist is ignored; an existing one goes to the desktop as a local file
    // URL.
    if (QFileInfo(path).exists())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ScriptedPrompter::msgBox(const QString &text)
{
    // Recorded before onMessage runs, so the callback already finds this message in `asked`.
    asked.push_back({"msg", text, {}, {}});
    if (onMessage)
        onMessage(text);
}

bool ScriptedPrompter::yesNo(const QString &message, const QString &explanation)
{
    return answer({"yesno", message, explanation, {}});
}

bool ScriptedPrompter::yesNoDefaultNo(const QString &message, const QString &explanation)
{
    // Drawn from the same answer queue as yesNo(); only the marker in `extra` tells them apart.
    return answer({"yesno", message, explanation, QStringLiteral("default No")});
}

bool QtPrompter::yesNoNow(const std::function<Question()> &now, Question *answered)
{
    // The words first shown; the timer below polls now() every 250 ms while exec() runs its event
    // loop, and rewrites the box only when they differ.
    Question words = now();
    const auto box = yesNoBox(dialogParent(), words.message, words.explanation);
    // As often as the transfers it asks about are followed.
    QTimer follow;
    QObject::connect(&follow, &QTimer::timeout, box.get(), [&] {
        const Question later = now();
        if (later == words)
            return;
        words = later;
        box->setText(words.message);
        box->setInformativeText(words.explanation);
    });
    follow.start(250);
    // Blocks until answered; the timer and the by-reference lambda live in this frame, so they
    // never outlive words or box.
    const bool yes = box->exec() == QMessageBox::Yes;
    // Gets the words last shown, which may differ from the first.
    if (answered)
        *answered = words;
    return yes;
}

bool ScriptedPrompter::yesNoNow(const std::function<Question()> &now, Question *answered)
{
    const Question first = now();
    asked.push_back({"yesno", first.message, first.explanation, {}});
    const std::size_t index = asked.size() - 1;
    if (onQuestion)
        onQuestion(first.message);
    // Asked again after onQuestion, where a test may have let things change; differing words are
    // kept in answeredWith.
    const Question last = now();
    if (!(last == first))
        asked[index].answeredWith = last;
    if (answered)
        *answered = last;
    if (yesNoAnswers.empty())
        return false;
    const bool yes = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return yes;
}

bool ScriptedPrompter::answer(const Asked &question)
{
    const QString message = question.text;
    asked.push_back(question);
    if (onQuestion)
        onQuestion(message);
    if (yesNoAnswers.empty())
        return false;
    const bool yes = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return yes;
}

QString ScriptedPrompter::nextFile()
{
    if (fileAnswers.empty())
        return {};
    QString answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

QString ScriptedPrompter::openFile(const QString &title, const QString &startFolder, const QString &filter)
{
    asked.push_back({"open", title, startFolder, filter});
    return nextFile();
}

QString ScriptedPrompter::saveFile(const QString &title, const QString &startFolder, const QString &suggestedName,
                                   const QString &filter)
{
    // The suggested name and the filter share `extra`, joined by "|".
    asked.push_back({"save", title, startFolder, suggestedName + "|" + filter});
    const QString answer = nextFile();
    // Unscripted, the first of the ";;"-separated filters: "Text (*.txt);;All (*)" gives "Text
    // (*.txt)". One scripted filter is used up per call, a cancelled one too.
    QString chosen = filter.split(QStringLiteral(";;")).value(0);
    if (!saveFilters.empty()) {
        chosen = saveFilters.front();
        saveFilters.pop_front();
    }
    // A cancelled answer stays empty; any other gets the chosen filter's extension when it has
    // none.
    return answer.isEmpty() ? answer : withFilterExtension(answer, chosen);
}

QString ScriptedPrompter::selectFolder(const QString &title, const QString &prompt, const QString &actionButton,
                                       const QString &startFolder)
{
    // Prompt and start folder share `detail`, joined by "|".
    asked.push_back({"folder", title, prompt + "|" + startFolder, actionButton});
    return nextFile();
}

void ScriptedPrompter::beep()
{
    asked.push_back({"beep", {}, {}, {}});
}

void ScriptedPrompter::openUrl(const QString &url)
{
    asked.push_back({"url", url, {}, {}});
}

void ScriptedPrompter::revealFolder(const QString &path)
{
    asked.push_back({"reveal", path, {}, {}});
}

QStringList ScriptedPrompter::messages() const
{
    QStringList out;
    for (const Asked &a : asked)
        if (a.kind == "msg")
            out << a.text;
    return out;
}

// Every request's kind, in the order asked.
QStringList ScriptedPrompter::kinds() const
{
    QStringList out;
    for (const Asked &a : asked)
        out << a.kind;
    return out;
}

ScriptedPrompterGuard::ScriptedPrompterGuard()
{
    auto p = std::make_unique<ScriptedPrompter>();
    // Kept as a raw pointer: ownership passes to setPrompter(), and the pointer stays valid while
    // this guard's prompter is installed.
    m_p = p.get();
    setPrompter(std::move(p));
}

ScriptedPrompterGuard::~ScriptedPrompterGuard()
{
    // Deletes the scripted prompter; the next prompter() call makes a QtPrompter.
    setPrompter(nullptr);
}

}
