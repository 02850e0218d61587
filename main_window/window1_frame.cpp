// The main window's frame: opening, closing, moving, menus and timers.
#include "core/app.h"
#include "core/module1.h"
#include "main_window/window1.h"
#include "platform/menus.h"

#include <QTimer>
#include <QToolBar>

namespace tarnwick {

// Binds each menu item name to its handler. A QPointer guard makes a command that arrives after
// the window is gone return false.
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
        QPointer<Window1> self(this);
        // The init-capture copies the member pointer, because C++17 lambdas cannot capture
        // structured bindings.
        menus::bind(name, [self, handler = handler] { return self ? (self->*handler)() : false; });
    }
}

// Sets the title, shows the toolbar, maybe starts an update check, records the position and data
// folder, runs UpdateButton1_Action and stops Timer1.
void Window1::Event_Open()
{
    App *a = app();
    setWindowTitle("Tarnwick");
    Toolbar1->setVisible(true);
    // The whole trimmed text must parse as a number equal to 1: " 1.0 " and "01" count, while "1a"
    // parses as 0 and does not.
    if (a && a->MyText03.trimmed().toDouble() == 1)
        _HelpCheckUpdate_Action();
    // Recorded at open so Module1 holds the position even if the window never moves.
    Module1::WindowLeft = x();
    Module1::WindowTop = y();
    if (a)
        MyFolder = App::dataFolderPath(a->AppTitle);
    UpdateButton1_Action();
    Timer1->stop();
}

// Ends the program with exit code 0 when the app exists.
void Window1::Event_Close()
{
    if (App *a = app())
        a->Quit(0);
}

// Keeps Module1's stored position in step with every move.
void Window1::Event_Moved()
{
    Module1::WindowLeft = x();
    Module1::WindowTop = y();
}

// Quits at once with code 0, without asking; returns false.
bool Window1::_FileQuit_Action()
{
    if (App *a = app())
        a->Quit(0);
    return false;
}

void Window1::Event_EnableMenuItems() {}
void Window1::Toolbar1_Action(const QString &) {}
void Window1::Timer2_Action() {}
void Window1::Listbox1_Open() {}
void Window1::Listbox1_Change() {}
bool Window1::Listbox1_MouseDown(int, int) { return false; }
void Window1::UpdateButton3_Action() {}
void Window1::UpdateField1_SelChange() {}
bool Window1::_HelpGuide_Action() { return false; }
bool Window1::_HelpSupport_Action() { return false; }
bool Window1::_HelpDownload_Action() { return false; }

}
