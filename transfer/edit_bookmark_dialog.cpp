#include "transfer/edit_bookmark_dialog.h"

#include "core/app.h"
#include "main_window/main_window.h"
#include "platform/prompter.h"

#include <QComboBox>
#include <QLineEdit>

namespace tarnwick {

namespace {
QLineEdit *hiddenField(QWidget *parent, const char *name, int left, int top)
{
    auto *f = new QLineEdit(parent);
    f->setObjectName(name);
    f->setGeometry(left, top, 80, 22);
    f->setEnabled(false);
    f->hide();
    return f;
}
}

Window3::Window3() : BookmarkForm(QStringLiteral("Update"))
{
    setObjectName("Window3");
    QWidget *content = TextField7->parentWidget();
    DateField1 = hiddenField(content, "DateField1", 280, 240);
    TimeField1 = hiddenField(content, "TimeField1", 280, 265);
    IDField1 = hiddenField(content, "IDField1", 280, 215);
}

void Window3::Event_Open()
{
    placeOverMainWindow();
}

void Window3::OkayButton1_Action()
{
    Database *db = databaseForSave();
    if (!db)
        return;
    App *a = app();

    // The row id finds the bookmark even when another shares its stamp.
    const QString id = IDField1->text().trimmed();
    const auto found = db->select("SELECT ID FROM Booksmarks WHERE ID=?", {id});
    if (!found || found->isEmpty()) {
        prompter().msgBox("An error has occurred: The selected connection bookmark cannot be found.");
        return;
    }

    // An empty path field keeps the stored path. The password is kept as
    // typed: blanks at its ends may belong to it.
    QStringList columns{"Name", "Server", "UserID", "Password"};
    QStringList values{TextField1->text().trimmed(), TextField2->text().trimmed(), TextField3->text().trimmed(),
                       TextField4->text()};
    if (!TextField5->text().isEmpty()) {
        columns << "Path";
        values << pathRule(TextField5->text());
    }
    columns << "Port" << "Mode";
    values << TextField6->text().trimmed() << TextField7->text().trimmed();
    QStringList assignments;
    for (const QString &column : columns)
        assignments << column + "=?";
    values << id;

    const bool ok = db->begin() &&
                    db->execute("UPDATE Booksmarks SET " + assignments.join(',') + " WHERE ID=?", values) &&
                    db->commit();
    if (!ok) {
        a->DisplayDatabaseError2(true);
        return;
    }
    // What was stored is not quite what was typed: said, not hidden.
    if (const QString note = trimmedNote(); !note.isEmpty())
        prompter().msgBox(note);

    reloadChooserAndClose();
}

}
