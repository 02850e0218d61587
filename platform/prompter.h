#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace tarnwick {

// Every modal box, Yes/No alert, file dialog and desktop hand-off goes through
// here, so tests can answer them without blocking.
// A question's words: its message and the explanation under it.
struct Question
{
    QString message;
    QString explanation;
    bool operator==(const Question &) const = default;
};

class Prompter
{
public:
    virtual ~Prompter() = default;

    virtual void msgBox(const QString &text) = 0;
    // Yes/No alert: message in bold, explanation below; true for Yes.
    virtual bool yesNo(const QString &message, const QString &explanation = QString()) = 0;
    // The same, with No the default: Enter does nothing that cannot be undone.
    virtual bool yesNoDefaultNo(const QString &message, const QString &explanation)
    {
        return yesNo(message, explanation);
    }
    // A Yes/No question whose words may stop being true while it is open:
    // `now` gives the words of the moment, and is asked again while the
    // question is open, which then shows them. `answered` gets the words
    // the answer was given to.
    virtual bool yesNoNow(const std::function<Question()> &now, Question *answered)
    {
        const Question words = now();
        if (answered)
            *answered = words;
        return yesNo(words.message, words.explanation);
    }
    // Empty result: cancelled.
    virtual QString openFile(const QString &title, const QString &startFolder, const QString &filter) = 0;
    virtual QString saveFile(const QString &title, const QString &startFolder, const QString &suggestedName,
                             const QString &filter) = 0;
    virtual QString selectFolder(const QString &title, const QString &prompt, const QString &actionButton,
                                 const QString &startFolder) = 0;
    virtual void beep() = 0;
    virtual void openUrl(const QString &url) = 0;
    virtual void revealFolder(const QString &path) = 0;
};

// The folder a file or folder dialog starts in: `preferred` when it names an
// existing folder, else the Desktop when there is one, else the home folder.
QString existingStartFolder(const QString &preferred);

// The extension a save dialog's name filter stands for, without the dot:
// "shtml" for "text/shtml (*.shtml)", the first of several; empty when the
// filter takes any name.
QString filterExtension(const QString &nameFilter);
// A chosen name with no extension gets the filter's, as desktop save dialogs
// do; a name that has one, a dot file included, stays as it is.
QString withFilterExtension(const QString &path, const QString &nameFilter);

Prompter &prompter();
// Takes ownership; passing nullptr restores the real dialogs.
void setPrompter(std::unique_ptr<Prompter> p);

class QtPrompter : public Prompter
{
public:
    // The confirmation yesNo() shows: caution icon, "Yes" the default, "No"
    // (yesNoDefaultNo(): "No" the default).
    static std::unique_ptr<QMessageBox> yesNoBox(QWidget *parent, const QString &message,
                                                 const QString &explanation, bool defaultNo = false);
    // The folder dialog selectFolder() shows: the prompt as a line of text
    // above the folder view, the action button's caption, and an existing
    // start folder.
    static std::unique_ptr<QFileDialog> folderDialog(QWidget *parent, const QString &title, const QString &prompt,
                                                     const QString &actionButton, const QString &startFolder);
    // The dialog saveFile() shows: the suggested name in an existing start
    // folder, and the chosen filter's extension as its default suffix.
    static std::unique_ptr<QFileDialog> saveDialog(QWidget *parent, const QString &title, const QString &startFolder,
                                                   const QString &suggestedName, const QString &filter);
    void msgBox(const QString &text) override;
    bool yesNo(const QString &message, const QString &explanation) override;
    bool yesNoDefaultNo(const QString &message, const QString &explanation) override;
    bool yesNoNow(const std::function<Question()> &now, Question *answered) override;
    QString openFile(const QString &title, const QString &startFolder, const QString &filter) override;
    QString saveFile(const QString &title, const QString &startFolder, const QString &suggestedName,
                     const QString &filter) override;
    QString selectFolder(const QString &title, const QString &prompt, const QString &actionButton,
                         const QString &startFolder) override;
    void beep() override;
    void openUrl(const QString &url) override;
    void revealFolder(const QString &path) override;
};

// Records what was asked and answers from queues. An unscripted Yes/No answers
// No and an unscripted dialog is cancelled, so a forgotten answer never acts.
class ScriptedPrompter : public Prompter
{
public:
    struct Asked
    {
        QString kind;  // "msg", "yesno", "open", "save", "folder", "beep", "url", "reveal"
        QString text;  // message, title or URL
        QString detail;  // explanation, start folder, prompt
        QString extra;  // filter, suggested name, action button
        // A question whose words changed while it was open (yesNoNow): the
        // words it was answered with.
        std::optional<Question> answeredWith = {};
    };

    std::deque<bool> yesNoAnswers;
    std::deque<QString> fileAnswers;  // open, save and folder dialogs, in order
    // The filter each answered save dialog ends on; unscripted, the first
    // one offered. Its extension goes onto a name without one.
    std::deque<QString> saveFilters;
    std::vector<Asked> asked;
    // Runs as each message box shows, while what is behind it is on screen.
    std::function<void(const QString &)> onMessage;
    // Runs as each Yes/No question shows, before it is answered: a test
    // may run the event loop meanwhile, as a question left open does.
    std::function<void(const QString &)> onQuestion;

    void msgBox(const QString &text) override;
    bool yesNo(const QString &message, const QString &explanation) override;
    // Asked as "yesno" with "default No" in `extra`.
    bool yesNoDefaultNo(const QString &message, const QString &explanation) override;
    bool yesNoNow(const std::function<Question()> &now, Question *answered) override;
    QString openFile(const QString &title, const QString &startFolder, const QString &filter) override;
    QString saveFile(const QString &title, const QString &startFolder, const QString &suggestedName,
                     const QString &filter) override;
    QString selectFolder(const QString &title, const QString &prompt, const QString &actionButton,
                         const QString &startFolder) override;
    void beep() override;
    void openUrl(const QString &url) override;
    void revealFolder(const QString &path) override;

    // The texts of every message box shown so far.
    QStringList messages() const;
    QStringList kinds() const;
    void clear() { asked.clear(); }

private:
    QString nextFile();
    bool answer(const Asked &question);
};

// Installs a ScriptedPrompter for the lifetime of the guard.
class ScriptedPrompterGuard
{
public:
    ScriptedPrompterGuard();
    ~ScriptedPrompterGuard();
    ScriptedPrompter &operator*() { return *m_p; }
    ScriptedPrompter *operator->() { return m_p; }

private:
    ScriptedPrompter *m_p;
};

}
