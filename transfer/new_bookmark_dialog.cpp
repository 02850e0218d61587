#include "transfer/new_bookmark_dialog.h"

#include "core/app.h"
#include "main_window/main_window.h"
#include "platform/clock.h"
#include "platform/prompter.h"

#include <QComboBox>
#include <QLineEdit>

namespace tarnwick {

Window2::Window2() : BookmarkForm(QStringLiteral("Save"))
{
    setObjectName("Window2");
}

void Window2::Event_Open()
{
    placeOverMainWindow();

    App *a = app();
    if (!a || !a->myDB2)
        return;
    const auto rs = a->myDB2->select("SELECT * FROM DefaultBK WHERE Name=?", {"Default"});
    if (!rs) {
        a->DisplayDatabaseError2(false);
        return;
    }
    // Without a default row the form simply starts empty.
    if (rs->isEmpty())
        return;
    TextField2->setText(rs->value(0, "Server"));
    TextField3->setText(rs->value(0, "UserID"));
    TextField4->setText(rs->value(0, "Password"));
    TextField5->setText(rs->value(0, "Path"));
    TextField6->setText(rs->value(0, "Port"));
    const QString mode = rs->value(0, "Mode");
    if (mode.isEmpty() || mode == "0")
        setMode(0);
    else if (mode == "1")
        setMode(1);
}

void Window2::OkayButton1_Action()
{
    Database *db = databaseForSave();
    if (!db)
        return;
    App *a = app();

    const QDateTime stamp = Clock::now();
    // The password is kept as typed: blanks at its ends may belong to it.
    const Record row{{"Name", TextField1->text().trimmed()},
                     {"Server", TextField2->text().trimmed()},
                     {"UserID", TextField3->text().trimmed()},
                     {"Password", TextField4->text()},
                     {"Path", pathRule(TextField5->text())},
                     {"Port", TextField6->text().trimmed()},
                     {"Mode", TextField7->text().trimmed()},
                     {"theDate", Clock::shortDate(stamp)},
                     {"theTime", Clock::longTime(stamp)}};
    const bool ok = db->begin() && db->insert("Booksmarks", row) && db->commit();
    if (!ok) {
        // The dialog stays open with what was typed, so nothing is lost.
        a->DisplayDatabaseError2(true);
        return;
    }
    // What was stored is not quite what was typed: said, not hidden.
    if (const QString note = trimmedNote(); !note.isEmpty())
        prompter().msgBox(note);

    reloadChooserAndClose();
}

}
