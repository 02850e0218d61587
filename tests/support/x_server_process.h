#pragma once

// A private Xvfb for a test that needs a real X display it may take away:
// it picks a free display number itself (-displayfd), takes no TCP
// connections, and goes with the object.

#include <QProcess>
#include <QString>

namespace tarnwick::test {

class XServerProcess
{
public:
    XServerProcess() = default;
    ~XServerProcess();
    XServerProcess(const XServerProcess &) = delete;
    XServerProcess &operator=(const XServerProcess &) = delete;

    // Returns once the server accepts connections; false when it did not
    // start (the reason in error()).
    bool start();
    // ":N", for DISPLAY.
    QString display() const { return QStringLiteral(":%1").arg(m_number); }
    // Ends the server as a crash would (SIGKILL) and waits until it is gone.
    void kill();
    QString error() const { return m_error; }

private:
    void removeLeftovers();

    QProcess m_process;
    int m_number = -1;
    qint64 m_pid = 0;
    QString m_error;
};

}
