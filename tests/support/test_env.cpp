#include "support/test_env.h"

#include "core/app.h"
#include "core/startup.h"
#include "platform/clock.h"
#include "platform/screen.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QHash>
#include <QTcpServer>

#include <sys/prctl.h>

namespace tarnwick::test {

TestHome::TestHome()
    : m_oldHome(qgetenv("HOME")), m_oldXdg(qgetenv("XDG_DATA_HOME"))
{
    QDir(m_dir.path()).mkpath("home");
    QDir(m_dir.path()).mkpath("xdg");
    qputenv("HOME", (m_dir.path() + "/home").toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + "/xdg").toUtf8());
}

TestHome::~TestHome()
{
    qputenv("HOME", m_oldHome);
    if (m_oldXdg.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", m_oldXdg);
}

QString TestHome::dataFolder() const
{
    return App::dataFolderPath("Tarnwick");
}

StartedApp::StartedApp() : StartedApp(true) {}

StartedApp::StartedApp(bool startNow)
{
    if (startNow)
        start();
}

bool StartedApp::start()
{
    started = startUp();
    return started;
}

StartedApp::~StartedApp()
{
    shutDown();
    Clock::clearFixed();
    Screen::clearFixed();
}

namespace {

// Orphans of what this test started (a client whose program was killed)
// come back to this process rather than to init, so they stay among its
// own and a check for leftovers still sees them.
const bool kSubreaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;

qint64 parentOf(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // "pid (comm) state ppid ...": the name may hold anything.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : -1;
}

// The processes this test started and theirs, with their command lines:
// never another process on the machine, whatever it holds.
QList<QPair<int, QString>> ownProcesses()
{
    Q_UNUSED(kSubreaper);
    QHash<qint64, QList<QString>> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (numeric)
            children[parentOf(entry)] << entry;
    }
    QList<QPair<int, QString>> own;
    QList<QString> pending = children.value(QCoreApplication::applicationPid());
    while (!pending.isEmpty()) {
        const QString pid = pending.takeFirst();
        pending << children.value(pid.toLongLong());
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmd.open(QIODevice::ReadOnly))
            own.append({pid.toInt(), QString::fromUtf8(cmd.readAll().replace('\0', ' '))});
    }
    return own;
}

}

QStringList ownCommandLines()
{
    QStringList lines;
    for (const auto &[pid, line] : ownProcesses())
        lines << line;
    return lines;
}

QList<int> processIds(const QString &part)
{
    QList<int> ids;
    for (const auto &[pid, line] : ownProcesses()) {
        if (line.contains(part))
            ids << pid;
    }
    return ids;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

int closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

}
