// The menus of the started application: the enabling pass that runs for the
// frontmost window, and every bound item chosen as the user would.
#include "core/app.h"
#include "core/menu_bars.h"
#include "core/preferences_window.h"
#include "main_window/add_ip_dialog.h"
#include "main_window/main_window.h"
#include "platform/menus.h"
#include "support/test_env.h"
#include "transfer/delete_palette.h"
#include "transfer/fetch_palette.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QComboBox>
#include <QMenu>
#include <QtTest>

using namespace tarnwick;

namespace {

const char *const kFtpItems[] = {"FTPDelete", "FTPConnect", "FTPUpload", "FTPUpload2"};
const char *const kRowItems[] = {"List1Clear", "List1Delete", "List1Remove", "List1Who"};

// Waits up to 2000 ms for Qt to report this window as the active one, because the enabling checks
// that follow depend on which window is frontmost.
void activateMain(Window1 *w)
{
    w->show();
    w->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget *>(w), 2000);
}

// Adds one bookmark row to the "Booksmarks" table, then calls UpdateButton1_Action so the chooser
// picks it up; the tests then reach this bookmark as chooser row 1.
void addBookmark(Window1 *w)
{
    QVERIFY(app()->myDB2->insert("Booksmarks", {{"Name", "Site"}, {"Server", "ftp.invalid"}, {"UserID", "me"},
                                                {"Password", "pw"}, {"Path", ""}, {"Port", "21"}, {"Mode", "0"}}));
    w->UpdateButton1_Action();
}

}

// Each test starts its own test::StartedApp, so no window or list state carries over from one case
// to the next.
class TestMenusStarted : public QObject
{
    Q_OBJECT

private slots:
    void enablingFollowsTheMainWindow_data();
    void enablingFollowsTheMainWindow();
    void everyItemWithNothingToWorkOn();
    void listItemsOnASelectedRow();
    void editMenuActsOnTheFocusedField();
};

// Each row gives the main window's state and the menu states expected from it. In "not found", the
// chooser is at 0, there are two rows with row 0 selected, and the state is "0": the FTP items are
// off, the row items are on, and List1Add and the List1 menu are off.
void TestMenusStarted::enablingFollowsTheMainWindow_data()
{
    QTest::addColumn<int>("chooserRow");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("addOn");

    QTest::newRow("fresh start") << 0 << 0 << -1 << "" << true;
    QTest::newRow("bookmark chosen") << 1 << 0 << -1 << "" << true;
    QTest::newRow("fetched, nothing selected") << 1 << 2 << -1 << "2" << true;
    QTest::newRow("fetched, no rows") << 1 << 0 << -1 << "2" << true;
    QTest::newRow("row selected") << 1 << 2 << 1 << "2" << true;
    QTest::newRow("not found") << 0 << 2 << 0 << "0" << false;
}

// Builds the state described by the data row, makes the window active, runs one enabling pass, and
// then compares each item against the rule derived from the columns.
void TestMenusStarted::enablingFollowsTheMainWindow()
{
    QFETCH(int, chooserRow);
    QFETCH(int, rows);
    QFETCH(int, selected);
    QFETCH(QString, state);
    QFETCH(bool, addOn);

    test::StartedApp run;
    QVERIFY(run.started);
    Window1 *w = Window1::existing();
    addBookmark(w);
    w->PopupMenu1->setCurrentIndex(chooserRow);
    for (int r = 0; r < rows; ++r)
        w->Listbox1->addRow({QString("10.0.0.%1").arg(r), "", "", "", "", ""});
    // An index of -1 leaves no row selected, which the row-item check at the end reads as selected
    // < 0.
    w->Listbox1->setListIndex(selected);
    w->DoneField1.store(state);
    // A completed fetch leaves the list usable.
    w->Listbox1->setEnabled(state == "2");
    activateMain(w);

    // Runs the enabling pass directly instead of opening a menu, so the states read below are the
    // ones that pass produced.
    menus::refresh();

    QVERIFY(!menus::isVisible("List1Menu"));
    // The pop-up opens on the usable list, rows or not.
    QCOMPARE(MenuBar1()->menu("List1Menu")->isEnabled(), state == "2");
    for (const char *name : kFtpItems)
        QVERIFY2(menus::isEnabled(name) == (chooserRow >= 1), name);
    for (const char *name : kRowItems)
        QVERIFY2(menus::isEnabled(name) == (selected >= 0), name);
    QCOMPARE(menus::isEnabled("List1Add"), addOn);
    // These three hold in every data row: About is always on, while Check for Update and Save stay
    // off.
    QVERIFY(menus::isEnabled("HelpAbout"));
    QVERIFY(!menus::isEnabled("HelpCheckUpdate"));
    QVERIFY(!menus::isEnabled("FileSave"));
}

// Starts from the fresh state, where the chooser is at row 0 and the list is empty, and chooses
// every bound item, checking that each one reports success.
void TestMenusStarted::everyItemWithNothingToWorkOn()
{
    test::StartedApp run;
    QVERIFY(run.started);
    Window1 *w = Window1::existing();
    activateMain(w);
    QCOMPARE(w->PopupMenu1->currentIndex(), 0);
    QCOMPARE(w->Listbox1->listCount(), 0);

    // No bookmark: each FTP command says so and starts nothing.
    for (const char *name : kFtpItems) {
        // Clearing the recorded prompts before each item means the check below sees only that
        // item's message.
        run.prompts->asked.clear();
        QVERIFY2(menus::choose(name), name);
        QCOMPARE(run.prompts->messages(), QStringList{"Please choose a connection bookmark."});
    }
    // No FTP command got past the bookmark check, so neither palette window was created.
    QVERIFY(!Window4::existing());
    QVERIFY(!Window8::existing());

    // An empty list: the list commands do nothing.
    for (const char *name : kRowItems) {
        run.prompts->asked.clear();
        QVERIFY2(menus::choose(name), name);
        QVERIFY2(run.prompts->asked.empty(), name);
    }
    QCOMPARE(w->Listbox1->listCount(), 0);

    // The Create commands ask where to write; cancelled, they write nothing.
    const QStringList before = QDir(run.home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const char *name : {"Create400", "Create401", "Create403", "CreateBlank"}) {
        run.prompts->asked.clear();
        QVERIFY2(menus::choose(name), name);
        // Each Create item raises exactly one prompt, and it is a save prompt.
        QCOMPARE(run.prompts->kinds(), QStringList{"save"});
    }
    QCOMPARE(QDir(run.home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

    // The help items open their pages; About opens its window.
    run.prompts->asked.clear();
    for (const char *name : {"HelpGuide", "HelpSupport", "HelpDownload"})
        QVERIFY2(menus::choose(name), name);
    // The three help items raise one url prompt each, in the order they were chosen.
    QCOMPARE(run.prompts->kinds(), (QStringList{"url", "url", "url"}));
    QVERIFY(menus::choose("HelpAbout"));
    QVERIFY(menus::choose("HelpCheckUpdate"));

    // Add opens the add-IP dialog; the dialog's rule then holds the menus.
    QVERIFY(menus::choose("List1Add"));
    Window5 *add = Window5::existing();
    QVERIFY(add && add->isVisible());
    add->close();

    // Preferences opens the settings window in place of the main window.
    QVERIFY(menus::choose("HelpPrefs"));
    QVERIFY(WindowP::existing()->isVisible());
    // Closing the preferences window through its own button brings the main window back.
    WindowP::existing()->CloseButton1_Action();
    QVERIFY(w->isVisible());

    QVERIFY(menus::choose("FileQuit"));
    // FileQuit only records a quit request, which app()->quitRequested() reports back.
    QVERIFY(app()->quitRequested());
}

void TestMenusStarted::listItemsOnASelectedRow()
{
    test::StartedApp run;
    QVERIFY(run.started);
    Window1 *w = Window1::existing();
    for (const char *address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        w->Listbox1->addRow({address, "", "", "", "", ""});

    w->Listbox1->setListIndex(0);
    QVERIFY(menus::choose("List1Remove"));
    QCOMPARE(w->Listbox1->listCount(), 2);
    QCOMPARE(w->Listbox1->cell(0, 0), QString("10.0.0.2"));

    w->Listbox1->setListIndex(0);
    // The yes/no prompt is answered false, yet the row count still drops from 2 to 1. The prompt's
    // kind is checked as well.
    run.prompts->yesNoAnswers = {false};
    QVERIFY(menus::choose("List1Delete"));
    QCOMPARE(w->Listbox1->listCount(), 1);
    QCOMPARE(run.prompts->kinds(), QStringList{"yesno"});

    // Nothing selected: Clear keeps the list.
    w->Listbox1->setListIndex(-1);
    QVERIFY(menus::choose("List1Clear"));
    QCOMPARE(w->Listbox1->listCount(), 1);
    w->Listbox1->setListIndex(0);
    QVERIFY(menus::choose("List1Clear"));
    QCOMPARE(w->Listbox1->listCount(), 0);
}

// The Edit items are chosen as the user does, through the Edit menu.
void TestMenusStarted::editMenuActsOnTheFocusedField()
{
    test::StartedApp run;
    QVERIFY(run.started);
    Window1 *w = Window1::existing();
    activateMain(w);
    const char *const items[] = {"EditUndo", "EditRedo", "EditCut", "EditCopy", "EditPaste", "EditClear",
                                 "EditSelectAll"};
    QMenu *edit = MenuBar1()->menu("EditMenu");
    QVERIFY(edit);
    // Emitting aboutToShow makes the Edit menu update its items as if the user had opened it. The
    // enabled names are then collected in the order of the items array.
    auto enabledItems = [&] {
        emit edit->aboutToShow();
        QStringList on;
        for (const char *name : items)
            if (menus::isEnabled(name))
                on << name;
        return on;
    };
    // The item must be enabled before its action is triggered, so a disabled item fails the test
    // instead of acting anyway.
    auto choose = [&](const char *name) {
        QVERIFY2(menus::isEnabled(name), name);
        menus::item(name)->trigger();
    };
    // With the clipboard empty, Paste stays off until Copy puts "192" on it.
    QApplication::clipboard()->clear();

    // No text field has the focus: nothing to act on.
    w->Listbox1->setFocus();
    // A list has the focus, not a text field, so every Edit item is off.
    QCOMPARE(enabledItems(), QStringList());

    // The search canvas must be visible before its fields can take the focus.
    w->CanvasS1->show();
    QLineEdit *first = w->SearchField1, *second = w->SearchField2;
    first->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(first->hasFocus(), 2000);
    QCOMPARE(enabledItems(), QStringList());
    first->insert("192");
    // After typing there is something to undo and something to select. Nothing is selected yet, so
    // Cut, Copy and Clear stay off, and Paste is off because the clipboard is empty.
    QCOMPARE(enabledItems(), (QStringList{"EditUndo", "EditSelectAll"}));

    choose("EditSelectAll");
    QCOMPARE(first->selectedText(), QString("192"));
    QCOMPARE(enabledItems(), (QStringList{"EditUndo", "EditCut", "EditCopy", "EditClear", "EditSelectAll"}));
    choose("EditCopy");
    QCOMPARE(QApplication::clipboard()->text(), QString("192"));

    second->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(second->hasFocus(), 2000);
    // The second field is empty and the clipboard holds "192", so Paste is the only item enabled.
    QCOMPARE(enabledItems(), QStringList{"EditPaste"});
    choose("EditPaste");
    QCOMPARE(second->text(), QString("192"));
    QVERIFY(enabledItems().contains("EditUndo"));
    choose("EditUndo");
    QCOMPARE(second->text(), QString());
    QVERIFY(enabledItems().contains("EditRedo"));
    choose("EditRedo");
    QCOMPARE(second->text(), QString("192"));

    first->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(first->hasFocus(), 2000);
    first->selectAll();
    // The result is discarded. The call is made so the Edit menu updates its items after
    // selectAll, which lets choose find Cut enabled.
    enabledItems();
    choose("EditCut");
    QCOMPARE(first->text(), QString());
    QCOMPARE(QApplication::clipboard()->text(), QString("192"));
    first->setText("10");
    first->selectAll();
    enabledItems();
    // Clear deletes the selected "10" but leaves the clipboard untouched, so it still holds the
    // "192" that Cut put there.
    choose("EditClear");
    QCOMPARE(first->text(), QString());
    QCOMPARE(QApplication::clipboard()->text(), QString("192"));
}

QTEST_MAIN(TestMenusStarted)
#include "test_menus_started.moc"
