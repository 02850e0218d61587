/*
 * Starts one of several FTP servers (pure-ftpd, pyftpdlib, vsftpd, ProFTPD) for tests, each on a
 * probed free port with a home folder inside a temporary directory, optionally a tmpfs of fixed
 * size. start() prepares the folder, the owner's ids and the account data, then restart() picks
 * the launcher for the kind; each launcher writes its config and passes through waitListening(),
 * which polls until the port accepts a connection. Every server runs in its own session, so
 * stop(), kill(), pause() and resume() signal the whole group, and the destructor stops it before
 * unmounting the home.
 */
#include "support/ftp_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <QFileInfo>

#include <csignal>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Output of a helper program fed `input` on stdin (secrets never go in argv).
QByteArray run(const QString &program, const QStringList &args, const QByteArray &input, bool *ok)
{
    // A timeout after 10 s, a crash or a nonzero exit sets *ok false and logs stderr; stdout is
    // returned either way, so callers check *ok.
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

// Listening on port 0 at the address makes the kernel pick a free port; 0 means the probe could
// not listen.
int freePort(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
{
    QTcpServer probe;
    return probe.listen(address) ? probe.serverPort() : 0;
}

} // namespace

FtpServer::~FtpServer()
{
    // Stops first, then detaches any tmpfs mounted on the home.
    stop();
    unmountHome();
}

QString FtpServer::kindName(Kind kind)
{
    switch (kind) {
    case Kind::PureFtpd:
        return QStringLiteral("pure-ftpd");
    case Kind::PureFtpdChrooted:
        return QStringLiteral("pure-ftpd chrooted");
    case Kind::Pyftpdlib:
        return QStringLiteral("pyftpdlib");
    case Kind::Vsftpd:
        return QStringLiteral("vsftpd");
    case Kind::VsftpdLocalUser:
        return QStringLiteral("vsftpd, local user");
    case Kind::Proftpd:
        return QStringLiteral("ProFTPD");
    }
    // A value outside the enum gives an empty name.
    return {};
}

bool FtpServer::start(const QString &user, const QString &password)
{
    return start(user, password, Options{});
}

bool FtpServer::start(const QString &user, const QString &password, const Options &options)
{
    // A second start replaces the first: the old process stops and its tmpfs is detached before a
    // new temporary folder replaces the old one.
    stop();
    unmountHome();
    m_options = options;
    // vsftpd's anonymous user needs a home that exists.
    const passwd *owner = getpwnam(options.kind == Kind::Vsftpd ? "daemon" : "nobody");
    if (!owner)
        return false;
    // Later files are chowned to these ids; only the anonymous vsftpd kind uses daemon, every
    // other kind nobody.
    m_uid = owner->pw_uid;
    m_gid = owner->pw_gid;

    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return false;
    const QString base = m_dir->path();
    m_root = base + QStringLiteral("/home");
    // base must be searchable by others for a server running as nobody to reach the home.
    if (::chmod(QFile::encodeName(base).constData(), 0755) != 0 || !QDir().mkdir(m_root))
        return false;
    // A positive size mounts a tmpfs on the home, e.g. 64 gives "size=64k,mode=0755", so writes
    // fail once it fills; mount needs root, and m_mounted tells unmountHome() to undo it.
    if (options.diskKilobytes > 0) {
        const QByteArray data = "size=" + QByteArray::number(options.diskKilobytes) + "k,mode=0755";
        if (::mount("tmpfs", QFile::encodeName(m_root).constData(), "tmpfs", MS_NOSUID | MS_NODEV, data.constData())
            != 0)
            return false;
        m_mounted = true;
    }
    m_user = user;
    m_password = password;
    // Both vsftpd kinds return before the chown below, so their home keeps the owner that created
    // it.
    if (options.kind == Kind::Vsftpd) {
        m_user = QStringLiteral("anonymous");
        return restart();
    }
    // vsftpd wants a chroot its user cannot write.
    if (options.kind == Kind::VsftpdLocalUser)
        return restart();
    if (::chown(QFile::encodeName(m_root).constData(), m_uid, m_gid) != 0)
        return false;
    // pyftpdlib and ProFTPD take their accounts their own way; only pure-ftpd needs the database
    // built below.
    if (options.kind == Kind::Pyftpdlib)
        return launchPython(user, password);
    if (options.kind == Kind::Proftpd)
        return restart();

    // A SHA-512 crypt hash instead of pure-pw's own: its default hash makes
    // every login take seconds.
    bool ok = false;
    // The password goes to mkpasswd on stdin, and the trailing newline is trimmed from the hash.
    const QByteArray hash = run(QStringLiteral("mkpasswd"), {QStringLiteral("--method=sha-512"), QStringLiteral("--stdin")},
                                password.toUtf8(), &ok)
                                .trimmed();
    if (!ok || hash.isEmpty())
        return false;
    // "/./" ends the user's own chroot; "-A" instead puts every user into a
    // chroot of the server's, which says "restricted" at login.
    const QByteArray home = options.kind == Kind::PureFtpdChrooted ? QByteArray() : QByteArray("/./");
    // Fields after the home: upload and download bandwidth in bytes/s.
    const auto limit = [](int bytes) { return bytes > 0 ? QByteArray::number(bytes) : QByteArray(); };
    // One pure-pw line: name, hash, uid, gid, empty gecos, home with "/./" or nothing, the two
    // limits, then empty remaining fields.
    const QByteArray entry = user.toUtf8() + ':' + hash + ':' + QByteArray::number(m_uid) + ':'
        + QByteArray::number(m_gid) + "::" + QFile::encodeName(m_root) + home + ':'
        + limit(options.uploadBytesPerSecond) + ':' + limit(options.downloadBytesPerSecond) + "::::::::::\n";
    const QString passwdFile = base + QStringLiteral("/pureftpd.passwd");
    const QString database = base + QStringLiteral("/pureftpd.pdb");
    QFile file(passwdFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size())
        return false;
    file.close();
    // pure-pw mkdb compiles the text file into the puredb file that launch() passes with -l.
    run(QStringLiteral("pure-pw"), {QStringLiteral("mkdb"), database, QStringLiteral("-f"), passwdFile}, {}, &ok);
    if (!ok)
        return false;

    // Kept so restart() can relaunch pure-ftpd with the same database.
    m_database = database;
    return restart();
}

bool FtpServer::restart()
{
    stop();
    // Before any start() there is no folder, so nothing to restart.
    if (!m_dir)
        return false;
    // pyftpdlib reports its own port and gets a single attempt.
    if (m_options.kind == Kind::Pyftpdlib)
        return launchPython(m_user, m_password);
    // The free port may be taken again before the server binds it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool vsftpd = m_options.kind == Kind::Vsftpd || m_options.kind == Kind::VsftpdLocalUser;
        const bool started = vsftpd                                ? launchVsftpd()
                           : m_options.kind == Kind::Proftpd ? launchProftpd()
                                                             : launch(m_database);
        if (started)
            return true;
    }
    return false;
}

bool FtpServer::launchVsftpd()
{
    // TARNWICK_VSFTPD overrides the path; otherwise the copy unpacked in the build tree is used.
    QString program = qEnvironmentVariable("TARNWICK_VSFTPD");
    if (program.isEmpty())
        program = qEnvironmentVariable("TARNWICK_SOURCE_DIR") + QStringLiteral("/build/peers/vsftpd/usr/sbin/vsftpd");
    if (!QFileInfo(program).isExecutable()) {
        qWarning("vsftpd is not at %s: scripts/test_peers.sh unpacks it", qPrintable(program));
        return false;
    }
    m_port = freePort();
    if (m_port == 0)
        return false;
    const QString base = m_dir->path();
    const QString empty = base + QStringLiteral("/empty");
    if (!QDir().mkpath(empty))
        return false;
    const bool local = m_options.kind == Kind::VsftpdLocalUser;
    QString etc;
    // For the local-user kind, private passwd, shadow and pam.d copies come first; an empty path
    // means that failed.
    if (local && (etc = localUserFiles()).isEmpty())
        return false;
    // Local mode logs in the given user through its own PAM service, chrooted to the home;
    // anonymous mode serves m_root as daemon and asks no password.
    const QByteArray users = local ? QByteArray("anonymous_enable=NO\nlocal_enable=YES\nchroot_local_user=YES\n"
                                                "pam_service_name=tarnwick-vsftpd\n")
                                   : "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
                                     "anon_root=" + QFile::encodeName(m_root) + "\nftp_username=daemon\n";
    // Ends with extraArguments, one per line, so a test can add vsftpd options; the passive range
    // does not overlap the ranges the other servers get.
    const QByteArray config = "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + QByteArray::number(m_port)
        + "\nbackground=NO\n" + users
        // The anonymous user stands in for a site's own: it reads files
        // only it may read.
        + "anon_world_readable_only=NO\n"
          "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
          "secure_chroot_dir=" + QFile::encodeName(empty) + "\n"
          "pasv_min_port=43000\npasv_max_port=43999\n"
          // Containers may refuse its system-call filter.
          "seccomp_sandbox=NO\nxferlog_enable=NO\n"
        + extraArguments.join(QLatin1Char('\n')).toUtf8() + '\n';
    const QString configPath = base + QStringLiteral("/vsftpd.conf");
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config) != config.size())
        return false;
    file.close();
    if (!local)
        return startListening(program, {configPath});
    // unshare -m gives the shell a private mount namespace, where the three copies are
    // bind-mounted over /etc before exec; "$0" and "$1" take vsftpd's path and the config path
    // from the arguments after the script, so only this server sees the added user.
    QString script;
    for (const QString &name : {QStringLiteral("passwd"), QStringLiteral("shadow"), QStringLiteral("pam.d")})
        script += QStringLiteral("mount --bind %1/%2 /etc/%2 && ").arg(etc, name);
    script += QStringLiteral("exec \"$0\" \"$1\"");
    return startListening(QStringLiteral("unshare"),
                          {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script, program, configPath});
}

QString FtpServer::localUserFiles()
{
    const QString etc = m_dir->path() + QStringLiteral("/etc");
    // Starts from an empty etc folder each time, so a retried launch does not append a second
    // entry.
    if (!QDir(etc).removeRecursively() || !QDir().mkpath(etc + QStringLiteral("/pam.d")))
        return {};
    bool ok = false;
    const QByteArray hash = run(QStringLiteral("mkpasswd"), {QStringLiteral("--method=sha-512"), QStringLiteral("--stdin")},
                                m_password.toUtf8(), &ok)
                                .trimmed();
    if (!ok || hash.isEmpty())
        return {};
    // Copies a system file, appends one line and sets its mode: passwd ends up 0644, shadow 0600.
    const auto copy = [](const QString &from, const QString &to, const QByteArray &more, QFileDevice::Permissions mode) {
        QFile in(from);
        QFile out(to);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const QByteArray content = in.readAll() + more;
        return out.write(content) == content.size() && out.setPermissions(mode);
    };
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QByteArray user = m_user.toUtf8();
    // The added passwd line gives the user m_uid, m_gid and m_root as home.
    if (!copy(QStringLiteral("/etc/passwd"), etc + QStringLiteral("/passwd"),
              user + ":x:" + QByteArray::number(m_uid) + ':' + QByteArray::number(m_gid) + "::"
                  + QFile::encodeName(m_root) + ":/bin/sh\n",
              owner | QFileDevice::ReadGroup | QFileDevice::ReadOther)
        || !copy(QStringLiteral("/etc/shadow"), etc + QStringLiteral("/shadow"), user + ':' + hash + ":19000:0:99999:7:::\n",
                 owner))
        return {};
    // Every file of /etc/pam.d is copied, since the bind mount hides the whole original folder.
    for (const QFileInfo &entry : QDir(QStringLiteral("/etc/pam.d")).entryInfoList(QDir::Files)) {
        if (!QFile::copy(entry.absoluteFilePath(), etc + QStringLiteral("/pam.d/") + entry.fileName()))
            return {};
    }
    QFile service(etc + QStringLiteral("/pam.d/tarnwick-vsftpd"));
    // The added service checks the password against the private shadow through pam_unix and
    // permits any session.
    const QByteArray rules = "auth required pam_unix.so\naccount required pam_unix.so\nsession required pam_permit.so\n";
    if (!service.open(QIODevice::WriteOnly | QIODevice::Truncate) || service.write(rules) != rules.size())
        return {};
    return etc;
}

bool FtpServer::launchProftpd()
{
    QString program = qEnvironmentVariable("TARNWICK_PROFTPD");
    if (program.isEmpty())
        program = qEnvironmentVariable("TARNWICK_SOURCE_DIR") + QStringLiteral("/build/peers/proftpd/usr/sbin/proftpd");
    if (!QFileInfo(program).isExecutable()) {
        qWarning("ProFTPD is not at %s: scripts/test_peers.sh unpacks it", qPrintable(program));
        return false;
    }
    m_port = freePort();
    if (m_port == 0)
        return false;
    const QString base = m_dir->path();
    bool ok = false;
    // The password is hashed again on each launch; ProFTPD reads name, hash, ids and home from its
    // own passwd-style file.
    const QByteArray hash = run(QStringLiteral("mkpasswd"), {QStringLiteral("--method=sha-512"), QStringLiteral("--stdin")},
                                m_password.toUtf8(), &ok)
                                .trimmed();
    if (!ok || hash.isEmpty())
        return false;
    // Each file is written owner-only, 0600.
    const auto write = [](const QString &path, const QByteArray &content) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
            && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    };
    const QByteArray ids = QByteArray::number(m_uid) + ':' + QByteArray::number(m_gid);
    const QString users = base + QStringLiteral("/proftpd.passwd");
    const QString groups = base + QStringLiteral("/proftpd.group");
    if (!write(users, m_user.toUtf8() + ':' + hash + ':' + ids + "::" + QFile::encodeName(m_root) + ":/bin/false\n")
        || !write(groups, "site:x:" + QByteArray::number(m_gid) + ":\n"))
        return false;
    const QByteArray b = QFile::encodeName(base);
    // Standalone on loopback with every state file under base; DefaultRoot ~ confines the user to
    // m_root, and RequireValidShell off accepts the /bin/false shell written above.
    const QByteArray config = "ServerType standalone\nDefaultServer on\nUseIPv6 off\nDefaultAddress 127.0.0.1\n"
                              "Port " + QByteArray::number(m_port) + "\n"
        "PidFile " + b + "/proftpd.pid\nScoreboardFile " + b + "/proftpd.scoreboard\nDelayTable none\n"
        "WtmpLog off\nTransferLog none\nSystemLog " + b + "/proftpd.log\n"
        "User nobody\nGroup nogroup\n"
        "AuthOrder mod_auth_file.c\nAuthUserFile " + QFile::encodeName(users) + "\nAuthGroupFile "
        + QFile::encodeName(groups) + "\n"
        "RequireValidShell off\nDefaultRoot ~\nAllowOverwrite on\nPassivePorts 44000 44999\n"
        + extraArguments.join(QLatin1Char('\n')).toUtf8() + "\n"
        // After the extra lines: ProFTPD takes a directive's first value.
        "Umask 022 022\n";
    const QString configPath = base + QStringLiteral("/proftpd.conf");
    if (!write(configPath, config))
        return false;
    // -n keeps ProFTPD in the foreground, so m_process stays the server process; -q quiets its
    // start.
    return startListening(program, {QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-c"), configPath});
}

bool FtpServer::launch(const QString &database)
{
    // pure-ftpd listens on m_options.address, so the port is probed there.
    m_port = freePort(QHostAddress(m_options.address));
    if (m_port == 0)
        return false;
    QStringList chroot;
    if (m_options.kind == Kind::PureFtpdChrooted)
        chroot << QStringLiteral("-A");  // every user in a chroot, as shared hosting does
    // -S takes address and port joined by a comma, e.g. port 40123 gives "<address>,40123".
    const QStringList arguments = chroot + QStringList{
        QStringLiteral("-S"), QStringLiteral("%1,%2").arg(m_options.address).arg(m_port),
        QStringLiteral("-l"), QStringLiteral("puredb:") + database,
        QStringLiteral("-E"), // no anonymous login
        QStringLiteral("-H"), // no name look-ups
        QStringLiteral("-D"), // list dot files, as hosting servers do
        QStringLiteral("-p"), QStringLiteral("40000:40999"), // passive ports; taken ones are skipped
        QStringLiteral("-f"), QStringLiteral("none"), // no syslog
    };
    // extraArguments come last, after the defaults.
    return startListening(QStringLiteral("/usr/sbin/pure-ftpd"), arguments + extraArguments);
}

bool FtpServer::startListening(const QString &program, const QStringList &arguments)
{
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    // Server output goes to the test's own stdout and stderr.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Its own process group, so stop() also ends the per-client processes.
    m_process.setChildProcessModifier([] { ::setsid(); });
    m_process.start();
    if (!m_process.waitForStarted())
        return false;
    return waitListening();
}

bool FtpServer::launchPython(const QString &user, const QString &password)
{
    // Beside this file in the source tree.
    QString script = qEnvironmentVariable("TARNWICK_SOURCE_DIR") + QStringLiteral("/tests/support/pyftpd_server.py");
    if (!QFileInfo::exists(script))
        script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/pyftpd_server.py");
    // The script serves m_root and takes the limits as options; name and password go through stdin
    // below, not the command line.
    QStringList args{script, m_root};
    if (m_options.uploadBytesPerSecond > 0)
        args << QStringLiteral("--read-limit") << QString::number(m_options.uploadBytesPerSecond);
    if (m_options.downloadBytesPerSecond > 0)
        args << QStringLiteral("--write-limit") << QString::number(m_options.downloadBytesPerSecond);
    args << extraArguments;
    // Debian's pyftpdlib is for the system's python.
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments(args);
    // Only stderr is forwarded, so stdout stays readable for the port line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_process.setChildProcessModifier([] { ::setsid(); });
    m_process.start();
    if (!m_process.waitForStarted())
        return false;
    // Name and password, one per line, then stdin is closed.
    m_process.write(user.toUtf8() + '\n' + password.toUtf8() + '\n');
    m_process.closeWriteChannel();
    // The script prints its port once it listens.
    QElapsedTimer timer;
    timer.start();
    QByteArray out;
    // Reads for up to 10 s until a whole line arrives or the script exits; a line that is not a
    // positive number fails the start and stops the process.
    while (!out.contains('\n') && timer.elapsed() < 10000 && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        out += m_process.readAllStandardOutput();
    }
    m_port = out.trimmed().toInt();
    if (m_port <= 0) {
        qWarning("pyftpdlib did not start: %s", m_process.readAllStandardError().constData());
        stop();
        return false;
    }
    return waitListening();
}

bool FtpServer::waitListening()
{
    QElapsedTimer timer;
    timer.start();
    // Connect attempts of 200 ms for up to 5 s; a server that exits meanwhile ends the wait at
    // once, and any failure stops the process.
    while (timer.elapsed() < 5000) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(m_options.address), quint16(m_port));
        if (probe.waitForConnected(200))
            return true;
        if (m_process.waitForFinished(50))
            break;
    }
    stop();
    return false;
}

void FtpServer::signalGroup(int signal)
{
    // A negative pid signals the group that setsid created, reaching the server's child processes
    // too; nothing is sent when no process runs.
    if (m_process.state() != QProcess::NotRunning)
        ::kill(-pid_t(m_process.processId()), signal);
}

void FtpServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        // SIGCONT first, so a group frozen by pause() can act on SIGTERM; after 3 s SIGKILL
        // follows.
        signalGroup(SIGCONT);
        signalGroup(SIGTERM);
        if (!m_process.waitForFinished(3000)) {
            signalGroup(SIGKILL);
            m_process.waitForFinished();
        }
    }
}

void FtpServer::kill()
{
    // Unlike stop(), there is no grace period: the group gets SIGKILL at once.
    signalGroup(SIGKILL);
    m_process.waitForFinished();
}

void FtpServer::pause()
{
    // Freezes every process in the group; connections stay open but nothing answers until resume()
    // or stop().
    signalGroup(SIGSTOP);
}

void FtpServer::resume()
{
    signalGroup(SIGCONT);
}

void FtpServer::unmountHome()
{
    // MNT_DETACH detaches even while files are busy; m_mounted clears only on success, so a failed
    // unmount is tried again by the destructor or the next start().
    if (m_mounted && ::umount2(QFile::encodeName(m_root).constData(), MNT_DETACH) == 0)
        m_mounted = false;
}

bool FtpServer::putFile(const QString &name, const QByteArray &content) const
{
    // name is relative to the home, and any folders in it must already exist; the file is given to
    // the server's user so it can change it over FTP.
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
    // mkpath creates missing parents, but only the last folder is chowned to the server's user.
    return QDir().mkpath(path) && ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
}
