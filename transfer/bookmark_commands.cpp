// Connection bookmarks: the chooser, its commands and the default bookmark.
#include "core/app.h"
#include "core/preferences_window.h"
#include "core/window_position.h"
#include "main_window/main_window.h"
#include "platform/prompter.h"
#include "platform/screen.h"
#include "transfer/edit_bookmark_dialog.h"
#include "transfer/new_bookmark_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>

namespace tarnwick {

namespace {
// Cells of a bookmark cache row: the eleven columns, then the row id.
constexpr int kName = 0, kMode = 6, kDate = 9, kTime = 10, kID = 11;

// Brings the default bookmark into the settings model; false (after the
// database report) when it could not be read.
bool loadDefaultBookmark()
{
    // With no app or no open database this returns false without any report; only a failed select
    // calls DisplayDatabaseError2, passing false.
    App *a = app();
    if (!a || !a->myDB2)
        return false;
    const auto rs = a->myDB2->select("SELECT * FROM DefaultBK WHERE Name=?", {"Default"});
    if (!rs) {
        a->DisplayDatabaseError2(false);
        return false;
    }
    WindowP *p = WindowP::instance();
    // Without a default row the settings model keeps what it holds.
    if (rs->isEmpty())
        return true;
    // The seven hidden fields mirror the default row's columns, and the radio buttons and the
    // check box are then set from these mirrors, so they must be filled first.
    p->FTPField1->setText(rs->value(0, "Server"));
    p->FTPField2->setText(rs->value(0, "UserID"));
    p->FTPField3->setText(rs->value(0, "Password"));
    p->FTPField4->setText(rs->value(0, "Path"));
    p->FTPField5->setText(rs->value(0, "Port"));
    p->FTPField6->setText(rs->value(0, "Mode"));
    p->FTPField7->setText(rs->value(0, "x01"));

    const QString mode = p->FTPField6->text();
    // A mode other than "0" or "1", an empty one say, leaves the radio buttons as they were.
    if (mode == "0")
        p->applyRadio(p->RadioButton2, 0);
    else if (mode == "1")
        p->applyRadio(p->RadioButton2, 1);

    const QString page403 = p->FTPField7->text();
    // An empty x01 counts as checked, as "1" does, and any other value unchecks the box. For
    // example, "" gives a checked box, and the next line then writes "1" back into the mirror.
    p->applyCheckBox(p->CheckBox3, page403 == "1" || page403.isEmpty());
    // The rule header is built from this mirror: it must say what the box shows.
    p->FTPField7->setText(p->CheckBox3->isChecked() ? "1" : "0");
    return true;
}
}

void Window1::UpdateButton1_Action()
{
    // Both the list and the popup are emptied before refilling, so calling this again never
    // duplicates rows.
    Listbox0.deleteAllRows();
    PopupMenu1->clear();

    App *a = app();
    if (a && a->myDB2) {
        const auto rs = a->myDB2->select(
            "SELECT Name,Server,UserID,Password,Path,Port,Mode,x1,x2,theDate,theTime,ID FROM Booksmarks");
        // A failed select leaves the chooser with its first row alone.
        if (rs)
            PopulateListBox(Listbox0, *rs);
    }

    // The prompt takes index 0, so list row r shows at popup index r+1.
    PopupMenu1->addItem("- Select a connection -");
    for (const QStringList &row : Listbox0.rows())
        PopupMenu1->addItem(row.value(kName));
    PopupMenu1->setCurrentIndex(0);
}

void Window1::PopupMenu1_Change()
{
    const int r = PopupMenu1->currentIndex();
    // Index 0 (the prompt) or -1 (an empty popup) changes nothing, and the date and time fields
    // keep their values.
    if (r < 1)
        return;
    DateField1.set(Listbox0.cell(r - 1, kDate));
    TimeField1.set(Listbox0.cell(r - 1, kTime));
}

void Window1::AddButton1_Action()
{
    Window2 *dialog = Window2::instance();
    dialog->activateWindow();
}

int Window1::chosenBookmarkRow()
{
    // The two failures give different messages, and callers test only for a negative row.
    if (Listbox0.rowCount() == 0) {
        prompter().msgBox("There is no connection bookmark.");
        return -1;
    }
    const int row = selectedBookmarkRow();
    if (row < 0)
        prompter().msgBox("Please select a connection bookmark.");
    return row;
}

void Window1::EditButton1_Action()
{
    const int s = chosenBookmarkRow();
    if (s < 0)
        return;

    Window3 *dialog = Window3::instance();
    QLineEdit *fields[] = {dialog->TextField1, dialog->TextField2, dialog->TextField3,
                           dialog->TextField4, dialog->TextField5, dialog->TextField6};
    // Cells 0 to 5 are name, server, user, password, path and port, copied in that order into the
    // dialog's six text fields.
    for (int i = 0; i < 6; ++i)
        fields[i]->setText(Listbox0.cell(s, kName + i));
    const QString mode = Listbox0.cell(s, kMode);
    // An empty or "0" mode selects Passive (index 0), and any other value selects Active.
    dialog->setMode(mode == "0" || mode.isEmpty() ? 0 : 1);
    dialog->DateField1->setText(Listbox0.cell(s, kDate));
    dialog->TimeField1->setText(Listbox0.cell(s, kTime));
    dialog->IDField1->setText(Listbox0.cell(s, kID));
    dialog->activateWindow();
}

void Window1::DeleteButton1_Action()
{
    const int s = chosenBookmarkRow();
    if (s < 0)
        return;
    if (!prompter().yesNo("Delete '" + Listbox0.cell(s, kName) + "' ?", QString()))
        return;

    App *a = app();
    if (!a || !a->myDB2)
        return;
    Database *db = a->myDB2;
    // By row id: a bookmark made in the same second as another stays put.
    const bool ok = db->begin() &&
                    db->execute("DELETE FROM Booksmarks WHERE ID=?", {Listbox0.cell(s, kID)}) && db->commit();
    // If begin, delete or commit fails, the error is reported with true and the chooser is not
    // reloaded, so the row stays listed.
    if (!ok) {
        a->DisplayDatabaseError2(true);
        return;
    }
    // Rebuilding the list and the popup from the database removes the deleted row and sets the
    // popup back to the prompt.
    UpdateButton1_Action();
}

void Window1::PrefButton1_Action()
{
    WindowP *p = WindowP::instance();
    // The window is placed 56 pixels above the stored top before loading. If loading fails, the
    // main window stays shown and the preferences window is not shown.
    placeOnScreen(p, QPoint(Module1::WindowLeft, Module1::WindowTop - 56));
    if (!loadDefaultBookmark())
        return;
    hide();
    p->show();
    p->raise();
    p->activateWindow();
}

void Window1::PrefButton2_Action()
{
    // Only the preferences fields are refilled, and no window is shown or hidden; the result is
    // not used.
    loadDefaultBookmark();
}

void Window1::ToolItemSearch_Action()
{
    // Search needs DoneField1 to hold "1" or "2"; any other value, empty included, only shows the
    // message.
    const QString state = DoneField1.text();
    if (state != "1" && state != "2") {
        prompter().msgBox("Please access a remote server at first.");
        return;
    }
    if (Listbox1->listCount() == 0)
        return;
    // The toolbar item toggles: a shown search canvas is hidden and keeps its fields, while
    // showing it clears all four search fields.
    if (!CanvasS1->isHidden()) {
        CanvasS1->hide();
        return;
    }
    CanvasS1->show();
    for (QLineEdit *field : {SearchField1, SearchField2, SearchField3, SearchField4})
        field->setText(QString());
}

}
