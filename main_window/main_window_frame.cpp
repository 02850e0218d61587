// The main window's frame: opening, closing, moving, menus and timers.
#include "core/app.h"
#include "core/menu_bars.h"
#include "core/netrc_file.h"
#include "core/pending_writes.h"
#include "core/settings_text.h"
#include "core/window_position.h"
#include "main_window/date_format.h"
#include "main_window/ip_detail_palette.h"
#include "main_window/main_window.h"
#include "platform/clock.h"
#include "platform/menus.h"
#include "platform/prompter.h"
#include "platform/stop_guard.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>

namespace tarnwick {

// Binds each menu item name to one handler of this window; the menus module calls the handler when
// that item is chosen.
void Window1::AddMenuHandlers()
{
    const std::pair<const char *, bool (Window1::*)()> bindings[] = {
        {"FileQuit", &Window1::_FileQuit_Action},
        {"HelpAbout", &Window1::_HelpAbout_Action},
        {"HelpGuide", &Window1::_HelpGuide_Action},
        {"HelpSupport", &Window1::_HelpSupport_Action},
        {"HelpDownload", &Window1::_HelpDownload_Action},
        {"HelpCheckUpdate", &Window1::_HelpCheckUpdate_Action},
        {"HelpPrefs", &Window1::_HelpPrefs_Action},
        {"List1Remove", &Window1::_List1Remove_Action},
        {"List1Clear", &Window1::_List1Clear_Action},
        {"FTPDelete", &Window1::_FTPDelete_Action},
        {"FTPConnect", &Window1::_FTPConnect_Action},
        {"FTPUpload", &Window1::_FTPUpload_Action},
        {"FTPUpload2", &Window1::_FTPUpload2_Action},
        {"Create401", &Window1::_Create401_Action},
        {"Create400", &Window1::_Create400_Action},
        {"Create403", &Window1::_Create403_Action},
        {"List1Add", &Window1::_List1Add_Action},
        {"List1Delete", &Window1::_List1Delete_Action},
        {"List1Who", &Window1::_List1Who_Action},
        {"CreateBlank", &Window1::_CreateBlank_Action},
    };
    for (const auto &[name, handler] : bindings) {
        // Each binding gets its own QPointer, so a menu command that arrives after this window is
        // destroyed returns false instead of calling into a deleted object.
        QPointer<Window1> self(this);
        // The member pointer is copied into an init-capture because C++17 does not let a lambda
        // capture a structured binding.
        menus::bind(name, [self, handler = handler] { return self ? (self->*handler)() : false; });
    }
}

// Opening sets the title, shows the toolbar, may start an update check, records the window
// position and the data folder, registers the bookmark source, runs UpdateButton1_Action and stops
// Timer1, which createControls started.
void Window1::Event_Open()
{
    App *a = app();
    setWindowTitle("Tarnwick");
    Toolbar1->setVisible(true);
    // app() can be null, so every use of it here is guarded.
    if (a && updateCheckWanted(a->MyText03))
        _HelpCheckUpdate_Action();
    // The position is recorded at open as well, so Module1 holds it even if the window never
    // moves.
    Module1::WindowLeft = x();
    Module1::WindowTop = y();
    if (a)
        MyFolder = App::dataFolderPath(a->AppTitle);
    // A kept copy is verified against the bookmarks as they are now.
    pending_writes::setBookmarkSource([]() -> std::optional<QList<pending_writes::Record>> {
        Window1 *w = Window1::existing();
        if (!w)
            return std::nullopt;
        QList<pending_writes::Record> out;
        // Each bookmark row becomes one Record. QStringList::value gives an empty string for a
        // missing cell, so short rows give empty fields rather than failing.
        for (const QStringList &cells : w->Listbox0.rows()) {
            const FtpAccount account = FtpAccount::fromBookmarkCells(cells);
            // The remote path is cell 4 with ".htaccess" appended, so a cell "/www/" gives
            // "/www/.htaccess". The stamp combines cells 9 and 10.
            out.append({cells.value(0), account.server, account.port, account.user,
                        cells.value(4) + QStringLiteral(".htaccess"), cells.value(11),
                        pending_writes::bookmarkStamp(cells.value(9), cells.value(10))});
        }
        return out;
    });
    UpdateButton1_Action();
    Timer1->stop();
}

// Closing the main window ends the program with exit code 0.
void Window1::Event_Close()
{
    if (App *a = app())
        a->Quit(0);
}

// Keeps Module1's stored position in step with every move, the same two fields Event_Open sets.
void Window1::Event_Moved()
{
    Module1::WindowLeft = x();
    Module1::WindowTop = y();
}

// If the user declines to stop running work, nothing happens. Otherwise the quit waits until that
// work finishes. Both paths return false.
bool Window1::_FileQuit_Action()
{
    if (!stop_guard::confirmStopAll())
        return false;
    quitOnceFinished();
    return false;
}

namespace {
// Base address for the user's guide link and for makerAddress.
const char kMakerSite[] = "https://www.tarnwick.example";
// Base address for the support forum link.
const char kForumSite[] = "https://forum.tarnwick.example";
}

// Converts the fixed ASCII constant to a QString.
QString Window1::makerAddress()
{
    return QString::fromLatin1(kMakerSite);
}

// The comparison is exact, so "2" and "1.5" also leave the check off.
bool Window1::updateCheckWanted(const QString &switchText)
{
    // The leading number of the text: "01" and "1.0" count, "" and "0" do not.
    return val(switchText) == 1.0;
}

// Recomputes every menu item's enabled state from the current controls. Later steps override
// earlier ones, so the order of the blocks matters.
void Window1::Event_EnableMenuItems()
{
    menus::setEnabled("HelpAbout", true);
    menus::setEnabled("HelpCheckUpdate", false);
    menus::setEnabled("HelpDownload", false);
    menus::setEnabled("HelpGuide", true);
    menus::setEnabled("HelpSupport", true);
    for (const char *name : {"FileNew", "FileClose", "FileSave", "FileSaveAs"})
        menus::setEnabled(name, false);

    // The IP list menu serves only as the list's contextual menu.
    // A hidden action reads as disabled, so the pop-up itself carries the
    // state. It opens whenever the list is usable, rows or not: it is the
    // only way to add an address to an empty list. Its items follow their
    // own rules below.
    const bool listUsable = Listbox1->isEnabled();
    menus::setVisible("List1Menu", false);
    menus::setEnabled("List1Menu", listUsable);
    if (QMenu *list1Menu = MenuBar1()->menu("List1Menu"))
        list1Menu->setEnabled(listUsable);

    const char *const rowItems[] = {"List1Clear", "List1Delete", "List1Remove", "List1Who"};
    // With no selected row, every row command is turned off and List1Add keeps whatever state it
    // had. A selected row turns on the row commands and List1Add.
    if (Listbox1->listIndex() < 0) {
        for (const char *name : rowItems)
            menus::setEnabled(name, false);
    } else {
        for (const char *name : rowItems)
            menus::setEnabled(name, true);
        menus::setEnabled("List1Add", true);
    }

    // DoneField1 then has the last word on List1Add: "1" or "2" turns it on and "0" turns it off.
    // Any other text leaves the choice made above, so a selected row with state "0" ends with
    // List1Add off.
    const QString state = DoneField1.text();
    if (state == QLatin1String("1") || state == QLatin1String("2"))
        menus::setEnabled("List1Add", true);
    else if (state == QLatin1String("0"))
        menus::setEnabled("List1Add", false);

    // Index 0 of the chooser, and -1 when it is empty, count as nothing chosen, so the FTP items
    // need a real entry at index 1 or above.
    const bool chosen = PopupMenu1->currentIndex() >= 1;
    for (const char *name : {"FTPDelete", "FTPConnect", "FTPUpload", "FTPUpload2"})
        menus::setEnabled(name, chosen);
}

// Dispatches a toolbar click by item name; names not listed are ignored.
void Window1::Toolbar1_Action(const QString &itemName)
{
    if (itemName == QLatin1String("ToolItemPreferences"))
        PrefButton1_Action();
    else if (itemName == QLatin1String("ToolItemSearch"))
        ToolItemSearch_Action();
    else if (itemName == QLatin1String("ToolItemAccess"))
        ToolItemAccess_Action();
}

// Polled by Timer2 every 200 ms. It sets the button states from three chooser cases: an empty
// chooser, no real entry chosen (index 0 or below), or an entry chosen. The first two cases also
// blank the stored date and time.
void Window1::Timer2_Action()
{
    if (PopupMenu1->count() == 0) {
        EditButton1->setEnabled(false);
        DeleteButton1->setEnabled(false);
        DateField1.store(QString());
        TimeField1.store(QString());
        UploadBevel1->setEnabled(false);
    } else if (PopupMenu1->currentIndex() <= 0) {
        EditButton1->setEnabled(false);
        DeleteButton1->setEnabled(false);
        DateField1.store(QString());
        TimeField1.store(QString());
    } else {
        EditButton1->setEnabled(true);
        DeleteButton1->setEnabled(true);
    }

    // An empty list turns the Edit and Delete bevels off; they are not turned back on here when
    // rows return.
    if (Listbox1->listCount() == 0) {
        EditBevel1->setEnabled(false);
        DeleteBevel1->setEnabled(false);
    }
    // An emptied list that came from a completed fetch can still be saved
    // and published: removing the last blocked address must reach the site.
    const bool usable = Listbox1->listCount() > 0 || listFromCompletedFetch;
    SaveBevel1->setEnabled(usable);
    UploadBevel1->setEnabled(usable);
}

// Column 1 is the Date column, so dates are centred.
void Window1::Listbox1_Open()
{
    Listbox1->listModel()->setColumnAlignment(1, Qt::AlignCenter);
}

// Stripes the list: odd rows are light blue and even rows white, so rows 0, 1 and 2 are white,
// blue and white. An empty list paints every cell white. The colours are built once.
bool Window1::Listbox1_CellBackgroundPaint(QPainter &g, const QRect &cell, int row, int)
{
    static const QColor white(0xFF, 0xFF, 0xFF);
    static const QColor lightBlue(0xDE, 0xEE, 0xFF);
    const QColor colour = Listbox1->listCount() > 0 && row % 2 != 0 ? lightBlue : white;
    g.fillRect(cell, colour);
    return false;
}

// Only a contextual click on an enabled list opens the menu. The click point is in viewport
// coordinates, so it is mapped to global coordinates before the menu opens there. The handler
// always returns false.
bool Window1::Listbox1_MouseDown(int x, int y, bool contextualClick)
{
    if (contextualClick && Listbox1->isEnabled()) {
        // Its items follow this window's rules, whichever window is in front.
        menus::popup(MenuBar1()->menu("List1Menu"), Listbox1->viewport()->mapToGlobal(QPoint(x, y)), this);
    }
    return false;
}

// Fills the detail palette with the selected row. Nothing happens when the list is empty or no row
// is selected.
void Window1::Listbox1_Change()
{
    const int index = Listbox1->listIndex();
    if (Listbox1->listCount() == 0 || index < 0)
        return;
    // The date comes from Clock so that tests can fix it. The palette's hidden year, month and day
    // fields receive today's date.
    const QDate today = Clock::now().date();
    Window6 *palette = Window6::instance();
    // The row's details in front, where the user looks for them; a palette
    // the user hid stays hidden.
    if (palette->isVisible())
        palette->raise();
    const QString address = Listbox1->cell(index, 0);
    palette->shownAddress = address;
    palette->StaticText1->setText("IP address: " + address);
    palette->showRule(Listbox1->cell(index, kMethodsCell));
    palette->TextArea1->setPlainText(Listbox1->cell(index, 2));
    palette->IndexField1->setText(QString::number(index));
    palette->YearField1->setVisible(false);
    palette->MonthField1->setVisible(false);
    palette->DayField1->setVisible(false);
    palette->YearField1->setText(QString::number(today.year()));
    palette->MonthField1->setText(QString::number(today.month()));
    palette->DayField1->setText(QString::number(today.day()));
    const QString year = Listbox1->cell(index, 3);
    // An undated row shows "N/A" and stops there. If FormatProfileDate returns nothing, DateText1
    // keeps the text it had before.
    if (isUndated(year)) {
        palette->DateText1->setText("N/A");
        return;
    }
    if (const auto text = FormatProfileDate(year, Listbox1->cell(index, 4), Listbox1->cell(index, 5)))
        palette->DateText1->setText(*text);
}

// Rewrites the Date column (1) of every row from its year, month and day cells (3 to 5). Undated
// rows, and rows the formatter rejects, keep their current text.
void Window1::UpdateButton3_Action()
{
    ListModel *model = Listbox1->listModel();
    model->batchEdit([model] {
        for (int r = 0; r < model->count(); ++r) {
            const QString year = model->cell(r, 3);
            if (isUndated(year))
                continue;
            if (const auto text = FormatProfileDate(year, model->cell(r, 4), model->cell(r, 5)))
                model->setCell(r, 1, *text);
        }
    });
}

void Window1::UpdateField1_SelChange()
{
    // The index comes through a text field: anything that names no row of
    // the list is passed over.
    bool ok = false;
    // Surrounding blanks are trimmed, so " 2 " names row 2, while "2x" fails to parse. With three
    // rows, 3 is out of range.
    const int r = UpdateField1.text().trimmed().toInt(&ok);
    if (!ok || r < 0 || r >= Listbox1->listCount())
        return;
    // Unlike UpdateButton3_Action, this does not check whether the row is undated before
    // formatting.
    if (const auto text = FormatProfileDate(Listbox1->cell(r, 3), Listbox1->cell(r, 4), Listbox1->cell(r, 5)))
        Listbox1->setCell(r, 1, *text);
}

// Opens the user's guide page under the maker site in the browser, through the prompter.
bool Window1::_HelpGuide_Action()
{
    prompter().openUrl(QString::fromLatin1(kMakerSite) + "/zurodavod/eng/tarnwick/usersguide.php");
    return false;
}

// Opens the support board on the forum site, through the prompter.
bool Window1::_HelpSupport_Action()
{
    prompter().openUrl(QString::fromLatin1(kForumSite) + "/index.php/board,20.0.html");
    return false;
}

bool Window1::_HelpDownload_Action()
{
    prompter().openUrl(QString());
    return false;
}

// Hands the path to the prompter, which reveals the folder.
void Window1::ShowMyFolder(const QString &path)
{
    prompter().revealFolder(path);
}

// Only the file name is split, so dots in directory names are ignored. For example, "a/b.tar.gz"
// gives "gz", "dir.v2/readme" gives "", ".htaccess" gives "htaccess" and "name." gives "".
QString Window1::GetExtension(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QStringList pieces = QFileInfo(path).fileName().split('.');
    return pieces.size() >= 2 ? pieces.last() : QString();
}

}
