#include "transfer/put_at_exit.h"

#include "platform/shell.h"
#include "transfer/ftp_client.h"

#include <QElapsedTimer>

#include <unistd.h>

namespace tarnwick::put_at_exit {

namespace {
constexpr int kLookMs = 50;

struct Followed
{
    Job job;
    QString position;  // the meter's, as last seen
    QElapsedTimer still;  // since anything moved
    bool said = false;  // the client printed a whole line since the wait began
    bool done = false;
    QString why;  // what ended the wait, where the put did not end whole
};

// One look at a job's client; true once it is done with its command.
bool settled(Followed &f, qint64 stallMs)
{
    Shell &shell = *f.job.shell;
    // Asked before its lines are read: a client that has ended printed all
    // it had by then.
    const bool running = shell.jobRunning();
    const QString lines = running ? shell.readAll() : shell.readAllIncludingPartial();
    if (!lines.isEmpty()) {
        f.said = true;
        f.still.restart();
        if (f.job.put) {
            for (const QString &line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                f.job.put->read(line);
        }
    }
    if (!running) {
        f.why = QStringLiteral("The ftp client ended unexpectedly.");
        return true;
    }
    const QString partial = shell.partialLine();
    // The prompt after an answer; the one the command was typed after is
    // followed by the command's own lines.
    if (f.said && ftp::atPrompt(partial)) {
        f.why = QStringLiteral("The upload stopped before its end.");
        return true;
    }
    const QString position = ftp::meterPosition(partial);
    if (position != f.position) {
        f.position = position;
        f.still.restart();
    }
    if (f.still.elapsed() < stallMs)
        return false;
    f.why = QStringLiteral("Nothing moved for %1 seconds, so the transfer was given up.").arg(stallMs / 1000);
    return true;
}

// Who said the put failed, as the palettes credit it; no regular
// expression (see the top of put_at_exit.h).
QString failureText(const QString &reply)
{
    if (reply.startsWith(QLatin1String("421 Service not available, remote server")))
        return QStringLiteral("The ftp client reported: ") + reply;
    return QStringLiteral("The server answered: ") + reply;
}
}

void PutEnd::read(const QString &raw)
{
    const ftp::OutputLine line = ftp::readLine(raw);
    if (line.final && line.code == 226) {
        m_replied = true;
        return;
    }
    if (line.final && line.code >= 400 && m_failure.isEmpty())
        m_failure = line.text;
    const qint64 sent = ftp::bytesReported(line, false);
    if (sent >= 0)
        m_sent = sent;
    if (m_replied && sent >= 0)
        m_counted = m_bytes < 0 || sent == m_bytes;
}

void finish(std::vector<Job> jobs, int stallSeconds)
{
    std::vector<Followed> followed;
    for (Job &job : jobs) {
        if (!job.shell)
            continue;
        Followed &f = followed.emplace_back();
        f.job = std::move(job);
        f.still.start();
    }
    const qint64 stallMs = qint64(stallSeconds) * 1000;
    for (bool waiting = !followed.empty(); waiting;) {
        waiting = false;
        for (Followed &f : followed) {
            f.done = f.done || settled(f, stallMs);
            waiting = waiting || !f.done;
        }
        if (waiting)
            ::usleep(kLookMs * 1000);
    }
    for (Followed &f : followed) {
        if (!f.job.put)
            continue;
        const PutEnd &put = *f.job.put;
        if (put.whole()) {
            if (f.job.whole)
                f.job.whole();
        } else if (f.job.cut) {
            f.job.cut(put.failure().isEmpty() ? f.why : failureText(put.failure()), put.sent());
        }
    }
}

}
