#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A throw-away pure-ftpd on 127.0.0.1 with one virtual user whose home is a
// fresh temporary folder. Needs root (the server chroots and changes user);
// the virtual user runs as "nobody".
//
// Lines seen through Shell with tnftp ("ftp ftp://USER@127.0.0.1:PORT",
// password from NETRC). Echo is off, so the first line after each command
// starts right after the prompt: "ftp> 200 TYPE is now ASCII".
//   login:          "230 OK. Current directory is /"
//   cd:             "250 OK. Current directory is /sub"
//   ascii:          "200 TYPE is now ASCII"
//   get, put:       "local: L remote: R", "229 Extended Passive mode OK (|||P|)"
//                   (with -A: "200 PORT command successful"), "150 ...",
//                   in ASCII mode "226-Warning: client is in ASCII mode - Assuming data is plain text",
//                   "226-File successfully transferred",
//                   "226 0.000 seconds (measured here), ... per second",
//                   "N bytes received in 00:00 (...)" / "N bytes sent in ..."
//                   (N counts CRLF line ends in ASCII mode)
//   missing file:   "550 Can't open NAME: No such file or directory"
//   missing folder: "550 Can't change directory to NAME: No such file or directory"
//   unreadable:     "550 Can't open NAME: Permission denied" (mode 0000, or
//                   another owner's 0600: the user runs as "nobody")
//   get of a folder: "550 I can only retrieve regular files"
//   delete:         "250 Deleted NAME"
//   SIZE NAME:      "213 N", N the size on disk in either mode
//   bad password:   "530 Login authentication failed", "ftp: Login failed",
//                   "ftp: Can't connect or login to host `127.0.0.1:PORT'", then
//                   the client logs out and exits (about 3 s, the server's delay)
//   refused:        "ftp: Can't connect to `127.0.0.1:PORT': Connection refused",
//                   "ftp: Can't connect to `127.0.0.1:PORT'",
//                   "ftp: Can't connect or login to host `127.0.0.1:PORT'"
//                   (the first line alone names one address of several: the
//                   client then tries the next)
//   bad port:       "ftp: Unknown port `21x' in URL `ftp://USER@127.0.0.1:21x'",
//                   "ftp: Invalid URL `ftp://USER@127.0.0.1:21x'", and the client exits
//   quit:           "221-Goodbye. You uploaded 0 and downloaded 1 kbytes.", "221 Logout."
//
// Chrooted pure-ftpd ("-A", as shared hosting runs it) says at login
// "230 OK. Current restricted directory is /".
//
// pyftpdlib (tests/support/pyftpd_server.py, run by /usr/bin/python3 as
// root, passive ports 41000-41999) says:
//   login "230 Login successful.", ascii "200 Type set to: ASCII.",
//   get/put "125 Data connection already open. Transfer starting.",
//   "226 Transfer complete.", missing file "550 No such file or directory.",
//   get of a folder "550 Is a directory.",
//   delete "250 File removed.", rename "350 Ready for destination name.",
//   "250 Renaming ok.", quit "221 Goodbye."
//
// vsftpd (unpacked by scripts/test_peers.sh, never installed) takes the
// anonymous login only: user() is "anonymous", no password is asked. Its
// home is root's and not writable, as vsftpd wants of a chroot; files and
// folders made below it belong to the "daemon" user the server works as,
// and what it creates gets mode 0600 (its default umask 077). It says:
//   login "230 Login successful.", any failed get "550 Failed to open file.",
//   "ls -la" shows dot files, plain "ls" hides them, and the anonymous user
//   may not chmod ("550 Permission denied.").
//
// vsftpd with a local user (VsftpdLocalUser) logs in the user given to
// start() as sites' servers do: a system user that works as "nobody", in a
// chroot of its home, which may chmod. vsftpd reads users through PAM only,
// so it runs in a mount namespace of its own (unshare -m) where copies of
// /etc/passwd, /etc/shadow and /etc/pam.d that add the user are bound over
// the system's.
//
// ProFTPD (unpacked by scripts/test_peers.sh, never installed) runs
// standalone with its own configuration; the user works as "nobody", new
// files get 0644 (Umask 022). It says:
//   login "230 User site logged in", "200 Type set to I", a missing name
//   "550 NAME: No such file or directory", SIZE of a missing one
//   the same, "250 CWD command successful", "226 Transfer complete".
//
// SIZE of a missing name: pure-ftpd "550 Can't check for file
// existence", vsftpd "550 Could not get file size.", pyftpdlib
// "550 /NAME is not retrievable." (vsftpd and pyftpdlib say the same of a
// folder); of a file nobody may read, the size.
class FtpServer
{
public:
    enum class Kind { PureFtpd, PureFtpdChrooted, Pyftpdlib, Vsftpd, VsftpdLocalUser, Proftpd };
    struct Options
    {
        Kind kind = Kind::PureFtpd;
        int uploadBytesPerSecond = 0;  // 0: not limited
        int downloadBytesPerSecond = 0;
        int diskKilobytes = 0;  // > 0: the user's home is a tmpfs this small
        // The loopback address pure-ftpd listens on ("::1" for IPv6).
        QString address = QStringLiteral("127.0.0.1");
    };
    static QString kindName(Kind kind);

    FtpServer() = default;
    ~FtpServer();
    FtpServer(const FtpServer &) = delete;
    FtpServer &operator=(const FtpServer &) = delete;

    // Returns once the server accepts connections.
    bool start(const QString &user, const QString &password);
    bool start(const QString &user, const QString &password, const Options &options);
    void stop();
    // Faults: the whole server (every per-client process) ends at once as a
    // crash would, or stops answering until resume().
    void kill();
    void pause();
    void resume();
    // Starts the server again after stop() or kill(), with the same user
    // and the same files (on a new port).
    bool restart();

    // Appended at the next start to pure-ftpd's or pyftpd_server.py's
    // command line (e.g. {"-T", "20"}: 20 KB/s for each transfer, so one
    // lasts long enough to act while it runs), or as lines to vsftpd's or
    // ProFTPD's configuration (e.g. "hide_ids=YES"). pyftpd_server.py's
    // options also bend its answers (e.g. {"--list-refused"}).
    QStringList extraArguments;

    int port() const { return m_port; }
    // The name to log in with: the one given to start(), but vsftpd's
    // "anonymous".
    QString user() const { return m_user; }
    // The user's home folder, "/" on the server.
    QString root() const { return m_root; }
    // Writes a file below root() owned by the server's user, so that the
    // client may replace or delete it as on a real site.
    bool putFile(const QString &name, const QByteArray &content) const;
    // Makes a folder below root() owned by the server's user, so that files
    // in it may be deleted through the server.
    bool makeFolder(const QString &name) const;

private:
    bool launch(const QString &database);
    bool launchPython(const QString &user, const QString &password);
    bool launchVsftpd();
    bool launchProftpd();
    // The folder of the copies of passwd, shadow and pam.d that add the
    // user; empty when they could not be written.
    QString localUserFiles();
    bool startListening(const QString &program, const QStringList &arguments);
    bool waitListening();
    void signalGroup(int signal);
    void unmountHome();

    Options m_options;
    bool m_mounted = false;
    QString m_database;
    QString m_user, m_password;

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    QString m_root;
    int m_port = 0;
    unsigned m_uid = 0;
    unsigned m_gid = 0;
};
