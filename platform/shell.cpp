#include "platform/shell.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <sys/stat.h>

extern char **environ;

namespace tarnwick {

namespace {
// The database key's setting: no child needs it.
constexpr char kKeySetting[] = "TARNWICK_DB_KEY";
}

Shell::Shell(QObject *parent)
    : QObject(parent)
{
}

Shell::~Shell()
{
    close();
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
        execve(shellPath, argv, envp.data());
        _exit(127);
    }
    ::close(slave);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    m_fd = fd;
    m_pid = pid;
    m_reaped = false;
    m_buffer.clear();
    return true;
}

void Shell::write(const QString &text)
{
    if (m_fd < 0)
        return;
    const QByteArray data = text.toUtf8();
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
            // The child may be blocked writing to us; take its output so
            // it can go on reading.
            drain();
            struct pollfd pfd = {m_fd, POLLOUT, 0};
            if (::poll(&pfd, 1, 1000) <= 0)
                return;
        } else {
            return;
        }
    }
}

void Shell::drain()
{
    if (m_fd < 0)
        return;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0)
            m_buffer.append(chunk, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return; // EAGAIN: nothing more now; EIO: the terminal is gone
    }
}

QString Shell::take(qsizetype length)
{
    QString text = QString::fromUtf8(m_buffer.left(length));
    m_buffer.remove(0, length);
    text.remove(QLatin1Char('\r'));
    return text;
}

QString Shell::readAll()
{
    drain();
    return take(m_buffer.lastIndexOf('\n') + 1);
}

QString Shell::readAllIncludingPartial()
{
    drain();
    return take(m_buffer.size());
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
        drain();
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

void Shell::close()
{
    if (m_pid > 0 && !m_reaped) {
        if (isRunning()) {
            write(QStringLiteral("quit\r"));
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
        drain();
        ::close(m_fd);
        m_fd = -1;
    }
}

SyncResult runSync(const QString &program, const QStringList &args, int timeoutMs)
{
    SyncResult result;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QString::fromLatin1(kKeySetting));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return result;
    result.started = true;
    if (!process.waitForFinished(timeoutMs)) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished();
    }
    if (process.exitStatus() == QProcess::NormalExit && !result.timedOut)
        result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

} // namespace tarnwick
