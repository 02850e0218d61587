#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

namespace tarnwick {

// An interactive /bin/sh on a pseudo-terminal. Echo is off and CR is read as
// end of line, so programs run in it (the ftp client above all) behave as
// they do at a terminal: verbose replies, no copy of what was typed.
//
// A thread of its own takes the terminal's output as it arrives and keeps
// it until read: a child blocked on a full terminal fails its write when a
// signal comes (the ftp client's stall timer), so nothing the child prints
// may wait for the caller's next read.
class Shell : public QObject
{
    Q_OBJECT

public:
    explicit Shell(QObject *parent = nullptr);
    ~Shell() override;

    // Extra variables for the child; takes effect at the next execute().
    void setEnvironment(const QString &name, const QString &value);
    // The largest file the shell and the programs it runs may write (a
    // write beyond it fails with "File too large"); 0: no limit. Takes
    // effect at the next execute().
    void setFileSizeLimit(qint64 bytes) { m_fileSizeLimit = bytes; }

    // The longest partial last line kept: past it only the line's end
    // stays (a prompt, the progress meter's last state), so one line that
    // never ends holds no more memory than this.
    static constexpr qsizetype kLongestPartialLine = 64 * 1024;

    // Starts the shell. Only "sh" is known; the argument list stays fixed
    // so that no caller value ever reaches argv.
    bool execute(const QString &command = QStringLiteral("sh"));

    // Writes the text as given; the caller ends lines with "\r" or "\n".
    void write(const QString &text);

    // Never blocks. Returns the complete lines available now (up to and
    // including the last "\n"); a partial last line waits for the next call.
    QString readAll();
    // Never blocks. Returns everything available now, partial line included
    // (prompts such as "ftp> " have no newline).
    QString readAllIncludingPartial();
    // Never blocks and takes nothing: the partial last line as it stands,
    // carriage returns kept (a progress meter rewrites its line after one;
    // a prompt waits here for the next command).
    QString partialLine();
    // Every byte the terminal gave since execute(), kept or not: whether
    // anything at all came between two looks.
    qint64 bytesArrived() const { return m_arrived.load(); }

    bool isRunning();
    // True while a program the shell started (the ftp client) runs in the
    // terminal's foreground.
    bool jobRunning();
    // The name the system gives that program ("ftp"); empty when none runs.
    QString jobProgram();
    // Ends that program (the shell stays), waiting briefly for it to go;
    // what was typed for it and not yet read goes too, never to the shell.
    void endJob();
    // The status the last program ended with, as the shell tells it ($?:
    // 128 + N for one a signal N ended); -1 while one runs, or when the
    // shell does not answer within timeoutMs. What the terminal held before
    // the answer goes to *before, partial line included.
    int lastJobStatus(int timeoutMs, QString *before);
    // Asks politely ("quit" to a running job, then "exit"), waits about a
    // second, then ends the terminal's processes and reaps the shell.
    void close();
    int pid() const { return m_pid; }

    // Kills every shell still running, its job with it, waiting for
    // nothing: for a process that ends through exit() with its windows
    // open (Qt ends it so when the X display is lost). Only system calls:
    // safe while exit() runs.
    static void killAllNow();

private:
    void startReader();
    void stopReader();
    // The reader thread's loop: copies the terminal's output into m_buffer
    // until the terminal is gone or wake is written.
    void readTerminal(int fd, int wake);
    // Appends what the terminal gave, m_mutex held.
    void append(const char *data, qsizetype size);
    QString take(bool wholeLinesOnly);
    void signalTerminal(int signal);
    void dropUnreadInput();
    bool waitExited(int timeoutMs);

    QList<QPair<QByteArray, QByteArray>> m_environment;
    std::mutex m_mutex;  // guards m_buffer
    QByteArray m_buffer;
    std::atomic<qint64> m_arrived{0};
    qint64 m_fileSizeLimit = 0;
    std::thread m_reader;
    int m_wake[2] = {-1, -1};
    QByteArray m_typed;  // the line being typed, its start only
    bool m_quitTyped = false;  // the last line typed was "quit"
    int m_fd = -1;
    int m_pid = -1;
    bool m_reaped = true;
};

struct SyncResult
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QString output;
    // The output passed the limit: what is kept is its start, and the
    // program was stopped there.
    bool cut = false;
};

// Runs a program directly (no shell: arguments are passed literally) with
// stdout and stderr merged, in a process group of its own; after timeoutMs
// the program and every process of that group are killed, and so they
// are once the output passes outputLimit bytes (when above 0): the call
// ends by its limit whatever the program prints.
SyncResult runSync(const QString &program, const QStringList &args, int timeoutMs, qint64 outputLimit = 0);

} // namespace tarnwick
