// What the start tells of the records and kept copies an earlier run left.
#include "core/pending_writes.h"
#include "core/pending_writes_shared.h"
#include "platform/prompter.h"

namespace tarnwick::pending_writes {

namespace {
// Where the run saw the put cut, after the file's name: how many bytes
// went (where the client counted them) and what cut it.
QString cutLine(const Record &r)
{
    QString text;
    // With a cut position the text reads ", cut at N of M bytes." when the copy length is known
    // (cutAt 512 and copyLength 2048 give ", cut at 512 of 2048 bytes.") and ", cut at N bytes."
    // otherwise. With no position but an endedBy text it is only the period, and with neither it
    // is empty. cutCause's text follows in every case.
    if (r.cutAt >= 0)
        text = r.copyLength >= 0
            ? QStringLiteral(", cut at %1 of %2 bytes.").arg(QString::number(r.cutAt), QString::number(r.copyLength))
            : QStringLiteral(", cut at %1 bytes.").arg(QString::number(r.cutAt));
    else if (!r.endedBy.isEmpty())
        text = QStringLiteral(".");
    return text + cutCause(r);
}

// One group of records that ended alike: how, then each named (five at
// most) with what its run saw.
QString groupText(const QList<Record> &group, const QString &one, const QString &several)
{
    // The opening line is chosen by the group's size. The loop names at most kNamedRecords records
    // and counts the rest at the end.
    QString text = group.size() == 1 ? one : several;
    for (qsizetype i = 0; i < group.size() && i < kNamedRecords; ++i) {
        const Record &r = group[i];
        text += QStringLiteral("\n'%1' (%2): ").arg(r.bookmark, r.host);
        // What the window would have said names the file itself.
        const bool saysAll = (r.ending == Record::Ending::Unchecked || r.ending == Record::Ending::Told)
            && r.endedBy.contains(r.target);
        // When endedBy already contains the target's name, its sentence stands in for the bare
        // name, so the name is not said twice and endedBy is not added again below.
        text += saysAll ? sentence(r.endedBy) : r.target;
        // Only a Cut record gets the cut line and only a Written one the fixed confirmation. Any
        // other record adds its endedBy sentence, unless that sentence already stood in for the
        // name.
        if (r.ending == Record::Ending::Cut)
            text += cutLine(r);
        else if (r.ending == Record::Ending::Written)
            text += QStringLiteral(". The server confirmed it whole, and Tarnwick ended before it could list what the "
                                   "server left of it and set it right.");
        else if (!saysAll && !r.endedBy.isEmpty())
            text += QStringLiteral(". ") + sentence(r.endedBy);
        // The earlier listing is told only for Written and Unchecked records whose before-state is
        // known. The mode prints in octal (420 prints as 644). Owner and group follow only when an
        // owner was listed.
        if ((r.ending == Record::Ending::Written || r.ending == Record::Ending::Unchecked) && r.before.known())
            text += QStringLiteral(" Before the upload it was listed as %1%2.")
                        .arg(QString::number(r.before.mode, 8),
                             r.before.owner.isEmpty() ? QString()
                                                      : QStringLiteral(", owner %1, group %2")
                                                            .arg(r.before.owner, r.before.group));
    }
    // Records past kNamedRecords are only counted: seven records with a limit of five end in "and
    // 2 more.".
    if (group.size() > kNamedRecords)
        text += QStringLiteral("\nand %1 more.").arg(group.size() - kNamedRecords);
    return text;
}

QString recordsText(const QList<Standing> &standings)
{
    // No standings give no text, so the caller adds nothing for them.
    if (standings.isEmpty())
        return {};
    // one counts standings, not groups: it picks the singular wording of the closing sentences.
    const bool one = standings.size() == 1;
    // A put its run saw cut is told apart from one no run saw end.
    QList<Record> unseen;
    QList<Record> cut;
    for (const Standing &s : standings)
        (s.record.ending == Record::Ending::Cut ? cut : unseen).append(s.record);
    QStringList groups;
    if (!unseen.isEmpty())
        groups << groupText(
            unseen, QStringLiteral("An upload that wrote directly over the file on the server was not seen to its end:\n"),
            QStringLiteral("Uploads that wrote directly over files on these servers were not seen to their end:\n"));
    if (!cut.isEmpty())
        groups << groupText(
            cut, QStringLiteral("An upload that wrote directly over the file on the server was cut before its end:\n"),
            QStringLiteral("Uploads that wrote directly over files on these servers were cut before their end:\n"));
    QString text = groups.join(QStringLiteral("\n\n"));
    // Access then Upload puts back only an access file whose copy stands.
    bool accessFiles = false;
    bool keptFiles = false;
    bool otherFiles = false;
    // accessFiles and otherFiles record whether any standing is, or is not, for an access file.
    // Both can be true, and that picks the "other files" wording at the end.
    for (const Standing &s : standings) {
        (s.record.isAccessFile() ? accessFiles : otherFiles) = true;
        // A deleted bookmark's copy is told with Upload Backup instead.
        keptFiles = keptFiles || (s.record.isAccessFile() && s.kept == Kept::Whole && !bookmarkGone(s.record));
    }
    // Only a put seen cut is told as a cut for sure.
    const QString cutWord = unseen.isEmpty() ? QStringLiteral("is cut") : QStringLiteral("may be cut");
    // With no access file, only possible incompleteness is told. Otherwise the sentence says "is
    // cut" or "are cut" only when every standing was seen cut, and "may be cut" as soon as one was
    // not.
    if (!accessFiles)
        text += one ? QStringLiteral("\n\nThe site's file may be incomplete.")
                    : QStringLiteral("\n\nThe sites' files may be incomplete.");
    else if (one)
        text += QStringLiteral("\n\nThe site's file %1: until it is put back whole, the web server may answer every "
                               "visitor with an error (where the cut broke a line), "
                               "or let in every address the rules after the cut refused.")
                    .arg(cutWord);
    else
        text += QStringLiteral("\n\nThe sites' files %1: until each is put back whole, its web server may answer "
                               "every visitor with an error (where the cut broke a line), "
                               "or let in every address the rules after the cut refused.")
                    .arg(unseen.isEmpty() ? QStringLiteral("are cut") : QStringLiteral("may be cut"));
    // The Access-then-Upload advice is added only when some access file's kept copy is whole and
    // its bookmark still exists.
    if (keptFiles)
        text += one ? QStringLiteral(" To put it back whole, choose that bookmark, Access it, then Upload.")
                    : QStringLiteral(" To put an htaccess file back whole, choose its bookmark, Access it, then "
                                     "Upload.");
    // Non-access files get the Upload File advice: "that file" for a single standing, "the other
    // files" when access files were told too, "them" otherwise.
    if (otherFiles)
        text += one            ? QStringLiteral(" Please upload that file again with Upload File.")
            : accessFiles ? QStringLiteral(" Please upload the other files again with Upload File.")
                               : QStringLiteral(" Please upload them again with Upload File.");
    return text;
}

// Puts seen whole whose check of what the server left was not made, or
// did not see the file as the web server could read it before.
QString uncheckedText(const QList<Record> &records)
{
    // No records give no text.
    if (records.isEmpty())
        return {};
    const bool one = records.size() == 1;
    // Reuses groupText, which for Written and Unchecked records adds how the file was listed
    // before the upload. Permission advice worded by count follows.
    return groupText(records,
                     QStringLiteral("An upload wrote the file on the server whole, but what the server left of it was "
                                    "not seen to be what the web server could read before:\n"),
                     QStringLiteral("Uploads wrote these files on their servers whole, but what the servers left of "
                                    "them was not seen to be what the web server could read before:\n"))
        + (one ? QStringLiteral("\n\nThe web server may not be able to read it. Please check its permissions with the "
                                "host's file manager (the web server must be able to read it, and nobody but its owner "
                                "should be able to write it), and that the site still opens.")
               : QStringLiteral("\n\nThe web server may not be able to read them. Please check each file's permissions "
                                "with the host's file manager (the web server must be able to read it, and nobody but "
                                "its owner should be able to write it), and that each site still opens."));
}
}

namespace {
// Records whose bookmark was deleted: Access cannot reach them, Upload
// Backup of the copy still can.
QString goneBookmarksText(const QString &dataFolder, const QList<Standing> &standings)
{
    // Only records whose bookmark is gone give a line, in standings order. A line ends with the
    // Upload Backup hint only when its kept copy is whole. With no such records the text is empty.
    QStringList lines;
    for (const Standing &s : standings) {
        if (!bookmarkGone(s.record))
            continue;
        QString line = QStringLiteral("'%1' (%2): that bookmark was deleted, and no bookmark names that file now, so "
                                      "Access cannot find this record.")
                           .arg(s.record.bookmark, s.record.host);
        if (s.kept == Kept::Whole)
            line += QStringLiteral(" Upload Backup htaccess of %1, with a bookmark of that site chosen, writes the "
                                   "file that upload was writing to the site whole.")
                        .arg(copyPath(dataFolder, s.record));
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// The kept copies no record names: each verified one until its site's
// file is seen whole, and each that is no way back. Many are told in short.
QString unrecordedCopiesText(const QString &dataFolder, const Book &book)
{
    // The copy path of every record: those copies are told with their records, so they are skipped
    // below.
    QStringList named;
    for (const Record &r : book.records)
        named << copyPath(dataFolder, r);
    // Whether a copy is tied to no bookmark is known only where the
    // bookmarks are.
    const bool bookmarksKnown = bookmarks().has_value();
    // keptFiles fills unchecked through the pointer; notReadText words it after the loop.
    qsizetype unchecked = 0;
    QStringList unsettled;
    QStringList untied;
    QStringList unverified;
    QStringList unusable;
    for (const KeptFile &k : keptFiles(dataFolder, book, false, &unchecked)) {
        if (named.contains(k.path))
            continue;
        const QString dated = datedLine(k.path);
        // A verified copy whose site is known is named with its bookmark. A verified copy with no
        // site goes to untied only when the bookmarks could be read; otherwise it goes to
        // unsettled as a dated line. Unverified copies keep any site prefix, and all others are
        // unusable.
        if (k.state == KeptFile::State::Verified && k.site)
            unsettled << QStringLiteral("'%1' (%2): %3").arg(k.site->bookmark, k.site->host, dated);
        else if (k.state == KeptFile::State::Verified)
            (bookmarksKnown ? untied : unsettled) << dated;
        else if (k.state == KeptFile::State::Unverified)
            unverified << (k.site ? QStringLiteral("'%1' (%2): ").arg(k.site->bookmark, k.site->host) : QString())
                    + unverifiedLine(k);
        else
            unusable << unusableLine(k);
    }
    QStringList parts;
    // Each non-empty list becomes one paragraph. Its opening sentence is singular or plural by the
    // list's size, the lines follow, and then what to do.
    if (!unsettled.isEmpty())
        parts << (unsettled.size() == 1
                      ? QStringLiteral("A file an upload was writing directly over a site's htaccess file is kept, "
                                       "and that site's file has not been seen whole since:\n")
                      : QStringLiteral("Files uploads were writing directly over sites' htaccess files are kept, and "
                                       "those sites' files have not been seen whole since:\n"))
                + unsettled.join(QLatin1Char('\n'))
                + QStringLiteral("\nIf such an upload was cut, its site's file is cut, and the web server may answer "
                                 "every visitor with an error until it is put back whole. Choose that bookmark and "
                                 "Access it: where the file on the server is the beginning of the kept one and ends "
                                 "inside a line, Access lists the kept one; where it ends at a line end, Access asks "
                                 "first. Upload then puts it back whole.");
    if (!untied.isEmpty())
        parts << (untied.size() == 1
                      ? QStringLiteral("A file an upload was writing directly over a site's htaccess file is kept, "
                                       "and its name ties it to no bookmark held now (its bookmark was deleted, or "
                                       "changed since):\n")
                      : QStringLiteral("Files uploads were writing directly over sites' htaccess files are kept, and "
                                       "their names tie them to no bookmark held now (their bookmarks were deleted, "
                                       "or changed since):\n"))
                + untied.join(QLatin1Char('\n'))
                + QStringLiteral("\nNo Access finds such a file. If its upload was cut, its site's file is cut: choose "
                                 "a bookmark of that site, then Upload Backup htaccess of the file writes it to the "
                                 "site as it is.");
    // The remaining three kinds are worded by their own helpers. Empty texts are dropped so the
    // join adds no blank paragraphs.
    for (const QString &part : {notReadText(unchecked), unverifiedText(unverified), unusableText(unusable)}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral("\n\n"));
}
}

QString message(const QString &dataFolder, const QString &cleared)
{
    // Each record takes exactly one path. Written and Unchecked go to the unchecked list and Told
    // to the told list. Every other record is examined into a standing.
    const Book book = readBook(dataFolder);
    QList<Standing> standings;
    QList<Record> unchecked;
    QList<Record> told;
    QStringList damaged;
    bool lost = false;
    bool unreadable = false;
    qsizetype unnamed = 0;
    for (const Record &r : book.records) {
        if (r.ending == Record::Ending::Written || r.ending == Record::Ending::Unchecked) {
            unchecked.append(r);
            continue;
        }
        if (r.ending == Record::Ending::Told) {
            told.append(r);
            continue;
        }
        standings.append(examine(dataFolder, r));
        const Standing &s = standings.last();
        // Only kept copies that are missing, unlike or unreadable count as damage. An unreadable
        // one sets unreadable; the other two set lost.
        if (s.kept != Kept::Missing && s.kept != Kept::Unlike && s.kept != Kept::Unreadable)
            continue;
        (s.kept == Kept::Unreadable ? unreadable : lost) = true;
        // Damage lines are capped at kNamedRecords. The rest are counted and told as "and N more."
        // after the loop.
        if (damaged.size() < kNamedRecords)
            damaged << QStringLiteral("'%1' (%2): ").arg(r.bookmark, r.host) + damageText(dataFolder, s);
        else
            ++unnamed;
    }
    QString text = recordsText(standings);
    if (unnamed > 0)
        damaged << QStringLiteral("and %1 more.").arg(unnamed);
    if (!damaged.isEmpty()) {
        // The damage lines follow the records' text after a blank line. The lost and unreadable
        // sentences are added once each, whatever the number of lines.
        text += QStringLiteral("\n\n") + damaged.join(QLatin1Char('\n'));
        if (lost)
            text += QStringLiteral("\nWhere such an upload was cut, the end of the site's file is lost, and Access "
                                   "lists what the server holds. ")
                + kWayLeft;
        // A file that cannot be read may be whole: nothing is lost yet.
        if (unreadable)
            text += QStringLiteral("\nA kept file that cannot be read may still be whole: once it can be read again, "
                                   "Access compares it with the site's file.");
    }
    if (const QString said = goneBookmarksText(dataFolder, standings); !said.isEmpty())
        text += QStringLiteral("\n\n") + said;
    // Copies no record names: told until their site's file is seen whole.
    // Where the record file is unused, the kept files are named below.
    if (cleared.isEmpty() && book.unreadable.isEmpty()) {
        if (const QString said = unrecordedCopiesText(dataFolder, book); !said.isEmpty())
            text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + said;
    }
    if (const QString said = uncheckedText(unchecked); !said.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + said;
    if (!told.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n"))
            + groupText(told, QStringLiteral("An upload ended as Tarnwick ended, with this to tell:\n"),
                        QStringLiteral("Uploads ended as Tarnwick ended, with this to tell:\n"));
    // What clearName told already says why the record file is unused.
    const QString unused = !cleared.isEmpty() ? cleared + keptFilesText(dataFolder)
        : !book.unreadable.isEmpty()
        ? unreadableText(dataFolder, book.unreadable) + QStringLiteral(". Tarnwick moves it aside at its next start; "
                                                                       "until then nothing is written directly over a "
                                                                       "site's file.")
            + kRecordsUnused + keptFilesText(dataFolder)
        : QString();
    // unused is the cleared text when a record name was cleared, else the unreadable-book text
    // when the book could not be read, else empty. Both non-empty forms end with keptFilesText.
    if (!unused.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += unused;
    }
    return text;
}

void tell(const QString &dataFolder, const QString &cleared, const std::function<bool()> &seen)
{
    // An empty message shows no box and leaves the record file as it is.
    const QString text = message(dataFolder, cleared);
    if (text.isEmpty())
        return;
    prompter().msgBox(text);
    // A quit signal that closed the message left it unread.
    if (seen && !seen())
        return;
    // What was left to tell is told once.
    Book book = readBook(dataFolder);
    // The book is read afresh after the box closes. Told records are dropped, and the file
    // rewritten, only when the book is readable and at least one was removed, so a later start
    // does not tell them again.
    if (book.unreadable.isEmpty()
        && book.records.removeIf([](const Record &r) { return r.ending == Record::Ending::Told; }) > 0)
        write(dataFolder, book.records);
}

}
