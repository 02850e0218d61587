// What Access finds of a fetched site file beside the records and kept
// copies in the data folder, and what it tells of it.
#include "core/cut_judgement.h"
#include "core/pending_writes.h"
#include "core/pending_writes_shared.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

namespace tarnwick::pending_writes {

// A missing optional means nothing was fetched, and fetchedLength is then -1. The book's record
// decides whether its kept copy is examined. The record's whole copy and every copy no record
// names are then offered to cut_judgement::choose, whose verified callback reads each one. With no
// choice, the kind comes from the record and the book. With a choice, it comes from the verdict,
// and a copy that is not the record's marks the result unrecorded.
Comparison compare(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &fetched)
{
    Comparison found;
    found.standing.record = record;
    found.fetchedLength = fetched ? fetched->size() : -1;
    found.fetchedLines = fetched ? cut_judgement::lineCount(*fetched) : 0;
    const Book book = readBook(dataFolder);
    // With any unreadable record the book is not used for lookup: r stays empty and no copy counts
    // as named.
    const std::optional<Record> r = book.unreadable.isEmpty() ? recordOf(book, record) : std::nullopt;
    // Written whole: nothing cut is there to put back.
    const bool written = r
        && (r->ending == Record::Ending::Written || r->ending == Record::Ending::Unchecked
            || r->ending == Record::Ending::Told);
    // Only an upload that did not end Written, Unchecked or Told has its copy examined; otherwise
    // standing keeps the record passed in.
    if (r && !written)
        found.standing = examine(dataFolder, *r);
    // Told by the name the bookmark has now.
    found.standing.record.bookmark = record.bookmark;
    // Only a recorded copy found whole is a candidate, and its bytes come from examine rather than
    // being read again.
    const bool recorded = found.standing.kept == Kept::Whole;
    // Strips the folder and its slash: folder "/d" with path "/d/x" leaves "x".
    const QString recordedName = copyPath(dataFolder, found.standing.record).mid(dataFolder.size() + 1);

    // The record's copy and every copy no record names are judged alike,
    // the newest by the date in its name first.
    QStringList named;
    if (book.unreadable.isEmpty()) {
        for (const Record &each : book.records)
            named << copyPath(dataFolder, each);
    }
    QList<cut_judgement::Copy> copies;
    if (recorded)
        copies.append({recordedName, cut_judgement::datedBy(recordedName), true});
    // Copies that some record names are skipped, so only the record in hand may offer its copy.
    for (const QString &path : copiesIn(dataFolder)) {
        if (!named.contains(path))
            copies.append({path.mid(dataFolder.size() + 1), cut_judgement::datedBy(path.mid(dataFolder.size() + 1))});
    }
    // A kept file that begins the fetched one says it is cut, verified or
    // not (a damaged one may be cut itself: either may begin the other).
    bool knownCut = false;
    QHash<QString, QString> shas;
    std::optional<Unrecorded> unverified;
    // Returns bytes only for a copy that may stand for the server's file. It also sets knownCut
    // when a kept copy shows the fetched file to be short. It remembers the first legacy copy as
    // unverified.
    const auto verified = [&](const cut_judgement::Copy &c) -> std::optional<QByteArray> {
        if (recorded && c.name == recordedName)
            return found.standing.copy;
        const QString path = dataFolder + QLatin1Char('/') + c.name;
        CopyRead read = readAgainst(path, fetched);
        if (!read.agrees)
            return std::nullopt;
        // longer holds when the copy runs past the fetched file, or when nothing was fetched.
        const bool longer = !fetched || read.bytes.size() > fetched->size();
        if (fetched && longer)
            knownCut = true;
        // A copy exactly as long as the fetched file tells nothing and is neither hashed nor
        // returned.
        if (!longer && (!fetched || read.bytes.size() == fetched->size()))
            return std::nullopt;
        // Only a copy that can matter is hashed, once.
        const QString sha = sha256(read.bytes);
        const QString content = contentHashIn(c.name);
        // The name may hold only a prefix of the hex digest, hence startsWith. A name without a
        // hash is never whole.
        const bool whole = !content.isEmpty() && sha.startsWith(content);
        if (!longer) {
            // A shorter copy that fails its own hash is taken as cut, and the fetched file as cut
            // with it. A shorter whole copy changes nothing.
            knownCut = knownCut || !whole;
            return std::nullopt;
        }
        // After a whole upload nothing is put back, yet knownCut has already been set above.
        if (written)
            return std::nullopt;
        // The hash is stored so that a chosen unrecorded copy can carry it as its record's sha256.
        if (whole && isCopyBySha(c.name, record, sha)) {
            shas.insert(c.name, sha);
            return std::move(read.bytes);
        }
        // An older run's copy holds no hash: never called whole.
        if (content.isEmpty() && !unverified && isLegacyCopyOf(c.name, record))
            unverified = Unrecorded{c.name, std::move(read.bytes)};
        return std::nullopt;
    };
    const cut_judgement::Choice choice = cut_judgement::choose(fetched, copies, verified);
    if (choice.index < 0) {
        // Order matters. A whole recorded copy that was not chosen makes the server's file Other
        // before any legacy copy, unreadable book or damaged copy is considered.
        if (recorded) {
            found.kind = Fetched::Other;
        } else if (unverified && !written) {
            // The legacy copy stands in with no hash, and the question is always asked. A missing
            // fetch reads as Gone, and this return skips the broken-end check.
            found.kind = fetched ? Fetched::Cut : Fetched::Gone;
            found.unrecorded = true;
            found.unverified = true;
            found.asked = true;
            found.standing.record.copy = unverified->name;
            found.standing.record.copyLength = unverified->bytes.size();
            found.standing.record.copySha256.clear();
            found.standing.kept = Kept::Whole;
            found.standing.copy = unverified->bytes;
            return found;
        } else if (!book.unreadable.isEmpty()) {
            found.kind = Fetched::Unknown;
            found.unreadable = book.unreadable;
        } else if (found.standing.kept != Kept::None) {
            found.kind = Fetched::Damaged;
        }
        // A damaged copy whose record ended Cut or Unseen still points to a cut on the server.
        const bool recordSaysCut = found.kind == Fetched::Damaged && r
            && (r->ending == Record::Ending::Cut || r->ending == Record::Ending::Unseen);
        // The broken last line is taken only when something suggests a cut: a longer or failing
        // copy, the record, or an unreadable book.
        if (fetched && (knownCut || recordSaysCut || !book.unreadable.isEmpty()))
            found.brokenEnd = cut_judgement::brokenEnd(*fetched);
        return found;
    }
    const cut_judgement::Copy &chosen = copies[choice.index];
    // A chosen copy other than the record's is described as a record would describe it. shas.value
    // gives an empty hash for a copy that was never hashed.
    if (!recorded || chosen.name != recordedName) {
        found.unrecorded = true;
        found.standing.record.copy = chosen.name;
        found.standing.record.copyLength = choice.bytes.size();
        found.standing.record.copySha256 = shas.value(chosen.name);
        found.standing.kept = Kept::Whole;
        found.standing.copy = choice.bytes;
    }
    switch (choice.verdict) {
    case cut_judgement::Verdict::Same:
        found.kind = Fetched::Whole;
        break;
    case cut_judgement::Verdict::Cut:
        found.kind = Fetched::Cut;
        break;
    case cut_judgement::Verdict::CutOrShorter:
        // Only the user knows whether its last lines were removed on purpose.
        found.kind = Fetched::Cut;
        found.asked = true;
        break;
    case cut_judgement::Verdict::Other:
        // Nothing fetched: some servers delete a cut upload.
        found.kind = Fetched::Gone;
        // Gone asks only when no record names the copy.
        found.asked = found.unrecorded;
        break;
    }
    return found;
}

namespace {
// When a kept file was kept, by the date its name holds: a copy left from
// long ago may be older than what the site's owner has uploaded since.
QString ageOf(const QString &path)
{
    // A name without a readable date gives an empty string, so the messages leave the age out.
    const QDateTime made = cut_judgement::datedBy(QFileInfo(path).fileName());
    if (!made.isValid())
        return {};
    // Minutes are clamped at zero for a name dated ahead of the clock. For example, 3,000 minutes
    // gives "2 days" (days from 2,880), 150 gives "2 hours" (hours from 120), 1 gives "1 minute",
    // and 90 gives "90 minutes".
    const qint64 minutes = qMax<qint64>(0, made.secsTo(Clock::now()) / 60);
    const QString ago = minutes >= 2 * 24 * 60 ? QStringLiteral("%1 days").arg(minutes / (24 * 60))
        : minutes >= 2 * 60                   ? QStringLiteral("%1 hours").arg(minutes / 60)
        : minutes == 1                        ? QStringLiteral("1 minute")
                                              : QStringLiteral("%1 minutes").arg(minutes);
    return QStringLiteral(" (kept %1, %2 ago)").arg(made.toString(QStringLiteral("yyyy-MM-dd HH:mm")), ago);
}

QString linesText(qsizetype lines)
{
    // Singular only for exactly 1, so 0 reads "0 lines".
    return lines == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(lines);
}
}

// Empty when a question is asked instead, or when the file is Whole or Unrecorded. Cut breaks out
// of the switch to the two texts at the end, which differ by whether the copy came from a record.
QString accessText(const QString &dataFolder, const Comparison &found)
{
    const Record &record = found.standing.record;
    const QString bookmark = record.bookmark;
    const QString ended = endWords(record);
    const QString cause = cutCause(record);
    // The question asked tells it.
    if (found.asked)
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
    // Damaged appends the state of the kept copy, and tells wayLostText whether that copy was
    // unreadable.
    case Fetched::Damaged:
        return QStringLiteral("An upload to '%1' that wrote directly over the htaccess file %2, so the file on the "
                              "server may be cut.%3 ")
                   .arg(bookmark, ended, cause)
            + damageText(dataFolder, found.standing)
            + wayLostText(found.fetchedLength, found.standing.kept == Kept::Unreadable);
    // A negative fetchedLength means nothing was fetched, which picks the first wording.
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
    // An unrecorded copy is named by its path and age, since no record tells how its upload ended.
    if (found.unrecorded)
        return QStringLiteral("The htaccess file on '%1' is cut: it ends inside a line, and it is the beginning of %2%3, "
                              "a file that an upload to that site was writing directly over it (the server holds %4 "
                              "of its %5 bytes).%6 The list shows that file; Upload writes it to the site whole.")
            .arg(bookmark, copyPath(dataFolder, record), ageOf(copyPath(dataFolder, record)),
                 QString::number(found.fetchedLength), QString::number(found.standing.copy.size()), kVisitorsNow);
    // Gives where the server's file stops against the kept copy's size, with how the upload ended
    // and why.
    return QStringLiteral("The htaccess file on '%1' was cut at %2 of %3 bytes by an upload that %4.%5%6 The list "
                          "shows the file that upload was writing; Upload writes it to the site whole.")
        .arg(bookmark, QString::number(found.fetchedLength), QString::number(found.standing.copy.size()), ended, cause,
             kVisitorsNow);
}

QString brokenEndText(const Comparison &found)
{
    if (found.brokenEnd.isEmpty())
        return {};
    // At most 200 bytes of the broken line are quoted, so a long tail stays short in the message.
    const QString line = QString::fromUtf8(found.brokenEnd.left(200));
    return QStringLiteral("The htaccess file on '%1' ends in a line cut short by an upload that did not end: \"%2\". "
                          "The list leaves it out, and Upload does not write it back: Apache refuses the whole file "
                          "for such a line (every visitor gets an error), and reads an address cut short as a whole "
                          "range nobody chose. If it was a rule of its own, add it again whole.")
        .arg(found.standing.record.bookmark, line);
}

// Three wordings. An unverified legacy copy is described as gone or possibly cut, and gets its own
// broken end. A Gone file comes next. Otherwise the text compares the bytes and lines of both
// files, because a fetch ending at a line end may be a cut or a shorter file.
QString unrecordedQuestion(const QString &dataFolder, const Comparison &found)
{
    const QString copy = copyPath(dataFolder, found.standing.record);
    const QString bookmark = found.standing.record.bookmark;
    if (found.unverified) {
        // Looked for in the kept copy itself, since an unverified copy may be cut too.
        const QByteArray broken = cut_judgement::brokenEnd(found.standing.copy);
        return QStringLiteral("The htaccess file on '%1' %2 %3, a file that an earlier version of Tarnwick kept while "
                              "an upload wrote directly over that site's file. Its name holds no hash and no record "
                              "describes it, so it cannot be verified: it may itself be cut or changed. It holds %4.%5 "
                              "List that file, so that Upload writes it to the site?")
            .arg(bookmark,
                 found.kind == Fetched::Gone ? QStringLiteral("is not on the server; the data folder holds")
                                             : QStringLiteral("may be cut: it is the beginning of"),
                 copy, holdsText(found.standing.copy),
                 broken.isEmpty()
                     ? QString()
                     : QStringLiteral(" Its last line has no line end, so it is a cut's broken end: the list leaves "
                                      "\"%1\" out.")
                           .arg(QString::fromUtf8(broken.left(200))));
    }
    if (found.kind == Fetched::Gone)
        return QStringLiteral("The htaccess file on '%1' is not on the server, and %2%3 holds a file that an upload to "
                              "that site was writing directly over it (some servers delete a cut upload). List that "
                              "file, so that Upload puts it back?")
            .arg(bookmark, copy, ageOf(copy));
    return QStringLiteral("The htaccess file on '%1' may be cut: it is the beginning of %2%3, a file that an upload to "
                          "that site was writing directly over it. It ends at a line end, so it may be the cut, or a "
                          "whole shorter file written since: the server's file holds %4 bytes in %5, the kept file %6 "
                          "bytes in %7. List the kept file, so that Upload puts it back whole?")
        .arg(bookmark, copy, ageOf(copy), QString::number(found.fetchedLength), linesText(found.fetchedLines),
             QString::number(found.standing.copy.size()), linesText(cut_judgement::lineCount(found.standing.copy)));
}

QString unrecordedExplanation(const Comparison &found)
{
    // Gone is checked before unverified here, the reverse of unrecordedQuestion. An unverified
    // copy of a gone file therefore gets the Gone explanation.
    if (found.kind == Fetched::Gone)
        return QStringLiteral("Until it is put back, the site refuses none of the addresses it denied. Answer No only "
                              "if the site's file was removed on purpose: the kept file then stays as a backup, no "
                              "longer compared.");
    if (found.unverified)
        return QStringLiteral("Answer Yes only if you know that file to be the one the site should hold. Answer No to "
                              "keep the file on the server: the kept file then stays as a backup, no longer "
                              "compared.");
    return QStringLiteral("If the site's file is cut, it lost the rules after the cut, and the web server lets in "
                          "every address they refused until it is put back whole. Answer No if the site's file is "
                          "meant to end there (its last rules were removed on purpose): the kept file then stays as a "
                          "backup, no longer compared.");
}

QString keepAsBackup(const QString &dataFolder, const Comparison &found, QString *error)
{
    // The copy's path, record and bytes all come from standing, and error is passed straight
    // through to toBackup.
    return toBackup(dataFolder, copyPath(dataFolder, found.standing.record), found.standing.record,
                    found.standing.copy, error);
}

}
