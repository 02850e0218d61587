// The words the start's message and Access's findings share for a put
// over a site's file: what cut it, what is lost, what remains.
#include "core/pending_writes.h"
#include "core/pending_writes_shared.h"

#include <QFileInfo>

namespace tarnwick::pending_writes {

// Lines are counted as a person counts them: a last line without its end counts. Example: "a\nbc"
// gives "4 bytes, 2 lines, the last \"bc\", cut short". A final LF is dropped before the last line
// is taken, so "a\nb\n" names "b", not an empty line.
QString holdsText(const QByteArray &bytes)
{
    // An empty file is told as nothing, so its zero lines and missing last line need no wording.
    if (bytes.isEmpty())
        return QStringLiteral("0 bytes: nothing");
    const qsizetype lines = bytes.count('\n') + (bytes.endsWith('\n') ? 0 : 1);
    const QByteArray body = bytes.endsWith('\n') ? bytes.chopped(1) : bytes;
    // Only the first 80 bytes of the last line are shown.
    const QString last = QString::fromUtf8(body.mid(body.lastIndexOf('\n') + 1).left(80));
    return QStringLiteral("%1 bytes, %2, the last \"%3\"%4")
        .arg(bytes.size())
        .arg(lines == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(lines))
        .arg(last, bytes.endsWith('\n') ? QString() : QStringLiteral(", cut short"));
}

QString unusableLine(const KeptFile &k)
{
    // Any state other than Unreadable is told as damaged, with its reason and what it holds.
    if (k.state == KeptFile::State::Unreadable)
        return datedLine(k.path) + QStringLiteral(": it cannot be read: %1.").arg(k.why);
    return datedLine(k.path) + QStringLiteral(": damaged, %1 (it holds %2).").arg(k.why, k.holds);
}

QString unverifiedLine(const KeptFile &k)
{
    return datedLine(k.path) + QStringLiteral(": it holds %1.").arg(k.holds);
}

QString unverifiedText(const QStringList &lines)
{
    // Here and in notReadText and unusableText, an empty result means nothing to tell, which
    // keptFilesText skips.
    if (lines.isEmpty())
        return {};
    return QStringLiteral("These kept files were kept by an earlier version of Tarnwick, with no hash in their names "
                          "and no record of them, so they cannot be verified: Access offers one only as such, and "
                          "leaves out a last line with no line end; Upload Backup asks before it writes one. Nothing "
                          "is deleted for them:\n")
        + lines.join(QLatin1Char('\n'));
}

QString notReadText(qsizetype unchecked)
{
    // Zero or less tells nothing; one file gets its own wording, so the text never says "1 more
    // kept files".
    if (unchecked <= 0)
        return {};
    return unchecked == 1
        ? QStringLiteral("1 more kept file, older by the date in its name, is not read now: Access reads it where it "
                         "may be its site's way back, and Upload Backup checks it before it writes it.")
        : QStringLiteral("%1 more kept files, older by the dates in their names, are not read now: Access reads those "
                         "that may be its site's way back, and Upload Backup checks one before it writes it.")
              .arg(unchecked);
}

QString unusableText(const QStringList &lines)
{
    if (lines.isEmpty())
        return {};
    return QStringLiteral("These kept files are no way back: Access never lists them, and Upload Backup must not "
                          "write them to a site (a damaged one may end in a rule cut short, which takes the site "
                          "down). Nothing is deleted for them:\n")
        + lines.join(QLatin1Char('\n'));
}

// What is wrong with a damaged record's copy.
QString damageText(const QString &dataFolder, const Standing &s)
{
    // The copy's Kept state picks the text: missing first, then unreadable, and any other state is
    // told as damaged.
    const QString copy = copyPath(dataFolder, s.record);
    if (s.kept == Kept::Missing) {
        // removedLink gives a value only where a link stood at the copy's path and was removed. An
        // empty target means it led to nothing; otherwise the text names the file it led to as
        // possibly the whole edit.
        if (const std::optional<QString> link = removedLink(copy))
            return link->isEmpty()
                ? QStringLiteral("A symbolic link stood where the file that upload was writing is kept (%1), "
                                 "leading to nothing that exists; Tarnwick never follows one, so it was removed, and "
                                 "the file itself is not there.")
                      .arg(copy)
                : QStringLiteral("A symbolic link stood where the file that upload was writing is kept (%1), "
                                 "leading to %2; Tarnwick never follows one, so it was removed, and the file itself "
                                 "is not there. The file it led to may be the file that upload was writing, whole: "
                                 "if you know it to be, choose this bookmark, then Upload Backup htaccess of %2 "
                                 "writes it to the site as it is.")
                      .arg(copy, *link);
        // Missing with no link removed: only the path is told.
        return QStringLiteral("The file that upload was writing is missing from the data folder: %1.").arg(copy);
    }
    if (s.kept == Kept::Unreadable)
        return QStringLiteral("The file kept for that upload, %1, cannot be read: %2. Until then it is no way back; "
                              "nothing is deleted for it.")
            .arg(copy, s.why);
    QString text = QStringLiteral("The file kept for that upload, %1, is damaged: it is not the file it was writing")
                       .arg(copy);
    // The expected size and hash are told only where the record holds a hash.
    if (!s.record.copySha256.isEmpty())
        text += QStringLiteral(" (%1 bytes, SHA-256 %2)").arg(s.record.copyLength).arg(s.record.copySha256);
    // An emptied copy holds 0 bytes, which is told too.
    if (QFileInfo(copy).isFile() && !QFileInfo(copy).isSymLink())
        text += QStringLiteral("; it holds %1").arg(holdsText(s.copy));
    return text + QStringLiteral(". It is no way back: never write it to the site with Upload Backup. It is left as "
                                 "it is.");
}

// What is left where no kept file holds the site's file whole.
const QString kWayLeft = QStringLiteral(
    "What remains: Upload Backup of an earlier backup of the site's file, or the addresses Tarnwick's IP profiles "
    "still hold, added to the list again.");

// Access found no kept file of that site's file: the list is what the
// server holds, `length` bytes (-1: nothing).
QString wayLostText(qint64 length, bool copyUnreadable)
{
    // A copy that cannot be read may be whole: given back, it is the way.
    if (copyUnreadable)
        return length < 0 ? QStringLiteral(" The server holds no such file now. Once the kept file can be read "
                                           "again, Access lists it.")
                          : QStringLiteral(" The server holds %1 bytes of it, which the list shows. Once the kept "
                                           "file can be read again, Access compares it with the file on the server.")
                                .arg(length);
    // A negative length means the server holds no such file; otherwise it is the size of what the
    // server holds, shown in the list.
    if (length < 0)
        return QStringLiteral(" The server holds no such file now, and no whole copy of it is kept. ") + kWayLeft;
    return QStringLiteral(" The server holds %1 bytes of it, which the list shows; if that upload was cut, the end "
                          "of the file is lost, and no whole copy of it is kept. ")
               .arg(length)
        + kWayLeft;
}

// Begins with a space, as wayLostText's texts do, so it continues the sentence before it.
const QString kVisitorsNow =
    QStringLiteral(" Until it is put back whole, the web server may answer every visitor with an error (where the "
                   "cut broke a line), "
                   "or let in every address the rules after the cut refused.");

QString unreadableText(const QString &dataFolder, const QString &reason)
{
    // path(dataFolder) names the record file itself; the text ends without a full stop.
    return QStringLiteral("The record of uploads that wrote directly over a site's file cannot be read (%1: %2)")
        .arg(path(dataFolder), reason);
}

// A record file not used: what that may hide, and the way back.
const QString kRecordsUnused = QStringLiteral(
    " Records it may hold are not used, so an upload may have been cut without a word: a site's htaccess file is then "
    "cut, and until it is put back whole, the web server may answer every visitor with an error (where the cut "
    "broke a line), "
    "or let in every address the rules after the cut refused. Access each site: "
    "where the file on the server is the beginning of a file kept in the data folder, Access says so and lists that "
    "file, and Upload puts it back whole.");

// The text ends as a sentence does: a reply or a client's line may not.
QString sentence(const QString &text)
{
    // Example: "connection reset" becomes "connection reset."; "Done!" and an empty text are
    // returned as they are.
    if (text.isEmpty() || text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('!'))
        || text.endsWith(QLatin1Char('?')))
        return text;
    return text + QLatin1Char('.');
}

// How the put's run saw it end, in the words Access and the start use.
QString endWords(const Record &r)
{
    // Only Cut reads as cut; every other ending reads as not seen to its end.
    if (r.ending == Record::Ending::Cut)
        return QStringLiteral("was cut before its end");
    return QStringLiteral("was not seen to its end");
}

// What cut it, told after the sentence that says so; empty where no run
// saw it.
QString cutCause(const Record &r)
{
    // The leading space lets it follow the sentence endWords begins, and sentence() gives it a
    // final full stop.
    if (r.ending != Record::Ending::Cut || r.endedBy.isEmpty())
        return {};
    return QLatin1Char(' ') + sentence(r.endedBy);
}

// Files such uploads were writing, for a start that cannot tell which
// record named them; empty where none is kept. Only those whose bytes match
// the hash in their name are a way back.
QString keptFilesText(const QString &dataFolder)
{
    // Passing &unchecked makes keptFiles read only the newest files when there are many, counting
    // the rest here for notReadText.
    qsizetype unchecked = 0;
    QStringList dated;
    QStringList unverified;
    QStringList unusable;
    for (const KeptFile &k : keptFiles(dataFolder, readBook(dataFolder), true, &unchecked)) {
        // Verified files are named by their dated line alone; the others also say what they hold
        // or why they are no way back.
        if (k.state == KeptFile::State::Verified)
            dated << datedLine(k.path);
        else if (k.state == KeptFile::State::Unverified)
            unverified << unverifiedLine(k);
        else
            unusable << unusableLine(k);
    }
    QString text;
    // Each part opens with two line breaks, so the text can be appended straight after a message's
    // last line. The order is verified files, the count not read, unverified files, then unusable
    // ones.
    if (!dated.isEmpty())
        text = QStringLiteral("\n\nFiles such uploads were writing, and backups of them, are kept in the data folder; "
                              "Upload Backup writes one to its site as it is:\n")
            + dated.join(QLatin1Char('\n'));
    for (const QString &part : {notReadText(unchecked), unverifiedText(unverified), unusableText(unusable)}) {
        if (!part.isEmpty())
            text += QStringLiteral("\n\n") + part;
    }
    return text;
}

}

namespace tarnwick::pending_writes {

QString writtenUncheckedText(const QString &dataFolder, const Record &record)
{
    const Book book = readBook(dataFolder);
    // A record book that cannot be read yields no record, so no text.
    const std::optional<Record> r = book.unreadable.isEmpty() ? recordOf(book, record) : std::nullopt;
    // Only a record whose ending is Written or Unchecked is told; no record, or any other ending,
    // gives an empty text.
    if (!r || (r->ending != Record::Ending::Written && r->ending != Record::Ending::Unchecked))
        return {};
    return QStringLiteral("An upload wrote %1 whole, but what the server left of it was not seen to be what the web "
                          "server could read before, so the web server may not be able to read it. Upload checks it "
                          "and sets its permissions back where the server allows; until then, please check its "
                          "permissions with the host's file manager, and that the site still opens.")
        .arg(r->target);
}

}
