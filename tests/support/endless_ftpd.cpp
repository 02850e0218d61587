/*
 * Starts endless_ftpd.py under python3, reading its port from the first line it prints, and
 * watches this process's memory from a background thread. MemoryWatch records the peak resident
 * size and sends SIGKILL once to the feeding process when the limit is passed; its destructor
 * stops and joins the thread, so the watch lasts as long as the object.
 */
#include "support/endless_ftpd.h"

#include <QDirIterator>
#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace tarnwick::test {

EndlessFtpd::~EndlessFtpd()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool EndlessFtpd::start(const QString &mode, qint64 guardBytes, const QString &log)
{
    QString script = qEnvironmentVariable("TARNWICK_SOURCE_DIR") + QStringLiteral("/tests/support/endless_ftpd.py");
    if (!QFileInfo::exists(script))
        script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/endless_ftpd.py");
    QStringList arguments{script, mode, QString::number(guardBytes)};
    if (!log.isEmpty())
        arguments << log;
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted(5000) || !m_process.waitForReadyRead(10000))
        return false;
    m_port = m_process.readLine().trimmed().toInt();
    return m_port > 0;
}

namespace {
qint64 residentBytes()
{
    // statm gives total and resident sizes in pages; resident times the page size is bytes, and
    // any read failure gives 0.
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    long pages = 0, resident = 0;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? qint64(resident) * ::sysconf(_SC_PAGESIZE) : 0;
}
}

MemoryWatch::MemoryWatch(qint64 killAt, qint64 feeder)
{
    m_thread = std::thread([this, killAt, feeder] {
        while (!m_stop.load()) {
            const qint64 now = residentBytes();
            if (now > m_peak.load())
                m_peak = now;
            // Fires at most once, and never for a feeder of 0 or less, since kill on those values
            // targets a group or every process.
            if (now > killAt && !m_fired.load() && feeder > 0) {
                ::kill(pid_t(feeder), SIGKILL);
                m_fired = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

MemoryWatch::~MemoryWatch()
{
    // Set before join, so the loop ends within one 20 ms sleep.
    m_stop = true;
    m_thread.join();
}

qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    // Hidden and system files count too, and subfolders are walked, so every file's size is added.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

}
