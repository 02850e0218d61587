/*
 * Exercises the main window through Qt Test by starting the application in a StartedApp for each
 * slot, taking the single window from Window1::existing() and driving it with direct handler
 * calls, simulated clicks and keys, and timer actions. Results are read back from widget states,
 * list cells, the detail and other palettes, and the prompts recorded in run.prompts. Data-driven
 * slots pair with a _data function whose columns QFETCH reads back in the same names and types.
 * The helpers below build six-cell list rows, set the date format in the preferences window, fill
 * the connection chooser without firing its change handler and find the list pop-up only while it
 * is shown. Several tests need their setup in a set order, such as stopping Timer2 before calling
 * its action or setting the date format before rows are selected.
 */
#include "core/app.h"
#include "core/menu_bars.h"
#include "core/preferences_window.h"
#include "core/window_position.h"
#include "main_window/ip_detail_palette.h"
#include "main_window/main_toolbar.h"
#include "main_window/main_window.h"
#include "platform/clock.h"
#include "platform/menus.h"
#include "support/raise_watch.h"
#include "support/test_env.h"
#include "transfer/delete_palette.h"
#include "transfer/fetch_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"
#include "transfer/whois_palette.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
QStringList row(const QString &address, const QString &notes, const QString &year, const QString &month,
                const QString &day, const QString &dateCell = QString())
{
    // With no dateCell given, the date cell starts empty, so a non-empty cell later shows that the
    // window has formatted the row.
    return {address, dateCell, notes, year, month, day};
}

// Code and separator go into the preferences window's two format fields, which the list's date
// formatting reads; code "0" with "/" turns 2024, 3, 7 into "2024/03/07" in the tests below.
void setDateFormat(const QString &code, const QString &separator)
{
    WindowP::instance()->FormatField1->setText(code);
    WindowP::instance()->FormatField2->setText(separator);
}

// Puts the chooser at a row without running its change handler, which
// belongs to the bookmark commands.
void setChooser(Window1 *w, int rows, int selected)
{
    // The blocker silences PopupMenu1 until the helper returns, so clear(), addItem() and
    // setCurrentIndex() reach no slot.
    const QSignalBlocker block(w->PopupMenu1);
    w->PopupMenu1->clear();
    // A non-empty chooser starts with the placeholder, so index 0 means no connection and
    // bookmarks begin at 1; rows 3 gives the placeholder, Bookmark 1 and Bookmark 2. With rows 0
    // the chooser stays empty and callers pass selected -1.
    if (rows > 0)
        w->PopupMenu1->addItem("- Select a connection -");
    for (int i = 1; i < rows; ++i)
        w->PopupMenu1->addItem(QString("Bookmark %1").arg(i));
    w->PopupMenu1->setCurrentIndex(selected);
}

// Returns the list menu only while it is on screen, so a test can tell whether a right-click
// actually popped it up.
QMenu *visiblePopup()
{
    // The menu is looked up on the menu bar by its object name and may be null.
    QMenu *menu = MenuBar1()->menu("List1Menu");
    return menu && menu->isVisible() ? menu : nullptr;
}
}

class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void designAtStart()
    {
        StartedApp run;
        QVERIFY(run.started);
        Window1 *w = Window1::existing();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QString("Tarnwick"));
        QVERIFY(w->isVisible());
        QCOMPARE(w->minimumSize(), QSize(580, 360));
        QCOMPARE(w->maximumSize(), QSize(1920, 1200));

        // The IP list: three headings, no rows, disabled, date column centred.
        QCOMPARE(w->Listbox1->listCount(), 0);
        // The list stays disabled at start even though the Add button is on.
        QVERIFY(!w->Listbox1->isEnabled());
        QStringList headings;
        for (int c = 0; c < w->Listbox1->listModel()->columnCount(); ++c)
            headings << w->Listbox1->listModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        QCOMPARE(headings, QStringList({"IP address", "Date", "Notes"}));
        QCOMPARE(w->Listbox1->columnWidth(0), 120);
        QCOMPARE(w->Listbox1->columnWidth(1), 120);
        // A row is added only so the alignment role of each column can be read; the test ends
        // before anything else depends on it.
        w->Listbox1->addRow(row("1.2.3.4", "n", "2024", "3", "7", "d"));
        // Reads the TextAlignmentRole of row 0 in the given column as Qt::Alignment flags.
        auto alignment = [&](int column) {
            return w->Listbox1->listModel()
                ->data(w->Listbox1->listModel()->index(0, column), Qt::TextAlignmentRole)
                .value<Qt::Alignment>();
        };
        // Only column 1, the date, carries AlignHCenter; columns 0 and 2 must not.
        QVERIFY(alignment(1) & Qt::AlignHCenter);
        QVERIFY(!(alignment(0) & Qt::AlignHCenter));
        QVERIFY(!(alignment(2) & Qt::AlignHCenter));

        // Buttons, check box and search bar.
        QVERIFY(!w->CanvasS1->isVisible());
        QCOMPARE(w->CheckBox1->text(), QString("Show"));
        QVERIFY(!w->CheckBox1->isChecked());
        QVERIFY(w->AddButton1->isEnabled());
        // Each failing widget is named through its objectName in the message.
        for (QWidget *b : std::initializer_list<QWidget *>{w->EditButton1, w->DeleteButton1, w->SaveBevel1,
                                                            w->UploadBevel1})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        for (QWidget *b : std::initializer_list<QWidget *>{w->AddBevel1, w->DeleteBevel1, w->EditBevel1,
                                                            w->RemoveBevel1, w->StaticText2, w->StaticText3})
            QVERIFY2(!b->isVisible(), qPrintable(b->objectName()));
        QVERIFY(!w->SaveBevel1->icon().isNull());
        QVERIFY(!w->UploadBevel1->icon().isNull());

        // Maker link, 11 pixels, starts black.
        QCOMPARE(w->StaticText1->text(), Window1::makerAddress());
        QCOMPARE(w->StaticText1->font().pixelSize(), 11);
        QCOMPARE(w->AddButton1->font().pixelSize(), 12);

        // Only the search fields take the focus by Tab.
        for (QWidget *c : std::initializer_list<QWidget *>{w->PopupMenu1, w->AddButton1, w->Listbox1, w->CheckBox1,
                                                            w->SaveBevel1, w->UploadBevel1})
            QVERIFY2(!(c->focusPolicy() & Qt::TabFocus), qPrintable(c->objectName()));
        // The four search fields are the only ones checked for Tab focus; every control in the
        // list above must lack it.
        for (QLineEdit *f : {w->SearchField1, w->SearchField2, w->SearchField3, w->SearchField4})
            QVERIFY(f->focusPolicy() & Qt::TabFocus);

        // Timers: the download poll is stopped by the Open handler.
        QVERIFY(!w->Timer1->isActive());
        // Timer2 ticks every 200 ms and Timer3 every 500 ms from the start; Timer1 already has its
        // 2000 ms interval but is not running.
        QVERIFY(w->Timer2->isActive());
        QVERIFY(w->Timer3->isActive());
        QCOMPARE(w->Timer2->interval(), 200);
        QCOMPARE(w->Timer3->interval(), 500);
        QCOMPARE(w->Timer1->interval(), 2000);

        // The window's data folder must be the one the test environment set up for this run.
        QCOMPARE(w->MyFolder, run.home.dataFolder());
    }

    void toolbarItems()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        auto *bar = qobject_cast<Toolbar1 *>(w->Toolbar1);
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        // items() must match the bar's actions in order, so the name, caption and tip lists below
        // follow the on-screen order.
        QCOMPARE(bar->actions(), bar->items());
        QStringList names, captions, tips;
        for (QAction *a : bar->items()) {
            names << a->objectName();
            captions << a->text();
            tips << a->toolTip();
            QVERIFY(a->isEnabled());
        }
        // Five items: three commands, a flexible space (ToolItem1) and a separator (ToolItem2),
        // both captioned "Untitled".
        QCOMPARE(names, QStringList({"ToolItemPreferences", "ToolItem1", "ToolItemAccess", "ToolItem2",
                                     "ToolItemSearch"}));
        QCOMPARE(captions, QStringList({"Preferences", "Untitled", "Access", "Untitled", "Search"}));
        // Qt shows the caption where no help tag is set.
        QCOMPARE(tips, QStringList({"Click to open Preferences", "Untitled",
                                    "Click to access the selected connection bookmark", "Untitled",
                                    "Click to search for an IP address"}));
        // Only ToolItem2 is checked as a separator; the icon checks cover the three command items.
        QVERIFY(bar->ToolItem2->isSeparator());
        QVERIFY(!bar->ToolItemPreferences->icon().isNull());
        QVERIFY(!bar->ToolItemAccess->icon().isNull());
        QVERIFY(!bar->ToolItemSearch->icon().isNull());
        // Preferences stands at the left, Access and Search at the right end.
        QVERIFY(bar->widgetForAction(bar->ToolItemPreferences)->x() < bar->width() / 3);
        QVERIFY(bar->widgetForAction(bar->ToolItemAccess)->x() > bar->width() / 2);

        // The space and the separator do nothing when they report an action.
        w->Toolbar1_Action("ToolItem1");
        w->Toolbar1_Action("ToolItem2");
        QVERIFY(run.prompts->asked.empty());
        // The preferences window may not exist yet, so either no instance or a hidden one passes.
        QVERIFY(WindowP::existing() == nullptr || !WindowP::existing()->isVisible());

        // A click on an item reaches the window's dispatch.
        QTest::mouseClick(bar->widgetForAction(bar->ToolItemSearch), Qt::LeftButton);
        QCOMPARE(run.prompts->kinds(), QStringList({"msg"}));
        QCOMPARE(run.prompts->asked[0].text, QString("Please access a remote server at first."));
        // A click on Preferences must leave the preferences window existing and visible.
        QTest::mouseClick(bar->widgetForAction(bar->ToolItemPreferences), Qt::LeftButton);
        QVERIFY(WindowP::existing() && WindowP::existing()->isVisible());

        // A right-click on the bar offers nothing that could hide it.
        std::unique_ptr<QMenu> offered(w->createPopupMenu());
        QVERIFY(!offered || offered->isEmpty());
    }

    // Builds every combination except an empty list with a selected row, which setListIndex could
    // not keep: 2 × 3 × 4 × 2 = 48 combinations, minus the 16 with rows 0 and selected 0 or 1,
    // leaves 32 data rows.
    void enablingRules_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("chooser");
        for (int rows : {0, 2})
            for (int selected : {-1, 0, 1})
                for (const char *state : {"", "0", "1", "2"})
                    for (int chooser : {0, 1}) {
                        if (rows == 0 && selected >= 0)
                            continue;
                        QTest::addRow("rows %d sel %d state '%s' chooser %d", rows, selected, state, chooser)
                            << rows << selected << QString(state) << chooser;
                    }
    }

    void enablingRules()
    {
        QFETCH(int, rows);
        QFETCH(int, selected);
        QFETCH(QString, state);
        QFETCH(int, chooser);
        StartedApp run;
        Window1 *w = Window1::existing();
        // The list is enabled by hand so that selection and the List1Menu states can be set as
        // they would be on a usable list.
        w->Listbox1->setEnabled(true);
        for (int i = 0; i < rows; ++i)
            w->Listbox1->addRow(row(QString("10.0.0.%1").arg(i), "", "", "", ""));
        // The compare on the next line confirms the selection took, including -1 for no selection.
        w->Listbox1->setListIndex(selected);
        QCOMPARE(w->Listbox1->listIndex(), selected);
        // DoneField1 holds the state text; the table tries empty, "0", "1" and "2".
        w->DoneField1.store(state);
        // Three chooser rows, so chooser 0 is the placeholder and 1 is a bookmark.
        setChooser(w, 3, chooser);

        // The menus are refreshed first and the window's enabling handler then runs, so the states
        // read below are the ones that handler leaves.
        menus::refresh();
        w->Event_EnableMenuItems();

        // The help items stay on in every combination; the update, download and file items stay
        // off in every combination.
        for (const char *on : {"HelpAbout", "HelpGuide", "HelpSupport"})
            QVERIFY2(menus::isEnabled(on), on);
        for (const char *off : {"HelpCheckUpdate", "HelpDownload", "FileNew", "FileClose", "FileSave", "FileSaveAs"})
            QVERIFY2(!menus::isEnabled(off), off);
        QVERIFY(!menus::isVisible("List1Menu"));
        // The pop-up opens on the usable list, rows or not.
        QVERIFY(MenuBar1()->menu("List1Menu")->isEnabled());
        // The list items follow the selection alone, whatever the row count, state or chooser.
        for (const char *item : {"List1Clear", "List1Delete", "List1Remove", "List1Who"})
            QVERIFY2(menus::isEnabled(item) == (selected >= 0), item);
        // The menu's default for "Add IP Address" is on; "0" alone turns it off.
        QCOMPARE(menus::isEnabled("List1Add"), state != "0");
        // The FTP items follow the chooser alone: on for a bookmark, off on the placeholder.
        for (const char *item : {"FTPDelete", "FTPConnect", "FTPUpload", "FTPUpload2"})
            QVERIFY2(menus::isEnabled(item) == (chooser >= 1), item);
    }

    // Each row lists chooser size and index, list rows and fetched-list flag, then the expected
    // results for Edit/Delete, the kept date and time stamp, and Save/Upload.
    void buttonStateTimer_data()
    {
        QTest::addColumn<int>("chooserRows");
        QTest::addColumn<int>("chooser");
        QTest::addColumn<int>("listRows");
        QTest::addColumn<bool>("editDelete");
        QTest::addColumn<bool>("stampKept");
        QTest::addColumn<bool>("fromFetch");
        QTest::addColumn<bool>("saveUpload");
        // With no bookmarks and no rows, everything stays off and the stamp is cleared.
        QTest::newRow("no bookmarks, empty list") << 0 << -1 << 0 << false << false << false << false;
        // Save and Upload follow the list rows even without a chosen bookmark.
        QTest::newRow("no bookmarks, list with rows") << 0 << -1 << 2 << false << false << false << true;
        // The placeholder at index 0 counts as no bookmark: Edit and Delete off and the stamp
        // cleared.
        QTest::newRow("row 0, empty list") << 3 << 0 << 0 << false << false << false << false;
        QTest::newRow("bookmark chosen, empty list") << 3 << 2 << 0 << true << true << false << false;
        QTest::newRow("bookmark chosen, list with rows") << 3 << 1 << 1 << true << true << false << true;
        // Removing the last address of a fetched list must still be publishable.
        QTest::newRow("bookmark chosen, emptied fetched list") << 3 << 1 << 0 << true << true << true << true;
    }

    void buttonStateTimer()
    {
        QFETCH(int, chooserRows);
        QFETCH(int, chooser);
        QFETCH(int, listRows);
        QFETCH(bool, editDelete);
        QFETCH(bool, stampKept);
        QFETCH(bool, fromFetch);
        QFETCH(bool, saveUpload);
        StartedApp run;
        Window1 *w = Window1::existing();
        // The running timer is stopped so that the direct Timer2_Action() call below is the only
        // tick between setup and the checks.
        w->Timer2->stop();
        // The fetched-list flag is what lets an empty list keep Save and Upload on in the last
        // data row.
        w->listFromCompletedFetch = fromFetch;
        setChooser(w, chooserRows, chooser);
        for (int i = 0; i < listRows; ++i)
            w->Listbox1->addRow(row("1.1.1.1", "", "", "", ""));
        // Start from the opposite states, so every tick result is visible.
        for (QWidget *b : std::initializer_list<QWidget *>{w->EditButton1, w->DeleteButton1, w->SaveBevel1,
                                                            w->UploadBevel1, w->EditBevel1, w->DeleteBevel1})
            b->setEnabled(!b->isEnabled());
        // A stamp is stored so the tick can be seen to keep it (bookmark chosen) or clear both
        // fields (no bookmark).
        w->DateField1.store("1/2/24");
        w->TimeField1.store("10:00:00");

        // One tick of the button-state timer, run directly.
        w->Timer2_Action();

        QCOMPARE(w->EditButton1->isEnabled(), editDelete);
        QCOMPARE(w->DeleteButton1->isEnabled(), editDelete);
        QCOMPARE(w->DateField1.text().isEmpty(), !stampKept);
        QCOMPARE(w->TimeField1.text().isEmpty(), !stampKept);
        QCOMPARE(w->SaveBevel1->isEnabled(), saveUpload);
        QCOMPARE(w->UploadBevel1->isEnabled(), saveUpload);
        // The Add/Delete bevels are checked only for an empty list, where they must be off; with
        // rows their state is left unchecked.
        if (listRows == 0) {
            QVERIFY(!w->EditBevel1->isEnabled());
            QVERIFY(!w->DeleteBevel1->isEnabled());
        }
    }

    void timerFollowsListWithinATick()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        w->Listbox1->addRow(row("1.1.1.1", "", "", "", ""));
        // This relies on the live 200 ms Timer2: QTRY polls up to 2000 ms for the buttons to
        // follow the added row and then the cleared list.
        QTRY_VERIFY_WITH_TIMEOUT(w->SaveBevel1->isEnabled() && w->UploadBevel1->isEnabled(), 2000);
        w->Listbox1->deleteAllRows();
        QTRY_VERIFY_WITH_TIMEOUT(!w->SaveBevel1->isEnabled() && !w->UploadBevel1->isEnabled(), 2000);
    }

    void selectionFillsPalette()
    {
        StartedApp run;
        // A fixed clock of 2025-01-05 makes the palette's hidden date fields read "2025", "1" and
        // "5", without zero padding.
        Clock::setFixed(QDateTime(QDate(2025, 1, 5), QTime(9, 30)));
        setDateFormat("0", "/");
        Window1 *w = Window1::existing();
        w->Listbox1->setEnabled(true);

        // An empty list writes nothing and creates no palette.
        w->Listbox1_Change();
        QVERIFY(!Window6::existing());

        // The three rows cover a full date, a blank year of spaces (shown as "N/A") and a year
        // with empty month and day.
        w->Listbox1->addRow(row("1.2.3.4", "first notes", "2024", "3", "7"));
        w->Listbox1->addRow(row("5.6.7.8", "second notes", "   ", "4", "9"));
        w->Listbox1->addRow(row("9.9.9.9", "third", "2024", "", ""));
        QVERIFY(!Window6::existing());

        // Setting the index alone creates and shows the palette, without a direct handler call.
        w->Listbox1->setListIndex(0);
        Window6 *p = Window6::existing();
        QVERIFY(p);
        QVERIFY(p->isVisible());
        QCOMPARE(p->StaticText1->text(), QString("IP address: 1.2.3.4"));
        QCOMPARE(p->TextArea1->toPlainText(), QString("first notes"));
        QCOMPARE(p->IndexField1->text(), QString("0"));
        // Month and day are padded to two digits under code "0": 2024, 3, 7 becomes "2024/03/07".
        QCOMPARE(p->DateText1->text(), QString("2024/03/07"));
        QCOMPARE(p->shownAddress, QString("1.2.3.4"));
        QCOMPARE(QStringList({p->YearField1->text(), p->MonthField1->text(), p->DayField1->text()}),
                 QStringList({"2025", "1", "5"}));
        for (QLineEdit *f : {p->YearField1, p->MonthField1, p->DayField1})
            QVERIFY(f->isHidden());

        // The user opened the date fields; the next row closes them again.
        p->YearField1->show();
        p->YearField1->setText("1999");
        // Moving to row 1 hides the reopened date field and resets its text from the fixed clock.
        w->Listbox1->setListIndex(1);
        QCOMPARE(p->DateText1->text(), QString("N/A"));
        QCOMPARE(p->IndexField1->text(), QString("1"));
        QCOMPARE(p->TextArea1->toPlainText(), QString("second notes"));
        QVERIFY(p->YearField1->isHidden());
        QCOMPARE(p->YearField1->text(), QString("2025"));

        w->Listbox1->setListIndex(2);
        // Empty month and day are not padded, so code "0" with "/" gives "2024//".
        QCOMPARE(p->DateText1->text(), QString("2024//"));

        // A code outside the six leaves the label as it was.
        setDateFormat("6", "/");
        w->Listbox1->setListIndex(0);
        // The other palette fields still follow the row; only the date label keeps its old
        // "2024//".
        QCOMPARE(p->IndexField1->text(), QString("0"));
        QCOMPARE(p->DateText1->text(), QString("2024//"));
        setDateFormat("0", "/");

        // A cleared selection, or a removed selected row, leaves the palette.
        w->Listbox1->setListIndex(1);
        w->Listbox1->setListIndex(-1);
        QCOMPARE(p->IndexField1->text(), QString("1"));
        QCOMPARE(p->StaticText1->text(), QString("IP address: 5.6.7.8"));
        w->Listbox1->setListIndex(1);
        w->Listbox1->removeRow(1);
        QCOMPARE(p->IndexField1->text(), QString("1"));
        QCOMPARE(p->StaticText1->text(), QString("IP address: 5.6.7.8"));

        // A palette the user closed is made again by the next selection.
        p->close();
        // The check is polled for up to 2000 ms, so existing() may turn null only after further
        // events run.
        QTRY_VERIFY_WITH_TIMEOUT(!Window6::existing(), 2000);
        w->Listbox1->setListIndex(0);
        QVERIFY(Window6::existing());
        QCOMPARE(Window6::existing()->DateText1->text(), QString("2024/03/07"));
    }

    void paletteHiddenStaysHiddenWhileFilled()
    {
        StartedApp run;
        setDateFormat("0", "/");
        Window1 *w = Window1::existing();
        w->Listbox1->setEnabled(true);
        w->Listbox1->addRow(row("1.2.3.4", "a", "2024", "3", "7"));
        w->Listbox1->addRow(row("4.3.2.1", "b", "2023", "1", "1"));
        w->Listbox1->setListIndex(0);
        Window6 *p = Window6::existing();
        QVERIFY(p);
        // The palette is hidden by hand; the next selection must refill it without showing it.
        p->hide();
        w->Listbox1->setListIndex(1);
        QVERIFY(!p->isVisible());
        QCOMPARE(p->StaticText1->text(), QString("IP address: 4.3.2.1"));
    }

    void userSelectionFillsPalette()
    {
        StartedApp run;
        setDateFormat("0", "/");
        Window1 *w = Window1::existing();
        w->Listbox1->setEnabled(true);
        w->Listbox1->addRow(row("1.2.3.4", "a", "2024", "3", "7"));
        w->Listbox1->addRow(row("4.3.2.1", "b", "", "", ""));
        // Clicks the centre of the row's column 1 cell on the viewport, as a user would.
        auto clickRow = [&](int r) {
            const QRect cell = w->Listbox1->visualRect(w->Listbox1->listModel()->index(r, 1));
            QTest::mouseClick(w->Listbox1->viewport(), Qt::LeftButton, {}, cell.center());
        };

        clickRow(1);
        QCOMPARE(w->Listbox1->listIndex(), 1);
        QVERIFY(Window6::existing());
        QCOMPARE(Window6::existing()->StaticText1->text(), QString("IP address: 4.3.2.1"));
        // Row 1 has empty date parts, so its label reads "N/A".
        QCOMPARE(Window6::existing()->DateText1->text(), QString("N/A"));

        clickRow(0);
        QCOMPARE(Window6::existing()->IndexField1->text(), QString("0"));
        QCOMPARE(Window6::existing()->DateText1->text(), QString("2024/03/07"));

        w->Listbox1->setFocus();
        // Keyboard navigation fills the palette as well: Down from row 0 reaches row 1 and shows
        // its notes "b".
        QTest::keyClick(w->Listbox1, Qt::Key_Down);
        QCOMPARE(w->Listbox1->listIndex(), 1);
        QCOMPARE(Window6::existing()->TextArea1->toPlainText(), QString("b"));

        // The Show/Hide box shows and hides the palette when clicked.
        QTest::mouseClick(w->CheckBox1, Qt::LeftButton);
        QCOMPARE(w->CheckBox1->text(), QString("Hide"));
        QVERIFY(Window6::existing()->isVisible());
        QTest::mouseClick(w->CheckBox1, Qt::LeftButton);
        QCOMPARE(w->CheckBox1->text(), QString("Show"));
        QVERIFY(!Window6::existing()->isVisible());
    }

    // The palettes are tool windows of the main window, so the window
    // manager keeps them above it, even when it is maximized.
    void palettesBelongToTheMainWindow_data()
    {
        QTest::addColumn<QString>("palette");
        // Six palettes, chosen by name in the test body.
        for (const char *name : {"Window6", "Window11", "Window4", "Window7", "Window8", "Window9"})
            QTest::newRow(name) << name;
    }

    void palettesBelongToTheMainWindow()
    {
        QFETCH(QString, palette);
        StartedApp run;
        Window1 *w = Window1::existing();
        // Maximizing the main window first tests that the palette still comes out as its tool
        // window over it.
        w->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Maps the data name to that palette's instance; any name not listed falls through to
        // Window9.
        QWidget *p = palette == "Window6"   ? static_cast<QWidget *>(Window6::instance())
                     : palette == "Window11" ? static_cast<QWidget *>(Window11::instance())
                     : palette == "Window4"  ? static_cast<QWidget *>(Window4::instance())
                     : palette == "Window7"  ? static_cast<QWidget *>(Window7::instance())
                     : palette == "Window8"  ? static_cast<QWidget *>(Window8::instance())
                                             : static_cast<QWidget *>(Window9::instance());
        QVERIFY(QTest::qWaitForWindowExposed(p));
        QVERIFY(p->isWindow());
        // A tool window parented to the main window, whose native window is transient for the main
        // window's.
        QCOMPARE(p->windowType(), Qt::Tool);
        QCOMPARE(p->parentWidget(), w);
        QVERIFY(p->windowHandle());
        QCOMPARE(p->windowHandle()->transientParent(), w->windowHandle());
        // Its own design font, not the main window's.
        QVERIFY(!p->testAttribute(Qt::WA_WindowPropagation));
        // Closed so that each data row starts without a palette left open.
        p->close();
    }

    // Selecting a row or "Show" brings the detail palette in front; a palette
    // the user hid is not shown by a selection.
    void detailPaletteComesForward()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        w->Listbox1->setEnabled(true);
        w->Listbox1->addRow(row("1.2.3.4", "a", "2024", "3", "7"));
        // The second row holds an IPv6 address, so selection is tested with a non-IPv4 row too.
        w->Listbox1->addRow(row("2001:db8::1", "b", "2024", "3", "8"));
        w->Listbox1->setListIndex(0);
        Window6 *p = Window6::existing();
        QVERIFY(p);
        QVERIFY(QTest::qWaitForWindowExposed(p));
        // The watch's raises counter must grow after each step that should bring the palette
        // forward.
        RaiseWatch watch(p);

        w->Listbox1->setListIndex(1);
        QVERIFY(watch.raises > 0);

        // The counter is reset so the Show click is judged on its own.
        watch.raises = 0;
        QTest::mouseClick(w->CheckBox1, Qt::LeftButton);
        QCOMPARE(w->CheckBox1->text(), QString("Hide"));
        QVERIFY(p->isVisible());
        QVERIFY(watch.raises > 0);

        QTest::mouseClick(w->CheckBox1, Qt::LeftButton);
        QVERIFY(!p->isVisible());
        // After Hide, a new selection must not show the palette again.
        w->Listbox1->setListIndex(0);
        QVERIFY(!p->isVisible());
    }

    void reformatEveryRow()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        w->Listbox1->addRow(row("1.1.1.1", "n1", "2009", "3", "7", "old"));
        // A row with a blank year keeps its date cell as it was, here "kept".
        w->Listbox1->addRow(row("2.2.2.2", "n2", "  ", "3", "7", "kept"));
        w->Listbox1->addRow(row("3.3.3.3", "n3", "09", "12", "25", ""));
        w->Listbox1->setEnabled(true);
        w->Listbox1->setListIndex(2);
        // Snapshot of every cell, so the loop below can prove that only cell 1 changed.
        const std::vector<QStringList> before = w->Listbox1->listModel()->rows();

        // Code "3" orders month, day and a two-digit year, padded and joined by " - ": 2009, 3, 7
        // becomes "03 - 07 - 09", and "09", 12, 25 becomes "12 - 25 - 09".
        setDateFormat("3", " - ");
        w->UpdateButton3_Action();
        QCOMPARE(w->Listbox1->cell(0, 1), QString("03 - 07 - 09"));
        QCOMPARE(w->Listbox1->cell(1, 1), QString("kept"));
        QCOMPARE(w->Listbox1->cell(2, 1), QString("12 - 25 - 09"));

        // Only cell 1 changes; the selection stays.
        QCOMPARE(w->Listbox1->listIndex(), 2);
        // Columns 0 and 2 to 5 of each row must match the snapshot.
        for (int r = 0; r < 3; ++r)
            for (int c : {0, 2, 3, 4, 5})
                QCOMPARE(w->Listbox1->cell(r, c), before[size_t(r)][c]);

        // A code outside the six changes no cell.
        setDateFormat("", "/");
        w->UpdateButton3_Action();
        QCOMPARE(w->Listbox1->cell(0, 1), QString("03 - 07 - 09"));

        // An empty list: nothing to do.
        w->Listbox1->deleteAllRows();
        setDateFormat("0", "/");
        w->UpdateButton3_Action();
        QCOMPARE(w->Listbox1->listCount(), 0);
    }

    void rowRefreshSignal_data()
    {
        // The index is text, so non-numbers, negatives, an empty string and an index past the end
        // can be tried.
        QTest::addColumn<QString>("index");
        QTest::addColumn<QStringList>("dates");
        // Only an index naming an existing row refreshes that row's date cell; every other value
        // leaves all three cells empty.
        QTest::newRow("first row") << "0" << QStringList{"2024/03/07", "", ""};
        QTest::newRow("last row") << "2" << QStringList{"", "", "2001/01/01"};
        QTest::newRow("beyond the last row") << "3" << QStringList{"", "", ""};
        QTest::newRow("negative") << "-1" << QStringList{"", "", ""};
        QTest::newRow("not a number") << "x" << QStringList{"", "", ""};
        QTest::newRow("empty") << "" << QStringList{"", "", ""};
    }

    void rowRefreshSignal()
    {
        QFETCH(QString, index);
        QFETCH(QStringList, dates);
        StartedApp run;
        setDateFormat("0", "/");
        Window1 *w = Window1::existing();
        w->Listbox1->addRow(row("1.1.1.1", "", "2024", "3", "7"));
        w->Listbox1->addRow(row("2.2.2.2", "", "", "", ""));
        w->Listbox1->addRow(row("3.3.3.3", "", "2001", "1", "1"));
        // Setting UpdateField1 reformats the date cell of the row it names; the rows start with
        // empty date cells, so only a refreshed cell shows text.
        w->UpdateField1.set(index);
        QStringList shown;
        for (int r = 0; r < 3; ++r)
            shown << w->Listbox1->cell(r, 1);
        QCOMPARE(shown, dates);
    }

    void rowRefreshRunsOnSameIndexAgain()
    {
        StartedApp run;
        setDateFormat("0", "/");
        Window1 *w = Window1::existing();
        w->Listbox1->addRow(row("1.1.1.1", "", "2024", "3", "7"));
        // The first set formats row 0 as "2024/03/07".
        w->UpdateField1.set("0");
        QCOMPARE(w->Listbox1->cell(0, 1), QString("2024/03/07"));
        // Year and month cells 3 and 4 change, so setting the same index "0" again must refresh
        // and show "2025/11/07".
        w->Listbox1->setCell(0, 3, "2025");
        w->Listbox1->setCell(0, 4, "11");
        w->UpdateField1.set("0");
        QCOMPARE(w->Listbox1->cell(0, 1), QString("2025/11/07"));
    }

    void rowBackgrounds()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        // Paints onto a black 10 × 10 image and reads the centre pixel; a true return maps to
        // black, which matches neither colour, so each check also needs the handler to return
        // false after painting.
        auto colourOf = [&](int r) {
            QImage img(10, 10, QImage::Format_RGB32);
            img.fill(Qt::black);
            QPainter g(&img);
            const bool claimed = w->Listbox1_CellBackgroundPaint(g, QRect(0, 0, 10, 10), r, 1);
            g.end();
            return claimed ? QColor(Qt::black) : QColor(img.pixel(5, 5));
        };
        // White and a light blue (0xDEEEFF) alternate by row index.
        const QColor white(0xFF, 0xFF, 0xFF), blue(0xDE, 0xEE, 0xFF);
        // Row indices are painted white even past the list's end while it is empty.
        for (int r = 0; r < 4; ++r)
            QCOMPARE(colourOf(r), white);  // every row white while the list is empty
        for (int i = 0; i < 3; ++i)
            w->Listbox1->addRow(row("1.1.1.1", "", "", "", ""));
        // With three rows, even rows are white and odd rows blue, and the pattern continues past
        // the last row: row 3 is blue and row 4 white.
        QCOMPARE(colourOf(0), white);
        QCOMPARE(colourOf(1), blue);
        QCOMPARE(colourOf(2), white);
        QCOMPARE(colourOf(3), blue);
        QCOMPARE(colourOf(4), white);
    }

    void contextMenu()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        w->Listbox1->addRow(row("1.1.1.1", "", "", "", ""));
        QWidget *viewport = w->Listbox1->viewport();
        // Sends a mouse context event at (10, 5) in the viewport, where the first row lies.
        auto rightClick = [&] {
            QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 5), viewport->mapToGlobal(QPoint(10, 5)));
            QApplication::sendEvent(viewport, &e);
        };

        // Disabled list: no menu.
        rightClick();
        // Right-clicking the disabled list must not pop up a menu.
        QVERIFY(!visiblePopup());
        // A plain click on the enabled list: no menu; it returns false.
        w->Listbox1->setEnabled(true);
        // A non-contextual mouse-down returns false, which leaves the click to the list and opens
        // no menu.
        QVERIFY(!w->Listbox1_MouseDown(10, 5, false));
        QVERIFY(!visiblePopup());

        // A contextual click on the enabled list pops the list menu up, its
        // items in the states the menu rules give.
        rightClick();
        QMenu *menu = visiblePopup();
        QVERIFY(menu);
        // With no row selected, the menu pops up with List1Remove off.
        QVERIFY(!menus::isEnabled("List1Remove"));
        menu->close();
        // After a selection the same right-click enables Remove and Who.
        w->Listbox1->setListIndex(0);
        rightClick();
        QVERIFY(visiblePopup());
        QVERIFY(menus::isEnabled("List1Remove"));
        QVERIFY(menus::isEnabled("List1Who"));
        visiblePopup()->close();
    }

    // A right-click on another row than the selected one: the list menu's
    // command acts on the row under the pointer.
    void contextCommandActsOnTheClickedRow()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        for (const char *address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
            w->Listbox1->addRow(row(address, "", "", "", ""));
        w->Listbox1->setEnabled(true);
        w->Listbox1->setListIndex(0);
        QWidget *viewport = w->Listbox1->viewport();
        // Centre of row 2, the last one, while row 0 stays selected.
        const QPoint at = w->Listbox1->visualRect(w->Listbox1->listModel()->index(2, 0)).center();
        // Press, context event and release are sent in that order, the order a real right-click
        // gives.
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &e);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        QVERIFY(visiblePopup());
        // Remove must act on row 2 under the pointer, leaving rows 0 and 1.
        QVERIFY(menus::choose("List1Remove"));
        // The menu is closed only if it is still shown after the choice.
        if (QMenu *menu = visiblePopup())
            menu->close();
        QStringList left;
        for (int r = 0; r < w->Listbox1->listCount(); ++r)
            left << w->Listbox1->cell(r, 0);
        QCOMPARE(left, QStringList({"10.0.0.1", "10.0.0.2"}));
    }

    void updateCheckSwitch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wanted");
        // Text whose number reads as 1 is accepted even with a leading zero, a ".0" fraction or a
        // leading blank; empty text, other numbers and letters are refused.
        QTest::newRow("1") << "1" << true;
        QTest::newRow("01") << "01" << true;
        QTest::newRow("1.0") << "1.0" << true;
        QTest::newRow("blank then 1") << " 1" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("2") << "2" << false;
        QTest::newRow("10") << "10" << false;
        QTest::newRow("letters") << "yes" << false;
    }

    void updateCheckSwitch()
    {
        QFETCH(QString, text);
        QFETCH(bool, wanted);
        // A static call, so no running application is needed.
        QCOMPARE(Window1::updateCheckWanted(text), wanted);
    }

    void helpCommands()
    {
        StartedApp run;
        // Each help command records a "url" prompt instead of opening a browser.
        QVERIFY(menus::choose("HelpGuide"));
        QVERIFY(menus::choose("HelpSupport"));
        QVERIFY(menus::choose("HelpDownload"));
        QCOMPARE(run.prompts->kinds(), QStringList({"url", "url", "url"}));
        QVERIFY(run.prompts->asked[0].text.endsWith("/zurodavod/eng/tarnwick/usersguide.php"));
        QVERIFY(run.prompts->asked[0].text.startsWith("https://"));
        QVERIFY(run.prompts->asked[1].text.endsWith("/index.php/board,20.0.html"));
        // HelpDownload's prompt carries an empty text.
        QCOMPARE(run.prompts->asked[2].text, QString());
    }

    void extensionOfName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        // The extension is the text after the last dot: "a.tar.gz" gives "gz" and "/tmp/.htaccess"
        // gives "htaccess"; a name with no dot or a trailing dot gives "".
        QTest::newRow("txt") << "/tmp/htaccess.txt" << "txt";
        QTest::newRow("leading dot") << "/tmp/.htaccess" << "htaccess";
        QTest::newRow("no dot") << "/tmp/htaccess" << "";
        QTest::newRow("trailing dot") << "/tmp/htaccess." << "";
        QTest::newRow("two dots") << "/tmp/a.tar.gz" << "gz";
        QTest::newRow("no item") << "" << "";
    }

    void extensionOfName()
    {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        QCOMPARE(Window1::GetExtension(path), extension);
    }

    void showMyFolderReveals()
    {
        StartedApp run;
        // Revealing the folder records one "reveal" prompt whose text is the folder path.
        Window1::existing()->ShowMyFolder(run.home.dataFolder());
        QCOMPARE(run.prompts->kinds(), QStringList({"reveal"}));
        QCOMPARE(run.prompts->asked[0].text, run.home.dataFolder());
    }

    void movingRecordsPosition()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        // The stored position follows a move; it is polled because the window may report its new
        // place only after events are processed.
        w->move(123, 77);
        QTRY_VERIFY_WITH_TIMEOUT(Module1::WindowLeft == w->x() && Module1::WindowTop == w->y(), 2000);
        QCOMPARE(w->x(), 123);
    }

    void closingQuits()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        // No quit request exists before the close.
        QVERIFY(!app()->quitRequested());
        // Closing the main window must request quit without asking the user anything.
        w->close();
        QVERIFY(app()->quitRequested());
        QVERIFY(run.prompts->asked.empty());
    }
};

// QTEST_MAIN supplies main(), and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
