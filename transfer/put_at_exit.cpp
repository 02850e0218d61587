#include "transfer/put_at_exit.h"

#include "platform/shell.h"
#include "transfer/ftp_client.h"
#include "transfer/terminal_reader.h"
#include "transfer/written_file_check.h"

#include <QElapsedTimer>

#include <unistd.h>

namespace tarnwick::put_at_exit {

namespace {
constexpr int kLookMs = 50;

enum class Phase { Command, List, Chmod, Relist, Discard, Done };

struct Followed
{
    Job job;
    Phase phase = Phase::Command;
    QString position;  // the meter's, as last seen
    QElapsedTimer still;  // since anything moved
    bool said = false;  // the client printed a whole line since the last line sent
    bool prompted = false;  // the answer to the last line sent has begun
    ftp::FolderListing listing;
    ftp::FolderListing::Step listed = ftp::FolderListing::Step::None;
    bool listWithOptions = true;
    std::optional<ftp::WrittenFileCheck> judged;  // what the written file's listing showed
    ftp::OutputLine reply;  // the chmod's final reply
    ftp::TerminalReader terminal;  // the one reader of the client's terminal
    QElapsedTimer replyOpen;  // since a reply begun "NNN-" has gone on without its end
};

// The put ended short: its record tells what cut it.
void cutShort(Followed &f, const QString &why)
{
    f.phase = Phase::Done;
    const PutEnd &put = *f.job.put;
    if (f.job.cut)
        f.job.cut(put.failure().isEmpty() ? why : ftp::reasonText(put.failure()), put.sent());
}

void send(Followed &f, const QString &line, Phase phase)
{
    f.job.shell->write(line + QLatin1Char('\r'));
    f.phase = phase;
    f.said = false;
    f.prompted = false;
    f.position.clear();
    f.still.restart();
}

void checked(Followed &f, bool sound, const QString &told)
{
    f.phase = Phase::Done;
    if (f.job.check && f.job.check->done)
        f.job.check->done(sound, told);
}

// Not checked: why.
void unchecked(Followed &f, const QString &why)
{
    checked(f, false, why);
}

void startList(Followed &f, Phase phase = Phase::List)
{
    f.listing = ftp::FolderListing{};
    if (!f.job.check->listingFile.isEmpty())
        f.listing.writeTo(f.job.check->listingFile);
    f.listed = ftp::FolderListing::Step::None;
    send(f, f.listWithOptions ? f.job.check->listLine : f.job.check->plainListLine, phase);
}

void read(Followed &f, const QString &lines)
{
    for (const QString &raw : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const ftp::OutputLine line = f.terminal.read(raw);
        if (f.phase == Phase::Command) {
            if (f.job.put)
                f.job.put->read(line);
            continue;
        }
        f.prompted = f.prompted || line.prompted;
        const bool listing = f.phase == Phase::List || f.phase == Phase::Relist;
        if (listing && (f.listed == ftp::FolderListing::Step::None || f.listed == ftp::FolderListing::Step::DataOpened))
            f.listed = f.listing.read(line, f.prompted);
        else if (f.phase == Phase::Chmod && f.prompted && line.final && line.code >= 200)
            f.reply = line;
    }
}

// The written file as listed, judged as an Upload judges it.
void judge(Followed &f)
{
    const Check &check = *f.job.check;
    const ftp::ListingEntry *now = f.listing.file(check.name);
    // A server that hides it: as an Upload, no check to be made.
    if (!now)
        return checked(f, true, QString());
    const ftp::ListingProof proof = check.before ? ftp::ListingProof::of(*check.before, *now) : ftp::ListingProof{};
    f.judged = ftp::WrittenFileCheck::judge(check.before, check.newFileMode, *now, proof);
    if (f.judged->modeToSet() < 0)
        return checked(f, true, QString());
    f.reply = {};
    send(f, ftp::chmodLine(f.judged->modeToSet(), check.name), Phase::Chmod);
}

// The listing after the chmod: a 200 is no proof.
void seen(Followed &f)
{
    const ftp::ListingEntry *now = f.listing.file(f.job.check->name);
    const QString &target = f.job.check->target;
    if (now && now->mode == f.judged->modeToSet())
        return checked(f, true, f.judged->afterSet(target).text);
    checked(f, now && f.judged->readableAsSet(now->mode), f.judged->notSeen(target, now ? now->mode : -1).text);
}

// The client is back at its prompt after the last line sent.
void answered(Followed &f)
{
    using Step = ftp::FolderListing::Step;
    switch (f.phase) {
    case Phase::Command:
        // The temporary file of an upload that goes no further, put whole or not.
        if (!f.job.discard.isEmpty())
            return send(f, f.job.discard, Phase::Discard);
        // A put given up keeps its record, told as cut.
        if (f.job.put && !f.job.put->whole())
            return cutShort(f, QStringLiteral("The upload stopped before its end."));
        if (f.job.put && f.job.whole)
            f.job.whole();
        if (!f.job.check) {
            f.phase = Phase::Done;
            return;
        }
        if (!f.job.check->unprovable.isEmpty())
            return unchecked(f, f.job.check->unprovable);
        startList(f);
        return;
    case Phase::List:
    case Phase::Relist:
        if (f.listed == Step::None || f.listed == Step::DataOpened)
            f.listed = f.listing.clientAtPrompt();
        if (f.listed == Step::Complete)
            return f.phase == Phase::List ? judge(f) : seen(f);
        // Servers that take no options read "-la" as a name.
        if (f.listed == Step::Refused && f.listWithOptions) {
            f.listWithOptions = false;
            return startList(f, f.phase);
        }
        return unchecked(f, QStringLiteral("Its listing was refused or broke off: ") + f.listing.failure());
    case Phase::Chmod:
        if (f.reply.code == 200 || f.reply.code == 250)
            return startList(f, Phase::Relist);
        return unchecked(f, f.judged
                                ->notSet(f.job.check->target, f.reply.text,
                                         QStringLiteral("Setting its permissions was not confirmed."))
                                .text);
    case Phase::Discard:
    case Phase::Done:
        f.phase = Phase::Done;
        return;
    }
}

// The client ended, or stalled: a put seen whole still loses its record,
// and a check not made is told.
void gaveUp(Followed &f, const QString &why)
{
    const bool written = !f.job.put || f.job.put->whole();
    if (f.phase == Phase::Command && f.job.put && !written)
        return cutShort(f, why);
    if (f.phase == Phase::Command && f.job.put && f.job.whole)
        f.job.whole();
    if (written && f.phase != Phase::Done)
        unchecked(f, why);
    f.phase = Phase::Done;
}

// One look at a job's client; true once it is done.
bool settled(Followed &f, qint64 stallMs, qint64 replyMs)
{
    Shell &shell = *f.job.shell;
    // Asked before its lines are read: a client that has ended printed all
    // it had by then.
    const bool running = shell.jobRunning();
    const QString lines = running ? shell.readAll() : shell.readAllIncludingPartial();
    if (!lines.isEmpty()) {
        f.said = true;
        f.still.restart();
        read(f, lines);
    }
    if (!running) {
        gaveUp(f, f.phase == Phase::Command ? QStringLiteral("The ftp client ended unexpectedly.")
                                             : QStringLiteral("The ftp client ended before the check did."));
        return true;
    }
    // A reply whose lines come without its end shows no progress, however
    // many come: it is given up at the reply wait, as the windows do.
    if (f.terminal.openReply() == 0) {
        f.replyOpen.invalidate();
    } else if (!f.replyOpen.isValid()) {
        f.replyOpen.start();
    } else if (f.replyOpen.elapsed() >= replyMs) {
        shell.endJob();
        gaveUp(f, QStringLiteral("The server's reply went on for %1 seconds, line after line, without an end, so "
                                 "the transfer was given up.")
                      .arg(replyMs / 1000));
        return true;
    }
    const QString partial = shell.partialLine();
    // The prompt after an answer; the one the command was typed after is
    // followed by the command's own lines.
    if (f.said && ftp::atPrompt(partial)) {
        answered(f);
        return f.phase == Phase::Done;
    }
    // Only a put shows progress between its lines.
    if (f.phase != Phase::Command || !f.job.put) {
        if (f.still.elapsed() < replyMs)
            return false;
        unchecked(f, QStringLiteral("No answer came for %1 seconds.").arg(replyMs / 1000));
        return true;
    }
    const QString position = ftp::meterPosition(partial);
    if (position != f.position) {
        f.position = position;
        f.still.restart();
    }
    if (f.still.elapsed() < stallMs)
        return false;
    gaveUp(f, QStringLiteral("Nothing moved for %1 seconds, so the transfer was given up.").arg(stallMs / 1000));
    return true;
}
}

void PutEnd::read(const ftp::OutputLine &line)
{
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

void finish(std::vector<Job> jobs, int stallSeconds, int replySeconds)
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
    const qint64 replyMs = qint64(replySeconds) * 1000;
    for (bool waiting = !followed.empty(); waiting;) {
        waiting = false;
        for (Followed &f : followed) {
            if (f.phase != Phase::Done && !settled(f, stallMs, replyMs))
                waiting = true;
        }
        if (waiting)
            ::usleep(kLookMs * 1000);
    }
}

}
