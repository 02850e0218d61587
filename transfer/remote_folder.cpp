#include "transfer/remote_folder.h"

#include "core/site_file_limit.h"
#include "transfer/ftp_client.h"

#include <QFile>
#include <QRandomGenerator>

#include <QLocale>
#include <QRegularExpression>

namespace tarnwick::ftp {

namespace {

int modeOfText(QStringView bits)
{
    int mode = 0;
    for (int who = 0; who < 3; ++who) {
        const QStringView three = bits.mid(who * 3, 3);
        const int shift = (2 - who) * 3;
        if (three[0] == QLatin1Char('r'))
            mode |= 4 << shift;
        if (three[1] == QLatin1Char('w'))
            mode |= 2 << shift;
        const QChar x = three[2];
        if (x == QLatin1Char('x') || x == QLatin1Char('s') || x == QLatin1Char('t'))
            mode |= 1 << shift;
        // s/S: set-user/group-id; t/T: sticky.
        if (x == QLatin1Char('s') || x == QLatin1Char('S'))
            mode |= who == 0 ? 04000 : 02000;
        if (x == QLatin1Char('t') || x == QLatin1Char('T'))
            mode |= 01000;
    }
    return mode;
}

// Also read at exit (put_at_exit.h), when function-local statics made after
// the exit handler are already gone: these are made before main.
// Type and bits (an ACL or security-context mark may follow), links,
// owner and group (either may be missing), size, then the time as
// "Mon DD HH:MM", "Mon DD YYYY" or "YYYY-MM-DD HH:MM", and the name.
// The leftmost date wins, so a name that holds a date stays whole.
const QRegularExpression kListingForm(QStringLiteral(
    "^([-dlbcpsD])([-r][-w][-xsS][-r][-w][-xsS][-r][-w][-xtT])([.+@]?)\\s+(\\d+)\\s+(?:(.*?)\\s+)?(\\d+)\\s+"
    "(?:\\S+\\s+\\d{1,2}\\s+(?:\\d{1,2}:\\d{2}|\\d{4})|\\d{4}-\\d{2}-\\d{2}\\s+\\d{2}:\\d{2})\\s(.+)$"));
// A reply joined to a listing's last line: "...my notes.txt226 Transfer complete.".
const QRegularExpression kJoinedReply(QStringLiteral("(?<=\\S)([245]\\d\\d) "));
const QRegularExpression kPatternCharacters(QStringLiteral("[*?\\[\\]{}~\\\\]"));

}

std::optional<ListingEntry> parseListingLine(const QString &line)
{
    const QRegularExpressionMatch m = kListingForm.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    ListingEntry entry;
    entry.type = m.capturedView(1).at(0);
    entry.mode = modeOfText(m.capturedView(2));
    if (!m.capturedView(3).isEmpty())
        entry.marker = m.capturedView(3).at(0);
    entry.links = m.capturedView(4).toInt();
    // "owner group", or the owner alone; anything else names neither.
    const QList<QStringView> names = m.capturedView(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (names.size() <= 2) {
        entry.owner = names.value(0).toString();
        entry.group = names.value(1).toString();
    }
    entry.size = m.capturedView(6).toLongLong();
    entry.name = m.captured(7);
    if (entry.type == QLatin1Char('l')) {
        const qsizetype arrow = entry.name.indexOf(QLatin1String(" -> "));
        if (arrow >= 0)
            entry.name.truncate(arrow);
    }
    return entry;
}

bool ListingEntry::sameAccess(const ListingEntry &other) const
{
    return !owner.isEmpty() && !group.isEmpty() && type == other.type && mode == other.mode && owner == other.owner
        && group == other.group;
}

bool isShownName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String("ftp");
}

bool ListingEntry::ownersShown() const
{
    return isShownName(owner) && isShownName(group);
}

QString ListingEntry::renameRisk() const
{
    if (type != QLatin1Char('-'))
        return QStringLiteral("the folder's listing does not show its permissions.");
    if (links != 1)
        return QStringLiteral("the site's file is listed with %1 names (hard links), which a rename would part.").arg(links);
    if (!marker.isNull())
        return QStringLiteral("the listing marks the site's file with \"%1\" (an ACL or attributes), which a rename "
                              "would lose.")
            .arg(marker);
    if (!(mode & 0200))
        return QStringLiteral("the site's file is listed as %1, read-only to its owner.").arg(modeText(mode));
    // Listed names may be made up, so no listing proves a new file's owner
    // and group the same: only where they cannot matter is it renamed.
    if (!(mode & 0004) || (mode & 0022))
        return QStringLiteral("the site's file is listed as %1, so a new file of another owner or group could "
                              "change who may read or write it.")
            .arg(modeText(mode));
    if (!ownersShown())
        return QStringLiteral("the listing does not show the site's file's real owner and group.");
    return {};
}

bool isUploadLeftover(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^\\.htupload-[0-9a-f]{8}\\.tmp$"));
    return form.match(name).hasMatch();
}

void FolderListing::addLine(const QString &line)
{
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1String("total ")))
        return;
    std::optional<ListingEntry> entry = parseListingLine(line);
    if (entry)
        addEntry(*entry);
    else
        ++m_foreign;
}

void FolderListing::addEntry(const ListingEntry &entry)
{
    // Some servers name the entries with the folder: such a name cannot be
    // matched, so the listing tells nothing of what it leaves out.
    if (entry.name.contains(QLatin1Char('/')))
        ++m_foreign;
    else
        m_entries.append(entry);
}

void FolderListing::receive(const QString &line)
{
    // The client's complaints start with its name; no listing line does.
    if (line.startsWith(QLatin1String("ftp: "))) {
        m_broken = true;
        if (m_failure.isEmpty())
            m_failure = line;
        return;
    }
    const qsizetype entries = m_entries.size();
    const int foreign = m_foreign;
    addLine(line);
    m_lastLine = line;
    m_lastWasEntry = m_entries.size() > entries;
    // A line that added nothing to either (blank, "total") cannot hide a reply.
    if (!m_lastWasEntry && m_foreign == foreign)
        m_lastLine.clear();
}

void FolderListing::noteCut(const OutputLine &reply)
{
    // pure-ftpd ends a listing it cut with "226 Output truncated to N matches".
    if ((reply.code == 226 || reply.code == 250) && reply.text.contains(QLatin1String("truncated"), Qt::CaseInsensitive))
        m_cut = true;
}

void FolderListing::writeTo(const QString &localFile)
{
    m_file = localFile;
    // One left behind (or a link where it belongs) goes: the client
    // writes a new one.
    removeFile();
}

void FolderListing::removeFile()
{
    if (!m_file.isEmpty())
        QFile::remove(m_file);
}

FolderListing::Step FolderListing::endlessFailure(const QString &what)
{
    m_receiving = false;
    m_broken = true;
    m_endless = true;
    m_failure = what;
    removeFile();
    return Step::Failed;
}

namespace {
QString tooManyLines()
{
    return QStringLiteral("The folder's listing went on past %1 lines, more than any folder holds, so it was given up.")
        .arg(QLocale(QLocale::English).toString(FolderListing::kMostLines));
}

QString tooManyBytes(qint64 bound)
{
    return QStringLiteral("The folder's listing went on past %1 MB, more than any folder's listing takes, so it was "
                          "given up.")
        .arg(bound / (1024 * 1024));
}
}

FolderListing::Step FolderListing::readFile()
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly)) {
        m_failure = QStringLiteral("The listing's data could not be read from %1: %2").arg(m_file, file.errorString());
        removeFile();
        return Step::Failed;
    }
    // The shell's file limit stops the data one byte past the largest file.
    if (file.size() > site_file::kLargestBytes)
        return endlessFailure(tooManyBytes(site_file::kLargestBytes));
    const QByteArray data = file.readAll();
    file.close();
    removeFile();
    qsizetype from = 0;
    while (from < data.size()) {
        qsizetype end = data.indexOf('\n', from);
        if (end < 0)
            end = data.size();
        if (++m_lines > kMostLines)
            return endlessFailure(tooManyLines());
        QByteArrayView line(data.constData() + from, end - from);
        if (line.endsWith('\r'))
            line.chop(1);
        from = end + 1;
        addLine(QString::fromUtf8(line));
    }
    m_bytes = data.size();
    return Step::Complete;
}

FolderListing::Step FolderListing::ended(const OutputLine &reply)
{
    m_receiving = false;
    if (reply.final && (reply.code == 226 || reply.code == 250) && !m_broken) {
        noteCut(reply);
        if (!m_file.isEmpty() && readFile() != Step::Complete)
            return Step::Failed;
        complete();
        return Step::Complete;
    }
    // The file the client wrote stopped at the shell's limit.
    if (!m_file.isEmpty() && QFile(m_file).size() > site_file::kLargestBytes)
        return endlessFailure(tooManyBytes(site_file::kLargestBytes));
    removeFile();
    if (m_failure.isEmpty())
        m_failure = reply.text;
    return Step::Failed;
}

FolderListing::Step FolderListing::read(const OutputLine &line, bool prompted)
{
    // The data goes to its file: what the terminal shows meanwhile is the
    // client's own, and any word of it is a complaint.
    if (m_receiving && !m_file.isEmpty() && line.code == 0) {
        // The file stopped at the shell's limit ("File too large"): the
        // client may read the rest without end, so the listing ends here.
        if (QFile(m_file).size() > site_file::kLargestBytes)
            return endlessFailure(tooManyBytes(site_file::kLargestBytes));
        if (!line.text.trimmed().isEmpty()) {
            m_broken = true;
            if (m_failure.isEmpty())
                m_failure = line.text;
        }
        return Step::None;
    }
    // Entries are the server's text: only the listing reads them. Every
    // line counts toward the bounds, one that looks like a reply's too,
    // and its bytes as they came.
    if (m_receiving && m_file.isEmpty()) {
        ++m_lines;
        m_bytes += typedLength(line.raw.isEmpty() ? line.text : line.raw) + 1;
        if (m_lines > kMostLines)
            return endlessFailure(tooManyLines());
        if (m_bytes > kMostBytes)
            return endlessFailure(tooManyBytes(kMostBytes));
        if (line.code == 0) {
            receive(line.text);
            return Step::None;
        }
    }
    if (!prompted)
        return Step::None;
    noteCut(line);
    if (opensData(line)) {
        m_receiving = true;
        m_dataOpened = true;
        return Step::DataOpened;
    }
    if (!line.final || line.code < 200)
        return Step::None;
    if (m_dataOpened && (line.code == 226 || line.code == 250 || line.code >= 400))
        return ended(line);
    if (line.code == 226 || line.code == 250)
        return ended(line);
    if (!m_dataOpened && setsUpData(line)) {
        m_dataSetUp = true;
        return Step::None;
    }
    if (line.code >= 400)
        removeFile();
    if (line.code >= 500) {
        // Before the data connection's reply "not understood, not
        // implemented" answers the client's own probe (EPSV, EPRT); after
        // it, any 5xx answers the listing command.
        const bool probeAnswer = (line.code >= 500 && line.code <= 504) || line.code == 522;
        if (!m_dataSetUp && probeAnswer)
            return Step::None;
        m_failure = line.text;
        m_refusal = line;
        return Step::Refused;
    }
    if (line.code >= 400) {
        m_failure = line.text;
        return Step::Failed;
    }
    return Step::None;
}

FolderListing::Step FolderListing::clientAtPrompt()
{
    if (!m_receiving)
        return Step::None;
    if (!m_file.isEmpty()) {
        m_receiving = false;
        removeFile();
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("The listing ended without the server's reply.");
        return Step::Failed;
    }
    // "...my notes.txt226 Transfer complete.": the data's last line had no
    // line end. Any failure code in the line wins over a success code, so
    // a name holding digits never turns a cut listing into a whole one.
    QList<QRegularExpressionMatch> found;
    for (QRegularExpressionMatchIterator it = kJoinedReply.globalMatch(m_lastLine); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int code = m.captured(1).toInt();
        if (code == 226 || code == 250 || code >= 400)
            found.append(m);
    }
    if (found.isEmpty()) {
        m_receiving = false;
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("The listing ended without the server's reply.");
        return Step::Failed;
    }
    QRegularExpressionMatch chosen = found.first();
    for (const QRegularExpressionMatch &m : found) {
        if (m.captured(1).toInt() >= 400) {
            chosen = m;
            break;
        }
    }
    // The joined line was read as an entry or as a foreign line: read its
    // entry part again.
    if (m_lastWasEntry)
        m_entries.removeLast();
    else
        --m_foreign;
    const QString entry = m_lastLine.left(chosen.capturedStart());
    const QString replyText = m_lastLine.mid(chosen.capturedStart());
    m_lastLine.clear();
    addLine(entry);
    return ended(readLine(replyText));
}

const ListingEntry *FolderListing::find(const QString &name) const
{
    for (const ListingEntry &entry : m_entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

FolderListing::Kind FolderListing::kindOf(const QString &name) const
{
    if (const ListingEntry *entry = find(name))
        return entry->type == QLatin1Char('-') ? Kind::File : Kind::Other;
    return m_complete && !m_cut && m_foreign == 0 ? Kind::Absent : Kind::Unknown;
}

const ListingEntry *FolderListing::file(const QString &name) const
{
    const ListingEntry *entry = find(name);
    return entry && entry->type == QLatin1Char('-') ? entry : nullptr;
}

QStringList FolderListing::leftovers() const
{
    QStringList out;
    for (const ListingEntry &entry : m_entries) {
        if (entry.type == QLatin1Char('-') && isUploadLeftover(entry.name) && !out.contains(entry.name))
            out.append(entry.name);
    }
    return out;
}

QString listLine(const QString &folder, bool withOptions, const QString &localFile)
{
    QString line;
    if (!withOptions) {
        const QString shown = folder.isEmpty() && !localFile.isEmpty() ? QStringLiteral(".") : folder;
        line = shown.isEmpty() ? QStringLiteral("ls") : QStringLiteral("ls ") + escapeArgument(shown);
    } else {
        const QString argument = folder.isEmpty() ? QStringLiteral("-la") : QStringLiteral("-la ") + folder;
        line = QStringLiteral("ls ") + escapeArgument(argument);
    }
    // The client runs "|COMMAND" with sh: the path is shell-quoted there.
    if (!localFile.isEmpty())
        line += QLatin1Char(' ') + escapeArgument(QStringLiteral("|cat >") + shellQuote(localFile));
    return line;
}

QString listingFileIn(const QString &folder)
{
    return folder + QStringLiteral("/listing-%1.txt").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

bool mayBeExpanded(const QString &name)
{
    return kPatternCharacters.match(name).hasMatch();
}

QString cdLine(const QString &folder)
{
    return QStringLiteral("cd ") + escapeArgument(folder);
}

QString modeText(int mode)
{
    return QString::number(mode & 07777, 8).rightJustified(mode & 07000 ? 4 : 3, QLatin1Char('0'));
}

QString chmodLine(int mode, const QString &remote)
{
    return QStringLiteral("chmod ") + modeText(mode) + QLatin1Char(' ') + escapeArgument(remote);
}

QString modtimeLine(const QString &name)
{
    return QStringLiteral("modtime ") + escapeArgument(name);
}

QDateTime readModified(const OutputLine &line)
{
    // "NAME<tab>Sun, 13 Dec 2026 09:21:33 +0000"
    const qsizetype tab = line.text.lastIndexOf(QLatin1Char('\t'));
    if (line.code != 0 || tab < 0)
        return {};
    return QDateTime::fromString(line.text.mid(tab + 1).trimmed(), Qt::RFC2822Date);
}

QString folderOf(const QString &remote)
{
    return remote.left(remote.lastIndexOf(QLatin1Char('/')) + 1);
}

}
