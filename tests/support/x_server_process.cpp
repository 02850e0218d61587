/*
 * Starts a private Xvfb that picks its own display number and reports it on standard output
 * through -displayfd 1. start() reads that number before returning. kill() ends the server with
 * SIGKILL, waits for it to exit, and then clears the lock file and socket it leaves behind.
 */
#include "support/x_server_process.h"

#include <QDeadlineTimer>
#include <QFile>

namespace tarnwick::test {

XServerProcess::~XServerProcess()
{
    kill();
}

bool XServerProcess::start()
{
    // Xvfb writes the display number it took to that descriptor once it
    // accepts connections.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1280x1024x24")});
    if (!m_process.waitForStarted()) {
        m_error = m_process.errorString();
        return false;
    }
    QByteArray said;
    const QDeadlineTimer deadline(30000);
    // Stops at the first newline, at the 30-second deadline, or when Xvfb exits; digits that
    // arrive without a newline are not trusted.
    while (!said.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(int(deadline.remainingTime()));
        said += m_process.readAllStandardOutput();
    }
    bool ok = false;
    // For example, "12\n" trims to 12; output that does not parse, or lacks the newline, leaves
    // m_number at -1.
    m_number = said.trimmed().toInt(&ok);
    if (!ok || !said.contains('\n')) {
        m_error = QStringLiteral("Xvfb gave no display number: ") + QString::fromLocal8Bit(said);
        m_number = -1;
        // m_pid is still unset here, so removeLeftovers() returns early and only the process is
        // ended.
        kill();
        return false;
    }
    m_pid = m_process.processId();
    return true;
}

void XServerProcess::kill()
{
    // Makes kill() a no-op after a failed start, a second kill(), or the destructor following
    // kill().
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
    removeLeftovers();
}

void XServerProcess::removeLeftovers()
{
    // A killed server leaves its lock file and socket behind; they are
    // removed only while the lock still names this server.
    if (m_number < 0 || m_pid <= 0)
        return;
    const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(m_number);
    QFile file(lock);
    // The lock file holds the server's pid as text; when it names another pid, another server has
    // taken this number and its files stay.
    if (!file.open(QIODevice::ReadOnly) || file.readAll().trimmed().toLongLong() != m_pid)
        return;
    file.close();
    QFile::remove(QStringLiteral("/tmp/.X11-unix/X%1").arg(m_number));
    QFile::remove(lock);
}

}
