/*
 * Runs chmod_proxy.py under python3 and talks to it through its stdout and a signal: start() reads
 * the port it prints first, held() picks up a later line, and release() sends SIGUSR1. The process
 * is killed with the object.
 */
#include "support/chmod_proxy.h"

#include <QFileInfo>

#include <csignal>

namespace tarnwick::test {

ChmodProxy::~ChmodProxy()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool ChmodProxy::start(int upstreamPort, const QStringList &hold)
{
    QString script = qEnvironmentVariable("TARNWICK_SOURCE_DIR") + QStringLiteral("/tests/support/chmod_proxy.py");
    if (!QFileInfo::exists(script))
        script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/chmod_proxy.py");
    m_process.start(QStringLiteral("/usr/bin/python3"), QStringList{script, QString::number(upstreamPort)} + hold);
    if (!m_process.waitForStarted(5000) || !m_process.waitForReadyRead(10000))
        return false;
    m_port = m_process.readLine().trimmed().toInt();
    return m_port > 0;
}

}

namespace tarnwick::test {

QString ChmodProxy::held()
{
    // Keeps the first nonempty line after the port; waitForReadyRead(0) only pulls in bytes
    // already waiting, so held() does not block and is polled until nonempty.
    while (m_held.isEmpty() && m_process.canReadLine())
        m_held = QString::fromLatin1(m_process.readLine().trimmed());
    if (m_held.isEmpty())
        m_process.waitForReadyRead(0);
    return m_held;
}

}

namespace tarnwick::test {

bool ChmodProxy::release()
{
    return m_process.processId() > 0 && ::kill(pid_t(m_process.processId()), SIGUSR1) == 0;
}

}
