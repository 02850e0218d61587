// Setting mirrors, the settings file and the default bookmark writer.
#include "core/app.h"
#include "core/preferences_window.h"
#include "core/settings_text.h"
#include "core/window_position.h"
#include "main_window/main_window.h"
#include "platform/prompter.h"
#include "platform/screen.h"
#include "platform/whole_file.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardPaths>

#include <algorithm>
#include <array>

namespace tarnwick {

namespace {

const QString kEndOfLine = QStringLiteral("\n");

// The lines of a text: any of LF, CR LF or CR ends a line, and a line end at
// the very end begins no further line.
QStringList textLines(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (t.isEmpty())
        return {};
    QStringList lines = t.split(QLatin1Char('\n'));
    if (t.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    return lines;
}

QString desktopPath()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

// The export folder a settings line names, or the Desktop when the line is
// empty, "0", not an absolute path, or names nothing that exists.
QString exportFolderFrom(const QString &line)
{
    if (line.isEmpty() || line == QLatin1String("0"))
        return desktopPath();
    const QFileInfo item(line);
    if (!item.isAbsolute() || !item.exists())
        return desktopPath();
    return QDir::cleanPath(item.absoluteFilePath());
}

// The index of the first member that is on, -1 when none.
template <std::size_t N>
int firstOn(const std::array<QRadioButton *, N> &array)
{
    for (std::size_t i = 0; i < N; ++i)
        if (array[i] && array[i]->isChecked())
            return int(i);
    return -1;
}

}

// --- applying values from code ---

void WindowP::runHandlerOf(QAbstractButton *control)
{
    if (control == CheckBox1)
        CheckBox1_Action();
    else if (control == CheckBox2)
        CheckBox2_Action();
    else if (control == CheckBox3)
        CheckBox3_Action();
    else if (auto it = std::find(RadioButton1.begin(), RadioButton1.end(), control); it != RadioButton1.end())
        RadioButton1_Action(int(it - RadioButton1.begin()));
    else if (auto it2 = std::find(RadioButton2.begin(), RadioButton2.end(), control); it2 != RadioButton2.end())
        RadioButton2_Action(int(it2 - RadioButton2.begin()));
    else if (auto it3 = std::find(RadioButton3.begin(), RadioButton3.end(), control); it3 != RadioButton3.end())
        RadioButton3_Action(int(it3 - RadioButton3.begin()));
}

void WindowP::applyCheckBox(QCheckBox *box, bool on)
{
    if (!box)
        return;
    // A change runs the handler through the toggle; an unchanged value would
    // not, so run it here.
    if (box->isChecked() == on)
        runHandlerOf(box);
    else
        box->setChecked(on);
}

void WindowP::applyRadio(QRadioButton *member)
{
    if (!member)
        return;
    // The arrays answer clicks only, so a value set from code runs the
    // handler here, once, whether or not the member was already on.
    member->setChecked(true);
    runHandlerOf(member);
}

// --- setting mirrors ---

void WindowP::CheckBox1_Action()
{
    EditFieldA->setText(CheckBox1->isChecked() ? "1" : "0");
}

void WindowP::CheckBox2_Action()
{
    EditFieldB->setText(CheckBox2->isChecked() ? "1" : "0");
}

void WindowP::CheckBox3_Action()
{
    FTPField7->setText(CheckBox3->isChecked() ? "1" : "0");
}

// The radio handlers compute the mirror from which member is on, not from the
// member that raised the event, so any run gives the same mirror.
void WindowP::RadioButton1_Action(int)
{
    if (const int on = firstOn(RadioButton1); on >= 0)
        FormatField1->setText(QString::number(on));
    Window1 *main = Window1::instance();
    if (!main->Listbox1 || main->Listbox1->listCount() == 0)
        return;
    if (FormatField2->text().isEmpty())
        FormatField2->setText("/");
    main->UpdateButton3_Action();
}

void WindowP::RadioButton2_Action(int)
{
    if (const int on = firstOn(RadioButton2); on >= 0)
        FTPField6->setText(QString::number(on));
}

void WindowP::RadioButton3_Action(int)
{
    if (const int on = firstOn(RadioButton3); on >= 0)
        EditFieldC->setText(QString::number(on));
}

// --- the settings file ---

void App::ReadSettings()
{
    QStringList values;
    if (!dFdr2.isEmpty()) {
        // A missing file applies nothing: the Preferences window keeps its
        // design values and is created by its first user.
        if (!QFileInfo::exists(dFdr2))
            return;
        QFile file(dFdr2);
        // A file that exists but cannot be read counts as an empty one.
        QStringList lines;
        if (file.open(QIODevice::ReadOnly))
            lines = textLines(QString::fromUtf8(file.readAll()));
        // Groups of eight; the end is tested only before a group, so the
        // last group, padded with empty lines, wins.
        for (qsizetype start = 0; start < lines.size(); start += 8) {
            values.clear();
            for (qsizetype i = start; i < start + 8; ++i)
                values << (i < lines.size() ? lines[i].trimmed() : QString());
        }
    }
    while (values.size() < 8)
        values << QString();
    MyText01 = values[0];
    MyText02 = values[1];
    MyText03 = values[2];
    MyText04 = values[3];
    MyText05 = values[4];
    MyText06 = values[5];
    MyText07 = values[6];
    MyText08 = values[7];

    // Export folder; the first use of the Preferences window creates it.
    const QString folder = exportFolderFrom(MyText04);
    WindowP *prefs = WindowP::instance();
    prefs->DefaultField1->setText(folder);
    prefs->DefaultField1->setToolTip(folder);

    Window1 *main = Window1::instance();
    std::int32_t left = 0;
    std::int32_t top = 0;
    if (MyText01.isEmpty() && MyText02.isEmpty()) {
        // Centred on the main screen, unless the window lies off its top or
        // left edge.
        const QRect area = Screen::available();
        left = toInt32(double(area.left()) + double(std::int32_t(area.width() - main->width())) / 2.0);
        top = toInt32(double(area.top()) + double(std::int32_t(area.height() - main->height())) / 2.0);
        if (main->x() < area.left() || main->y() < area.top()) {
            left = 480;
            top = 360;
        }
        // 480, 360 is off a small screen.
        placeOnScreen(main, QPoint(left, top));
        left = main->x();
        top = main->y();
        prefs->move(left, top);
        prefs->ExField1->setText(QString::number(left));
        prefs->ExField2->setText(QString::number(top));
    } else {
        // A position saved on a larger or a second screen is brought onto
        // this one; the file keeps it for when that screen is back.
        placeOnScreen(main, QPoint(toInt32(val(MyText01)), toInt32(val(MyText02))));
        left = main->x();
        top = main->y();
        prefs->move(left, top);
        prefs->ExField1->setText(MyText01);
        prefs->ExField2->setText(MyText02);
    }
    Module1::WindowLeft = left;
    Module1::WindowTop = top;

    prefs->applyCheckBox(prefs->CheckBox1, val(MyText03) == 1);
    prefs->applyCheckBox(prefs->CheckBox2, val(MyText07) == 1);

    // Compared as text: "03" or "1.0" is no code.
    static const QStringList kFormatCodes = {"0", "1", "2", "3", "4", "5"};
    const int format = kFormatCodes.indexOf(MyText05);
    prefs->applyRadio(prefs->RadioButton1, format < 0 ? 0 : int(format));

    prefs->FormatField2->setText(MyText06.isEmpty() ? QStringLiteral("/") : MyText06);

    if (MyText08.isEmpty())
        prefs->applyRadio(prefs->RadioButton3, 0);
    else
        prefs->applyRadio(prefs->RadioButton3, int(QStringList({"0", "1", "2"}).indexOf(MyText08)));
}

void WindowP::RecordSettings()
{
    const QString path = app() ? app()->dFdr2 : QString();
    QString text;
    for (QLineEdit *field : {ExField1, ExField2, EditFieldA, DefaultField1, FormatField1, FormatField2, EditFieldB,
                             EditFieldC})
        text += field->text().trimmed() + kEndOfLine;

    // Written whole or not at all: a failed write keeps the old file.
    const QString error = path.isEmpty() ? QStringLiteral("There is no data folder.")
                                         : whole_file::write(path, text.toUtf8(), true);
    if (!error.isEmpty())
        prompter().msgBox(whole_file::failureText("The settings could not be saved.", path, error));
}

// --- the default bookmark writer ---

void WindowP::FTPButton1_Action()
{
    App *a = app();
    if (!a || !a->myDB2)
        return;
    Database *db = a->myDB2;
    const std::optional<RecordSet> found = db->select("SELECT * FROM DefaultBK WHERE Name=?", {"Default"});
    // The row is made with the database and nothing deletes it; without it
    // there is nothing to update.
    if (!found || found->isEmpty()) {
        prompter().msgBox("An error has occurred.");
        return;
    }
    const QString id = found->value(0, "ID");

    QStringList assignments = {"Server=?", "UserID=?", "Password=?"};
    QStringList params = {FTPField1->text(), FTPField2->text(), FTPField3->text()};
    const QString path = FTPField4->text();
    if (!path.isEmpty()) {
        // Only the test trims; the path is stored as typed.
        assignments << "Path=?";
        params << (path.trimmed().endsWith('/') ? path : path + "/");
    }
    const QString port = FTPField5->text();
    assignments << "Port=?" << "Mode=?" << "x01=?";
    params << (isNumeric(port) ? port : QStringLiteral("21")) << FTPField6->text() << FTPField7->text();
    params << id;

    const bool ok = db->begin() &&
                    db->execute("UPDATE DefaultBK SET " + assignments.join(", ") + " WHERE ID=?", params) &&
                    db->commit();
    if (!ok)
        a->DisplayDatabaseError(true);
}

// --- "Close" ---

void WindowP::CloseButton1_Action()
{
    EditFieldA->setText(CheckBox1->isChecked() ? "1" : "0");
    EditFieldB->setText(CheckBox2->isChecked() ? "1" : "0");
    if (FormatField2->text().isEmpty())
        FormatField2->setText("/");
    FTPButton1_Action();
    RecordSettings();
    Window1::instance()->show();
    hide();
}

}
