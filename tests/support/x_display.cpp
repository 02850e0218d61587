/*
 * Runs a private X server (Xvfb), optionally with a window manager (openbox), for GUI tests, and
 * runs X clients against it. start writes an authority file holding one random cookie, spawns Xvfb
 * and reads the display number it reports on fd 3, then, if asked, spawns openbox and waits until
 * xprop sees its check window on the root. Each child is forked into a process group of its own,
 * with argv and envp built before fork, so stop can end the whole group, from SIGTERM on to
 * SIGKILL. Every failure goes through fail, which records the reason and stops whatever was
 * already started.
 */
#include "support/x_display.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's own environment, copied into each child's envp by command().
extern char **environ;

namespace tarnwick::test {

namespace {

// How long Xvfb may take to report its display number, and openbox to take the screen.
constexpr int kStartMs = 15000;
// How long a process group gets after SIGTERM before SIGKILL.
constexpr int kStopMs = 5000;

// argv and envp built before fork: the child only calls what is safe there.
struct Command
{
    QList<QByteArray> args;
    QList<QByteArray> env;
    // The pointers point into args and env, so they are valid only while this Command lives
    // unchanged; the trailing null ends each array as execve requires.
    std::vector<char *> argv() const
    {
        std::vector<char *> v;
        for (const QByteArray &a : args)
            v.push_back(const_cast<char *>(a.constData()));
        v.push_back(nullptr);
        return v;
    }
    std::vector<char *> envp() const
    {
        std::vector<char *> v;
        for (const QByteArray &e : env)
            v.push_back(const_cast<char *>(e.constData()));
        v.push_back(nullptr);
        return v;
    }
};

// Variables named in extraEnv replace inherited ones: with DISPLAY=:5 any inherited entry starting
// "DISPLAY=" is dropped and DISPLAY=:5 is appended; the rest of the environment is kept.
Command command(const QString &program, const QStringList &arguments, const QStringList &extraEnv)
{
    Command c;
    c.args << QFile::encodeName(program);
    for (const QString &a : arguments)
        c.args << a.toLocal8Bit();
    QStringList replaced;
    for (const QString &e : extraEnv)
        replaced << e.section('=', 0, 0) + '=';
    for (char **e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        bool keep = true;
        for (const QString &name : replaced)
            keep = keep && !entry.startsWith(name.toLocal8Bit());
        if (keep)
            c.env << entry;
    }
    for (const QString &e : extraEnv)
        c.env << e.toLocal8Bit();
    return c;
}

// Starts the command in a process group of its own. stdoutFd/stderrFd:
// where its output goes (-1: /dev/null); keepFd is handed on as fd 3.
pid_t spawn(const Command &c, int stdoutFd, int stderrFd, int keepFd = -1)
{
    const std::vector<char *> argv = c.argv();
    const std::vector<char *> envp = c.envp();
    const pid_t pid = ::fork();
    if (pid > 0)
        ::setpgid(pid, pid);  // so that it can be ended at once, whichever runs first
    if (pid != 0)
        return pid;
    ::setpgid(0, 0);
    // stdin always reads /dev/null, which also receives any output whose fd is given as -1.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(stdoutFd >= 0 ? stdoutFd : null, 1);
    ::dup2(stderrFd >= 0 ? stderrFd : null, 2);
    if (keepFd >= 0) {
        // When keepFd is already 3, dup2 onto itself would change nothing, so only close-on-exec
        // is cleared; otherwise dup2 makes a copy at 3 without that flag.
        if (keepFd == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(keepFd, 3);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

bool exited(pid_t pid)
{
    int status = 0;
    // Non-blocking: true only when the child has ended and this call reaped it.
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Ends the process group and reaps its leader.
void end(pid_t &pid)
{
    // A pid of -1 means nothing to end, so a second call does nothing.
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    QDeadlineTimer deadline(kStopMs);
    int status = 0;
    // Checks every 20 ms for the leader to exit; after kStopMs the whole group gets SIGKILL and
    // the leader is waited for without limit.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        ::poll(nullptr, 0, 20);
    }
    // Reset so a later stop or the destructor never signals a pid that has been reused.
    pid = -1;
}

QString lastLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QStringList lines = QString::fromLocal8Bit(f.readAll()).trimmed().split('\n');
    // At most the last five lines of the log, for error messages.
    return lines.mid(std::max<qsizetype>(0, lines.size() - 5)).join('\n');
}

}

XDisplay::~XDisplay()
{
    stop();
}

QString XDisplay::authorityFile() const
{
    // Inside the temporary folder, so it goes away with it.
    return m_dir.filePath("Xauthority");
}

QStringList XDisplay::environment() const
{
    // Passed to spawned clients through command(), where these two override the inherited values.
    return {"DISPLAY=" + m_name, "XAUTHORITY=" + authorityFile()};
}

void XDisplay::exportToEnvironment() const
{
    // Changes this process's own environment, so later code here that reads DISPLAY and XAUTHORITY
    // finds this server.
    qputenv("DISPLAY", m_name.toLocal8Bit());
    qputenv("XAUTHORITY", QFile::encodeName(authorityFile()));
}

// Returns false so callers can write return fail(...); stop() ends a server already running when a
// later step fails.
bool XDisplay::fail(const QString &why)
{
    m_error = why;
    stop();
    return false;
}

bool XDisplay::start(QSize size, bool withWindowManager)
{
    // A second start first ends the previous server and window manager.
    stop();
    m_error.clear();
    if (!m_dir.isValid())
        return fail("no temporary folder: " + m_dir.errorString());
    if (!writeAuthority())
        return fail("the X authority file cannot be written in " + m_dir.path());
    if (!startServer(size))
        return false;
    // With no window manager asked for, the server alone is success.
    return !withWindowManager || startWindowManager();
}

// One cookie that fits any display number: the number is known only once
// the server has chosen it.
bool XDisplay::writeAuthority()
{
    QByteArray cookie(16, '\0');
    QRandomGenerator::system()->generate(cookie.begin(), cookie.end());
    // Each field is a two-byte big-endian length followed by the bytes: the 16-byte cookie becomes
    // 0x00 0x10 and then the cookie.
    auto field = [](const QByteArray &bytes) {
        QByteArray out;
        out.append(char((bytes.size() >> 8) & 0xff));
        out.append(char(bytes.size() & 0xff));
        return out + bytes;
    };
    QByteArray entry;
    entry.append(char(0xff)).append(char(0xff));  // FamilyWild
    // Address and display number are left empty, which with the wild family lets the entry match
    // whichever number Xvfb picks.
    entry += field(QByteArray()) + field(QByteArray()) + field("MIT-MAGIC-COOKIE-1") + field(cookie);
    QFile file(authorityFile());
    // Permissions are narrowed right after open, before the cookie is written, so the cookie is
    // only ever in an owner-only file.
    return file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        && file.write(entry) == entry.size() && file.flush();
}

bool XDisplay::startServer(QSize size)
{
    // Xvfb writes its number into the write end, handed on as its fd 3; O_CLOEXEC keeps both ends
    // out of every other child.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return fail(QString("pipe: ") + std::strerror(errno));
    const QString log = m_dir.filePath("Xvfb.log");
    // A log that cannot be opened gives -1, so spawn sends the output to /dev/null and startup
    // goes on.
    const int logFd = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // -displayfd 3 lets Xvfb choose a free display number itself; -nolisten tcp keeps it to local
    // connections; -noreset keeps it from resetting when its last client leaves. The screen is
    // WxHx24, such as 1280x800x24.
    const Command c = command("Xvfb",
                              {"-displayfd", "3", "-screen", "0",
                               QString("%1x%2x24").arg(size.width()).arg(size.height()), "-nolisten", "tcp", "-auth",
                               authorityFile(), "-noreset"},
                              {});
    // The write end is closed here right after, so a read sees end of file once Xvfb closes it or
    // dies without writing.
    m_server = spawn(c, logFd, logFd, ready[1]);
    ::close(ready[1]);
    if (logFd >= 0)
        ::close(logFd);
    if (m_server < 0) {
        ::close(ready[0]);
        return fail(QString("fork: ") + std::strerror(errno));
    }
    // Xvfb writes its display number once it accepts clients.
    QByteArray number;
    QDeadlineTimer deadline(kStartMs);
    // Reads until a newline ends the number; a poll timeout just loops back to the deadline check,
    // and a read of 0 or an error stops early.
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        pollfd p{ready[0], POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
            continue;
        char buffer[32];
        const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, n);
    }
    ::close(ready[0]);
    bool ok = false;
    // No number, such as empty output, leaves ok false.
    const int display = number.trimmed().toInt(&ok);
    if (!ok) {
        int status = 0;
        bool ended = false;
        // The server gets two seconds to be reaped; one still running is left in m_server for
        // fail's stop() to end.
        for (QDeadlineTimer reaped(2000); !ended && !reaped.hasExpired(); ::poll(nullptr, 0, 20))
            ended = ::waitpid(m_server, &status, WNOHANG) == m_server;
        if (ended)
            m_server = -1;
        // Status 127 is the one spawn's child exits with when neither exec could run the program.
        const QString how = !ended ? QString("no display number within %1 s").arg(kStartMs / 1000)
            : WIFEXITED(status) && WEXITSTATUS(status) == 127 ? QString("it cannot be run (not installed?)")
                                                               : QString("it ended");
        return fail("Xvfb did not start: " + how + "\n" + lastLines(log));
    }
    // A reported 99 names the display :99.
    m_name = ":" + QString::number(display);
    return true;
}

bool XDisplay::startWindowManager()
{
    const QString log = m_dir.filePath("openbox.log");
    const int logFd = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // openbox gets this server's DISPLAY and XAUTHORITY over the inherited ones.
    const Command c = command("openbox", {"--sm-disable"}, environment());
    m_windowManager = spawn(c, logFd, logFd);
    if (logFd >= 0)
        ::close(logFd);
    if (m_windowManager < 0)
        return fail(QString("fork: ") + std::strerror(errno));
    // It names its check window once it has taken the screen over; windows
    // mapped from then on are framed by it.
    QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired()) {
        // An openbox that exited is reaped here; -1 keeps stop from signalling its pid.
        if (exited(m_windowManager)) {
            m_windowManager = -1;
            return fail("openbox ended: " + lastLines(log));
        }
        // xprop prints a window id only once the property is on the root; an xprop that fails or
        // times out gives empty output, and the loop tries again 50 ms later.
        if (run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, 2000).contains("window id #"))
            return true;
        ::poll(nullptr, 0, 50);
    }
    return fail("openbox did not take the screen: " + lastLines(log));
}

QByteArray XDisplay::run(const QString &program, const QStringList &arguments, int timeoutMs) const
{
    // Without a running server there is no display to run against.
    if (m_name.isEmpty())
        return QByteArray();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return QByteArray();
    // Only stdout is captured; stderr goes to /dev/null.
    pid_t pid = spawn(command(program, arguments, environment()), out[1], -1);
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return QByteArray();
    }
    QByteArray output;
    // True once the output reached end of file before the deadline.
    bool whole = false;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        // An interrupted read is retried; end of file or any other error both end the output.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            whole = true;
            break;
        }
        output.append(buffer, n);
    }
    ::close(out[0]);
    int status = 0;
    // On timeout the client's whole group is killed and reaped, and nothing is returned even if
    // some output was read.
    if (!whole) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return QByteArray();
    }
    // Its output has ended; the process follows at once.
    ::waitpid(pid, &status, 0);
    // Output is returned only for an exit with status 0; any other ending gives an empty result.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : QByteArray();
}

void XDisplay::killServer()
{
    if (m_server <= 0)
        return;
    // SIGKILL at once, to the server only and not its group; the window manager is left running.
    const pid_t server = m_server;
    ::kill(server, SIGKILL);
    int status = 0;
    ::waitpid(server, &status, 0);
    // m_name is kept, so the lock and socket paths below can still be built from it.
    m_server = -1;
    // Removed only while the lock still names this server.
    const QString number = m_name.mid(1);
    const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(number);
    QFile file(lock);
    // The lock's text is read as a pid and compared with the killed one; a killed Xvfb cannot
    // remove these files itself.
    if (!number.isEmpty() && file.open(QIODevice::ReadOnly) && file.readAll().trimmed().toLongLong() == server) {
        file.close();
        QFile::remove(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
        QFile::remove(lock);
    }
}

void XDisplay::stop()
{
    // The window manager ends before the server it is connected to; clearing m_name makes run()
    // refuse to start clients afterwards.
    end(m_windowManager);
    end(m_server);
    m_name.clear();
}

}
