// What Access finds of a fetched site file beside the records and kept
// copies in the data folder, and what it tells of it.
#include "core/pending_writes.h"
#include "core/pending_writes_shared.h"

#include <QDateTime>
#include <QFileInfo>

namespace tarnwick::pending_writes {

namespace {
// The fetched file's last line, where the file is known to be cut there:
// a record of a put over it that was not seen whole and left no way back,
// or a kept file that it begins (a damaged one may be cut itself: either
// may begin the other).
QByteArray brokenEnd(const QString &dataFolder, const Book &book, const std::optional<QByteArray> &fetched,
                     bool recordSaysCut)
{
    if (!fetched || fetched->isEmpty() || fetched->endsWith('\n'))
        return {};
    const QByteArray end = fetched->mid(fetched->lastIndexOf('\n') + 1);
    // Cut between CR and LF, the line is whole to Apache.
    if (end.endsWith('\r'))
        return {};
    if (recordSaysCut || !book.unreadable.isEmpty())
        return end;
    for (const KeptFile &k : keptFiles(dataFolder, book, true)) {
        const bool begins = k.bytes.size() > fetched->size() && k.bytes.startsWith(*fetched);
        if (k.state == KeptFile::State::Verified && begins)
            return end;
        if (k.state == KeptFile::State::Damaged && !k.bytes.isEmpty() && (begins || fetched->startsWith(k.bytes)))
            return end;
    }
    return {};
}
}

Comparison compare(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &fetched)
{
    const Comparison found = compareKept(dataFolder, record, fetched);
    if (found.kind == Fetched::Whole || (!found.unrecorded && (found.kind == Fetched::Cut || found.kind == Fetched::Gone)))
        return found;
    Comparison out = found;
    const Book book = readBook(dataFolder);
    const std::optional<Record> r = book.unreadable.isEmpty() ? recordOf(book, record) : std::nullopt;
    const bool recordSaysCut = found.kind == Fetched::Damaged && r
        && (r->ending == Record::Ending::Cut || r->ending == Record::Ending::Unseen);
    out.brokenEnd = brokenEnd(dataFolder, book, fetched, recordSaysCut);
    return out;
}

Comparison compareKept(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &fetched)
{
    Comparison found;
    found.standing.record = record;
    found.fetchedLength = fetched ? fetched->size() : -1;
    const Book book = readBook(dataFolder);
    const std::optional<Record> r = book.unreadable.isEmpty() ? recordOf(book, record) : std::nullopt;
    if (r) {
        // Written whole: nothing cut is there to put back.
        if (r->ending == Record::Ending::Written || r->ending == Record::Ending::Unchecked
            || r->ending == Record::Ending::Told)
            return found;
        found.standing = examine(dataFolder, *r);
    }
    // Told by the name the bookmark has now.
    found.standing.record.bookmark = record.bookmark;
    // A copy no record names, which the user is asked about.
    const auto asked = [&found, &fetched](const Unrecorded &c) {
        found.kind = fetched ? Fetched::Cut : Fetched::Gone;
        found.unrecorded = true;
        found.standing.record.copy = c.name;
        found.standing.record.copyLength = c.bytes.size();
        found.standing.record.copySha256 = sha256(c.bytes);
        found.standing.kept = Kept::Whole;
        found.standing.copy = c.bytes;
        return found;
    };
    const auto begins = [&fetched](const QByteArray &copy) {
        return !fetched || (fetched->size() < copy.size() && copy.startsWith(*fetched));
    };
    if (found.standing.kept != Kept::Whole) {
        // Without a copy its record keeps, the copies of that site are the
        // way back: the newest that the fetched file begins.
        for (const Unrecorded &c : unrecordedCopies(dataFolder, book, record)) {
            if (begins(c.bytes))
                return asked(c);
        }
        if (!book.unreadable.isEmpty()) {
            found.kind = Fetched::Unknown;
            found.unreadable = book.unreadable;
        } else if (found.standing.kept != Kept::None) {
            found.kind = Fetched::Damaged;
        }
        return found;
    }
    const QByteArray &kept = found.standing.copy;
    if (!fetched)
        found.kind = Fetched::Gone;
    else if (*fetched == kept)
        found.kind = Fetched::Whole;
    else if (fetched->size() < kept.size() && kept.startsWith(*fetched))
        found.kind = Fetched::Cut;
    else
        found.kind = Fetched::Other;
    if (found.kind == Fetched::Whole)
        return found;
    // A record restored from a backup may be older than a later cut: a copy
    // no record names that is newer (or the only one the fetched file
    // begins) is asked about, never passed over for the older one.
    const QDateTime keptAt = QFileInfo(copyPath(dataFolder, found.standing.record)).lastModified();
    for (const Unrecorded &c : unrecordedCopies(dataFolder, book, record)) {
        const bool newer = QFileInfo(dataFolder + QLatin1Char('/') + c.name).lastModified() > keptAt;
        if (begins(c.bytes) && (newer || found.kind == Fetched::Other))
            return asked(c);
    }
    return found;
}

QString accessText(const QString &dataFolder, const Comparison &found)
{
    const Record &record = found.standing.record;
    const QString bookmark = record.bookmark;
    const QString ended = endWords(record);
    const QString cause = cutCause(record);
    // The question asked tells it.
    if (found.unrecorded)
        return {};
    switch (found.kind) {
    case Fetched::Unrecorded:
    case Fetched::Whole:
        return {};
    case Fetched::Cut:
        break;
    case Fetched::Gone:
        return QStringLiteral("The htaccess file on '%1' is gone from the server: an upload that wrote directly over "
                              "it %2, and the server removed what it had written.%3 Until it is put back, the site "
                              "refuses none of the addresses it denied. The list shows the file that upload was "
                              "writing; Upload writes it to the site whole.")
            .arg(bookmark, ended, cause);
    case Fetched::Other:
        // Never overwritten unasked: the list is what the server holds.
        return QStringLiteral("An upload to '%1' that wrote directly over the htaccess file %2, and the file on the "
                              "server is neither the file that upload was writing nor its beginning: it may be the "
                              "file as it was before, or someone changed it since.%3 The list shows the file on the "
                              "server. The file that upload was writing is kept in %4; Upload Backup writes it to "
                              "the site.")
            .arg(bookmark, ended, cause, copyPath(dataFolder, record));
    case Fetched::Damaged:
        return QStringLiteral("An upload to '%1' that wrote directly over the htaccess file %2, so the file on the "
                              "server may be cut.%3 ")
                   .arg(bookmark, ended, cause)
            + damageText(dataFolder, found.standing) + wayLostText(found.fetchedLength);
    case Fetched::Unknown:
        return unreadableText(dataFolder, found.unreadable)
            + QStringLiteral(", so an upload to '%1' may have been cut without a word, and the htaccess file on the "
                             "server with it. %2")
                  .arg(bookmark, found.fetchedLength < 0
                                     ? QStringLiteral("No file of that site is kept in the data folder.")
                                     : QStringLiteral("No file kept in the data folder begins with the file on the "
                                                      "server."))
            + wayLostText(found.fetchedLength)
            + QStringLiteral(" Tarnwick moves that record file aside at its next start; until then nothing is "
                             "written directly over a site's file.");
    }
    return QStringLiteral("The htaccess file on '%1' was cut at %2 of %3 bytes by an upload that %4.%5%6 The list "
                          "shows the file that upload was writing; Upload writes it to the site whole.")
        .arg(bookmark, QString::number(found.fetchedLength), QString::number(found.standing.copy.size()), ended, cause,
             kVisitorsNow);
}

QString brokenEndText(const Comparison &found)
{
    if (found.brokenEnd.isEmpty())
        return {};
    const QString line = QString::fromUtf8(found.brokenEnd.left(200));
    return QStringLiteral("The htaccess file on '%1' ends in a line cut short by an upload that did not end: \"%2\". "
                          "The list leaves it out, and Upload does not write it back: Apache refuses the whole file "
                          "for such a line (every visitor gets an error), and reads an address cut short as a whole "
                          "range nobody chose. If it was a rule of its own, add it again whole.")
        .arg(found.standing.record.bookmark, line);
}

namespace {
// How old a kept file is, by its date: a copy left from long ago may be
// older than what the site's owner has uploaded since.
QString ageOf(const QString &path)
{
    const QDateTime made = QFileInfo(path).lastModified();
    if (!made.isValid())
        return {};
    const qint64 minutes = qMax<qint64>(0, made.secsTo(QDateTime::currentDateTime()) / 60);
    const QString ago = minutes >= 2 * 24 * 60 ? QStringLiteral("%1 days").arg(minutes / (24 * 60))
        : minutes >= 2 * 60                   ? QStringLiteral("%1 hours").arg(minutes / 60)
        : minutes == 1                        ? QStringLiteral("1 minute")
                                              : QStringLiteral("%1 minutes").arg(minutes);
    return QStringLiteral(" (kept %1, %2 ago)").arg(made.toString(QStringLiteral("yyyy-MM-dd HH:mm")), ago);
}
}

QString unrecordedQuestion(const QString &dataFolder, const Comparison &found)
{
    const QString copy = copyPath(dataFolder, found.standing.record);
    if (found.kind == Fetched::Gone)
        return QStringLiteral("The htaccess file on '%1' is not on the server, and %2%3 holds a file that an upload to "
                              "that site was writing directly over it (some servers delete a cut upload). List that "
                              "file, so that Upload puts it back?")
            .arg(found.standing.record.bookmark, copy, ageOf(copy));
    return QStringLiteral("The htaccess file on '%1' may be cut: it is the beginning of %2%3, a file that an upload to "
                          "that site was writing directly over it. List that file, so that Upload puts it back whole?")
        .arg(found.standing.record.bookmark, copy, ageOf(copy));
}

QString unrecordedExplanation(const Comparison &found)
{
    if (found.kind == Fetched::Gone)
        return QStringLiteral("Until it is put back, the site refuses none of the addresses it denied. Answer No only "
                              "if the site's file was removed on purpose: the kept file then stays as a backup, no "
                              "longer compared.");
    return QStringLiteral("The server holds %1 of its %2 bytes. If the site's file is cut, the web server may answer "
                          "every visitor with an error (where the cut broke a line), "
                          "or let in every address the rules after the cut refused until it is put back whole. "
                          "Answer No only if the site's file "
                          "is meant to end there (its last rules were removed on purpose): the kept file then stays "
                          "as a backup, no longer compared.")
        .arg(found.fetchedLength)
        .arg(found.standing.copy.size());
}

namespace {
// The copy is kept just before its put begins, and the put writes the
// server's file after it: a long put, and clocks that differ, stay within.
constexpr qint64 kWrittenSinceSeconds = 10 * 60;
}

bool olderThanTheSite(const QString &dataFolder, const Comparison &found, const QDateTime &serverWritten)
{
    if (found.kind != Fetched::Cut || found.unrecorded || !serverWritten.isValid())
        return false;
    const QDateTime kept = keptAt(dataFolder, found.standing.record);
    return kept.isValid() && kept.secsTo(serverWritten) > kWrittenSinceSeconds;
}

QString olderCopyExplanation(const Comparison &found, const QDateTime &serverWritten)
{
    return QStringLiteral("The server lists its file as written %1, after that file was kept: someone may have "
                          "uploaded a shorter file since. ")
               .arg(serverWritten.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        + unrecordedExplanation(found);
}

QString keepAsBackup(const QString &dataFolder, const Comparison &found, QString *error)
{
    return toBackup(dataFolder, copyPath(dataFolder, found.standing.record), found.standing.record,
                    found.standing.copy, error);
}

}
