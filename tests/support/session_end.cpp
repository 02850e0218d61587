#include "support/session_end.h"

#include "support/test_env.h"

#include <QFile>

#include <csignal>
#include <unistd.h>

namespace tarnwick::test {

int parentOf(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // After the name in parentheses: the state, then the parent.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields[1].toInt() : -1;
}

bool logOut(QProcess &program, const QString &clientUrl)
{
    const QList<int> clients = processIds(clientUrl);
    if (clients.size() != 1)
        return false;
    const int shell = parentOf(clients.first());
    const pid_t pid = pid_t(program.processId());
    if (shell <= 1 || ::kill(pid, SIGTERM) != 0)
        return false;
    ::kill(shell, SIGTERM);
    ::kill(clients.first(), SIGTERM);
    // A program held stopped until now reads what its client printed.
    ::kill(pid, SIGCONT);
    // The session's own interval between the two signals.
    ::usleep(100000);
    ::kill(pid, SIGHUP);
    return true;
}

}
