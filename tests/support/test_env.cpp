#include "support/test_env.h"

#include "core/app.h"
#include "core/startup.h"
#include "platform/clock.h"
#include "platform/screen.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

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

// Every process's command line on the machine.
QStringList allCommandLines()
{
    QStringList lines;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        entry.toInt(&numeric);
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (numeric && cmd.open(QIODevice::ReadOnly))
            lines << QString::fromUtf8(cmd.readAll().replace('\0', ' '));
    }
    return lines;
}

QList<int> processIds(const QString &part)
{
    QList<int> ids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const int id = entry.toInt(&numeric);
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (numeric && cmd.open(QIODevice::ReadOnly) && QString::fromUtf8(cmd.readAll().replace('\0', ' ')).contains(part))
            ids << id;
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
