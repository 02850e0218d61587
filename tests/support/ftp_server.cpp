#include "support/ftp_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Output of a helper program fed `input` on stdin (secrets never go in argv).
QByteArray run(const QString &program, const QStringList &args, const QByteArray &input, bool *ok)
{
    QProcess process;
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    *ok = process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (!*ok)
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

} // namespace

FtpServer::~FtpServer()
{
    stop();
}

bool FtpServer::start(const QString &user, const QString &password)
{
    stop();
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        return false;
    m_uid = nobody->pw_uid;
    m_gid = nobody->pw_gid;

    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return false;
    const QString base = m_dir->path();
    m_root = base + QStringLiteral("/home");
    if (::chmod(QFile::encodeName(base).constData(), 0755) != 0 || !QDir().mkdir(m_root)
        || ::chown(QFile::encodeName(m_root).constData(), m_uid, m_gid) != 0)
        return false;

    // A SHA-512 crypt hash instead of pure-pw's own: its default hash makes
    // every login take seconds.
    bool ok = false;
    const QByteArray hash = run(QStringLiteral("mkpasswd"), {QStringLiteral("--method=sha-512"), QStringLiteral("--stdin")},
                                password.toUtf8(), &ok)
                                .trimmed();
    if (!ok || hash.isEmpty())
        return false;
    // "/./" ends the chroot part of the home folder.
    const QByteArray entry = user.toUtf8() + ':' + hash + ':' + QByteArray::number(m_uid) + ':'
        + QByteArray::number(m_gid) + "::" + QFile::encodeName(m_root) + "/./::::::::::::\n";
    const QString passwdFile = base + QStringLiteral("/pureftpd.passwd");
    const QString database = base + QStringLiteral("/pureftpd.pdb");
    QFile file(passwdFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size())
        return false;
    file.close();
    run(QStringLiteral("pure-pw"), {QStringLiteral("mkdb"), database, QStringLiteral("-f"), passwdFile}, {}, &ok);
    if (!ok)
        return false;

    // The free port may be taken again before the server binds it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (launch(database))
            return true;
    }
    return false;
}

bool FtpServer::launch(const QString &database)
{
    m_port = freePort();
    if (m_port == 0)
        return false;
    m_process.setProgram(QStringLiteral("/usr/sbin/pure-ftpd"));
    m_process.setArguments({
        QStringLiteral("-S"), QStringLiteral("127.0.0.1,%1").arg(m_port),
        QStringLiteral("-l"), QStringLiteral("puredb:") + database,
        QStringLiteral("-E"), // no anonymous login
        QStringLiteral("-H"), // no name look-ups
        QStringLiteral("-D"), // list dot files, as hosting servers do
        QStringLiteral("-p"), QStringLiteral("40000:40999"), // passive ports; taken ones are skipped
        QStringLiteral("-f"), QStringLiteral("none"), // no syslog
    });
    m_process.setArguments(m_process.arguments() + extraArguments);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Its own process group, so stop() also ends the per-client processes.
    m_process.setChildProcessModifier([] { ::setsid(); });
    m_process.start();
    if (!m_process.waitForStarted())
        return false;

    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (probe.waitForConnected(200))
            return true;
        if (m_process.waitForFinished(50))
            break;
    }
    stop();
    return false;
}

void FtpServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    const pid_t group = pid_t(m_process.processId());
    ::kill(-group, SIGTERM);
    if (!m_process.waitForFinished(3000)) {
        ::kill(-group, SIGKILL);
        m_process.waitForFinished();
    }
}

bool FtpServer::putFile(const QString &name, const QByteArray &content) const
{
    const QString path = m_root + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
}

bool FtpServer::makeFolder(const QString &name) const
{
    const QString path = m_root + QLatin1Char('/') + name;
    return QDir().mkpath(path) && ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
}
