#include "platform/shell.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

extern char **environ;

namespace tarnwick {

namespace {
// The database key's setting: no child needs it.
constexpr char kKeySetting[] = "TARNWICK_DB_KEY";

// Every shell that exists; never destroyed, so that killAllNow() can still
// read it at exit.
std::vector<Shell *> &shells()
{
    static auto *all = new std::vector<Shell *>;
    return *all;
}
}

Shell::Shell(QObject *parent)
    : QObject(parent)
{
    shells().push_back(this);
}

Shell::~Shell()
{
    close();
    std::erase(shells(), this);
}

void Shell::killAllNow()
{
    for (Shell *shell : shells())
        if (shell->m_pid > 0 && !shell->m_reaped && shell->m_fd >= 0)
            shell->signalTerminal(SIGKILL);
}

void Shell::setEnvironment(const QString &name, const QString &value)
{
    const QByteArray key = name.toUtf8();
    for (auto &entry : m_environment) {
        if (entry.first == key) {
            entry.second = value.toUtf8();
            return;
        }
    }
    m_environment.append({key, value.toUtf8()});
}

bool Shell::execute(const QString &command)
{
    if (command != QLatin1String("sh") || isRunning())
        return false;
    close();

    // Everything the child needs is built before the fork: only
    // async-signal-safe calls are allowed between fork and exec.
    QList<QPair<QByteArray, QByteArray>> extra = m_environment;
    extra.append({QByteArray("TERM"), QByteArray("dumb")});
    extra.append({QByteArray("PS1"), QByteArray()});
    QList<QByteArray> env;
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('='));
        if (name == kKeySetting)
            continue;
        bool overridden = false;
        for (const auto &x : extra)
            overridden = overridden || x.first == name;
        if (!overridden)
            env.append(entry);
    }
    for (const auto &x : extra)
        env.append(x.first + '=' + x.second);
    std::vector<char *> envp;
    for (QByteArray &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const rlim_t fileSizeLimit = m_fileSizeLimit > 0 ? rlim_t(m_fileSizeLimit) : RLIM_INFINITY;
    char shellPath[] = "/bin/sh";
    char *argv[] = {shellPath, nullptr};

    // The terminal is set up before the child exists: text written right
    // after execute() must already meet echo off.
    int fd = -1;
    int slave = -1;
    if (openpty(&fd, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    struct termios tty;
    if (tcgetattr(slave, &tty) == 0) {
        tty.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
        tty.c_iflag |= ICRNL;
        tcsetattr(slave, TCSANOW, &tty);
    }
    const pid_t pid = fork();
    if (pid < 0) {
        ::close(fd);
        ::close(slave);
        return false;
    }
    if (pid == 0) {
        ::close(fd);
        if (login_tty(slave) != 0) // new session, slave as controlling terminal
            _exit(127);
        // What the ftp client downloads is for this user only.
        ::umask(077);
        if (fileSizeLimit != RLIM_INFINITY) {
            // A write past the limit fails (the client reports it) instead
            // of killing the writer; an ignored signal stays ignored in exec.
            struct rlimit limit = {fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
        }
        execve(shellPath, argv, envp.data());
        _exit(127);
    }
    ::close(slave);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    m_fd = fd;
    m_pid = pid;
    m_reaped = false;
    m_typed.clear();
    m_quitTyped = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_buffer.clear();
    }
    m_arrived = 0;
    startReader();
    return true;
}

void Shell::startReader()
{
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_wake[0] = m_wake[1] = -1;
        return;
    }
    m_reader = std::thread(&Shell::readTerminal, this, m_fd, m_wake[0]);
}

void Shell::stopReader()
{
    if (m_reader.joinable()) {
        const char stop = 1;
        while (::write(m_wake[1], &stop, 1) < 0 && errno == EINTR) {
        }
        m_reader.join();
    }
    for (int &end : m_wake) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void Shell::readTerminal(int fd, int wake)
{
    char chunk[65536];
    for (;;) {
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                append(chunk, n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                break;
            } else {
                return;  // EIO: every process on the terminal has ended
            }
        }
    }
}

void Shell::append(const char *data, qsizetype size)
{
    m_arrived += size;
    m_buffer.append(data, size);
    // Only the partial last line can grow without end: whole lines are
    // taken at every read.
    const qsizetype lineStart = m_buffer.lastIndexOf('\n', m_buffer.size() - 1) + 1;
    const qsizetype partial = m_buffer.size() - lineStart;
    if (partial > kLongestPartialLine)
        m_buffer.remove(lineStart, partial - kLongestPartialLine / 2);
}

void Shell::write(const QString &text)
{
    if (m_fd < 0)
        return;
    const QByteArray data = text.toUtf8();
    // Whether the last line typed asked the job to quit.
    for (const char c : data) {
        if (c == '\r' || c == '\n') {
            m_quitTyped = m_typed == "quit";
            m_typed.clear();
        } else if (m_typed.size() < 8) {
            m_typed.append(c);
        }
    }
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n > 0) {
            p += n;
            left -= n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The reader keeps the child's output flowing, so the child
            // will read on.
            struct pollfd pfd = {m_fd, POLLOUT, 0};
            if (::poll(&pfd, 1, 1000) <= 0)
                return;
        } else {
            return;
        }
    }
}

QString Shell::take(bool wholeLinesOnly)
{
    QByteArray taken;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const qsizetype length = wholeLinesOnly ? m_buffer.lastIndexOf('\n') + 1 : m_buffer.size();
        if (length == m_buffer.size()) {
            taken.swap(m_buffer);
        } else {
            taken = m_buffer.left(length);
            m_buffer.remove(0, length);
        }
    }
    QString text = QString::fromUtf8(taken);
    text.remove(QLatin1Char('\r'));
    return text;
}

QString Shell::readAll()
{
    return take(true);
}

QString Shell::readAllIncludingPartial()
{
    return take(false);
}

QString Shell::partialLine()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return QString::fromUtf8(m_buffer.mid(m_buffer.lastIndexOf('\n') + 1));
}

bool Shell::isRunning()
{
    if (m_pid <= 0 || m_reaped)
        return false;
    // WNOWAIT leaves the exited shell unreaped until close(), so its process
    // group id cannot be reused while close() may still signal the group.
    siginfo_t info = {};
    if (waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0;
}

bool Shell::waitExited(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (!isRunning())
            return true;
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(20);
    }
}

void Shell::signalTerminal(int signal)
{
    // A job started by the shell runs in its own process group, the
    // terminal's foreground group.
    const pid_t foreground = tcgetpgrp(m_fd);
    if (foreground > 0 && foreground != m_pid)
        ::kill(-foreground, signal);
    ::kill(-m_pid, signal);
}

bool Shell::jobRunning()
{
    if (m_fd < 0 || !isRunning())
        return false;
    const pid_t foreground = tcgetpgrp(m_fd);
    return foreground > 0 && foreground != m_pid;
}

QString Shell::jobProgram()
{
    if (!jobRunning())
        return {};
    // The job's group is named for its first process.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(tcgetpgrp(m_fd)));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

void Shell::dropUnreadInput()
{
    char name[128];
    const int terminal = ::ptsname_r(m_fd, name, sizeof name) == 0 ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (terminal < 0)
        return;
    ::tcflush(terminal, TCIFLUSH);
    ::close(terminal);
}

void Shell::endJob()
{
    // Lines typed for a job that does not read them now (a client busy
    // with a transfer) would be read by the shell once the job has gone.
    if (jobRunning())
        dropUnreadInput();
    for (const int signal : {SIGTERM, SIGKILL}) {
        if (!jobRunning())
            return;
        ::kill(-tcgetpgrp(m_fd), signal);
        QElapsedTimer waited;
        waited.start();
        while (jobRunning() && waited.elapsed() < 500)
            QThread::msleep(10);
    }
}

int Shell::lastJobStatus(int timeoutMs, QString *before)
{
    if (jobRunning() || !isRunning())
        return -1;
    // The answer comes after everything the ended program printed.
    static const QByteArray marker("tarnwick-job-status:");
    write(QStringLiteral("echo ") + QString::fromLatin1(marker) + QStringLiteral("$?\r"));
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const qsizetype at = m_buffer.indexOf(marker);
            const qsizetype end = at < 0 ? -1 : m_buffer.indexOf('\n', at);
            if (end >= 0) {
                bool ok = false;
                const int status = m_buffer.mid(at + marker.size(), end - at - marker.size()).trimmed().toInt(&ok);
                if (before)
                    *before = QString::fromUtf8(m_buffer.left(at)).remove(QLatin1Char('\r'));
                m_buffer.remove(0, end + 1);
                return ok ? status : -1;
            }
        }
        if (waited.elapsed() >= timeoutMs || !isRunning())
            return -1;
        QThread::msleep(10);
    }
}

void Shell::close()
{
    if (m_pid > 0 && !m_reaped) {
        if (isRunning()) {
            // A "quit" that reaches the shell itself is an error line: only
            // a job that was not yet told gets one, and "exit" waits until
            // the job has gone.
            if (jobRunning() && !m_quitTyped)
                write(QStringLiteral("quit\r"));
            QElapsedTimer waited;
            waited.start();
            while (jobRunning() && waited.elapsed() < 1000)
                QThread::msleep(10);
            // A job that did not read its "quit" is ended, and the line with it.
            endJob();
            write(QStringLiteral("exit\r"));
            if (!waitExited(1000)) {
                signalTerminal(SIGTERM);
                if (!waitExited(200))
                    signalTerminal(SIGKILL);
            }
        }
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
    }
    if (m_fd >= 0) {
        stopReader();
        // What the reader had not taken yet.
        char chunk[65536];
        ssize_t n;
        while ((n = ::read(m_fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                append(chunk, n);
            }
        }
        ::close(m_fd);
        m_fd = -1;
    }
}

SyncResult runSync(const QString &program, const QStringList &args, int timeoutMs, qint64 outputLimit)
{
    SyncResult result;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QString::fromLatin1(kKeySetting));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A group of its own, so that a stop ends whatever it started too
    // (a child left running, one holding its output).
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return result;
    result.started = true;
    // Read as it comes, so that the output never grows past the limit.
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (process.state() == QProcess::Running) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        process.waitForReadyRead(int(std::min<qint64>(left, 100)));
        output += process.read(outputLimit > 0 ? outputLimit + 1 - output.size() : process.bytesAvailable());
        if (outputLimit > 0 && output.size() > outputLimit) {
            result.cut = true;
            break;
        }
    }
    if (process.state() != QProcess::NotRunning) {
        // Still running at the limit: the group's id is still its own.
        ::kill(-pid_t(process.processId()), SIGKILL);
        process.kill();
        process.waitForFinished();
    }
    if (!result.cut)
        output += process.read(outputLimit > 0 ? outputLimit + 1 - output.size() : process.bytesAvailable());
    if (outputLimit > 0 && output.size() > outputLimit) {
        result.cut = true;
        output.truncate(outputLimit);
    }
    if (process.exitStatus() == QProcess::NormalExit && !result.timedOut && !result.cut)
        result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(output);
    return result;
}

} // namespace tarnwick
