#pragma once

// A private X screen for tests that need a real window system: Xvfb on a
// display number it picks itself (so parallel tests never share one),
// listening on its local socket only and letting in only clients that hold
// its own cookie, with openbox managing its windows when asked. Both end
// when the object goes.
//
// Made before the QApplication: start(), then exportToEnvironment() (or
// pass environment() to a child), then QT_QPA_PLATFORM=xcb.

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

namespace tarnwick::test {

class XDisplay
{
public:
    XDisplay() = default;
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    // One screen of `size` (24-bit colour); with a window manager, returns
    // only once it manages the screen. False (and error() says why) when
    // either does not come up within a few seconds.
    bool start(QSize size, bool withWindowManager = true);
    // Ends the window manager, then the server; also done by the destructor.
    void stop();
    // Ends the server as a crash would (SIGKILL), so its clients lose the
    // display, and removes the lock and socket it leaves behind.
    void killServer();

    QString name() const { return m_name; }  // ":N"
    QString authorityFile() const;
    QString error() const { return m_error; }
    // DISPLAY and XAUTHORITY, for a child process.
    QStringList environment() const;
    // Sets DISPLAY and XAUTHORITY in this process.
    void exportToEnvironment() const;

    // Runs an X utility (xprop, xwininfo, xdotool ...) against this screen
    // and returns what it printed on its standard output; empty when it
    // failed or did not end within timeoutMs.
    QByteArray run(const QString &program, const QStringList &arguments, int timeoutMs = 10000) const;

private:
    bool startServer(QSize size);
    bool startWindowManager();
    bool writeAuthority();
    bool fail(const QString &why);

    QTemporaryDir m_dir;
    QString m_name;
    QString m_error;
    pid_t m_server = -1;
    pid_t m_windowManager = -1;
};

}
