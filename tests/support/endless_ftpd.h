#pragma once

#include <QProcess>
#include <QString>

#include <atomic>
#include <thread>

namespace tarnwick::test {

// endless_ftpd.py on 127.0.0.1: an FTP server that never ends one thing,
// chosen by `mode` (see the script). Ends with the object.
class EndlessFtpd
{
public:
    ~EndlessFtpd();
    // Returns once it listens. guardBytes: each endless feed stops after
    // that many bytes (0: never); log: a file it logs every command to.
    bool start(const QString &mode, qint64 guardBytes = 0, const QString &log = {});
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    int m_port = 0;
};

// Watches this process's resident memory from a thread of its own, every
// 20 ms, whatever the event loop is doing. Past `killAt` bytes it kills
// the process `feeder` (the server that feeds what grows) so that a test
// that fails cannot take the machine's memory.
class MemoryWatch
{
public:
    MemoryWatch(qint64 killAt, qint64 feeder);
    ~MemoryWatch();
    qint64 peakBytes() const { return m_peak.load(); }
    bool fired() const { return m_fired.load(); }

private:
    std::atomic<qint64> m_peak{0};
    std::atomic<bool> m_fired{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What the files under a folder hold, all together.
qint64 folderBytes(const QString &folder);

}
