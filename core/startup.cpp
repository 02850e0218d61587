#include "core/startup.h"

#include "core/app.h"
#include "core/file_types.h"
#include "core/menu_bars.h"
#include "core/netrc_file.h"
#include "core/kept_edit.h"
#include "core/pending_writes.h"
#include "main_window/main_window.h"
#include "platform/menus.h"
#include "platform/quit_signals.h"
#include "platform/screen.h"
#include "platform/shell.h"
#include "platform/stop_guard.h"

#include <QApplication>
#include <QWindow>

#include <cstdlib>
#include <unistd.h>

namespace tarnwick {

namespace {
pid_t atExitOwner = 0;

// Qt's X11 support ends the process with exit() from inside the event loop
// when the display is lost: shutDown never runs and the windows stay. What
// a quit signal does that needs no display is done here, by system calls
// alone. A direct put over the site's file is seen to its end first (or
// given up at its stall limit), and what it left checked, as a quit signal
// lets them end; then the ftp clients end and the netrc files with the
// passwords go. An upload's temporary file is left to a later upload's
// clean-up; a put that was given up keeps its record, and one whose check
// could not be made gets one, for the next start to tell.
void endAtExit()
{
    // A forked child's exit is not this program's.
    if (::getpid() != atExitOwner)
        return;
    stop_guard::finishAtExit();
    Shell::killAllNow();
    NetrcFile::removeAllNow();
}
}

bool startUp()
{
    FileTypes::_Initialize();
    FileTypes1::_Initialize();
    FileTypes2::_Initialize();

    auto application = std::make_unique<App>();
    application->menuBar = MenuBar0();
    setApp(std::move(application));
    menus::bind("FileNew", [] { return app() ? app()->_FileNew_Action() : false; });

    keepWindowsOnScreen();

    // The main window exists before the application's Open (the settings
    // move it) but opens only after that has succeeded.
    registry::setDeferOpen(true);
    Window1 *main = Window1::instance();
    registry::setDeferOpen(false);
    main->AddMenuHandlers();

    if (!app()->Event_Open())
        return false;
    registry::openWindow(main, main);
    // Only this run holds the folder's lock: every record left is of a run
    // that ended mid-put.
    // An edit whose upload's record says more of that file first: the
    // record's words go once told.
    kept_edit::tell(app()->dFdr, [] { return !app()->quitRequested(); });
    pending_writes::tell(app()->dFdr, app()->recordNameCleared(), [] { return !app()->quitRequested(); });
    // Menu states follow the frontmost window, also before any menu opens.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, main, [] { menus::refresh(); });
    menus::refresh();
    return true;
}

void shutDown()
{
    registry::destroyAll();
    menus::unbindAll();
    setApp(nullptr);
}

int runInApplication(const std::function<void()> &started)
{
    if (atExitOwner == 0) {
        atExitOwner = ::getpid();
        std::atexit(&endAtExit);
    }
    // Before start-up: a session may end while a start-up message waits.
    quit_signals::watch([] {
        stop_guard::stopAll();
        quitOnceFinished();
    });
    int status = 0;
    if (startUp()) {
        if (started)
            started();
        // A signal answered in a start-up message's own loop already quit.
        if (!app()->quitRequested())
            status = QApplication::exec();
    }
    // The palettes go here (their netrc files with them) and the lock is released.
    shutDown();
    return status;
}

int runApplication(int argc, char **argv)
{
    // Before anything can start a child process.
    App::takeKeyFromEnvironment();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tarnwick");
    QApplication::setApplicationVersion(TARNWICK_VERSION);
    return runInApplication();
}

}
