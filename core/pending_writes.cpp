#include "core/pending_writes.h"
#include "core/pending_writes_shared.h"

#include "platform/clock.h"
#include "platform/own_files.h"
#include "platform/prompter.h"
#include "platform/whole_file.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringView>

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::pending_writes {

constexpr char kFileName[] = "direct-puts.json";
constexpr char kKeptPrefix[] = "htaccess-kept-";
constexpr char kBackupPrefix[] = "htaccess-backup-";

QByteArray local(const QString &path)
{
    return QFile::encodeName(path);
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The file's name alone: a bookmark's folder may be edited.
QString fileName(const QString &target)
{
    return target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
}

// What tells one site's file from another's by the fields, as older runs
// named copies.
QByteArray fieldsKey(const Record &r)
{
    return (r.host.toLower() + QLatin1Char('\n') + r.port + QLatin1Char('\n') + r.user + QLatin1Char('\n') + r.target)
        .toUtf8();
}

// What a copy's name ties it to: its bookmark where the record knows it, so
// that an edit of the bookmark keeps the copy its own, and a bookmark with
// the same fields never takes it.
QByteArray siteKey(const Record &r)
{
    if (!r.knowsBookmark())
        return fieldsKey(r);
    return (QStringLiteral("bookmark\n") + r.bookmarkId + QLatin1Char('\n') + r.bookmarkStamp + QLatin1Char('\n')
            + fileName(r.target))
        .toUtf8();
}

// The name older runs kept a copy under.
QString legacyCopyName(const Record &record)
{
    return QStringLiteral("direct-put-") + sha256(fieldsKey(record)).left(16) + QStringLiteral(".txt");
}

// The hex digits of a copy's content hash its name ends in.
constexpr qsizetype kContentHex = 16;

// What a kept copy's name holds of its site and its content.
QString hashOf(const QByteArray &key, const QString &sha)
{
    return sha256(key + '\n' + sha.toLatin1()).left(12);
}

QString siteHash(const Record &record, const QString &sha)
{
    return hashOf(siteKey(record), sha);
}

// A name Upload Backup takes, dated as the program's other backups are.
QString backupName(const Record &record, const QString &sha)
{
    const QString stamp = Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Its content's own hash last: a copy is verified without its record.
    return QLatin1String(kKeptPrefix) + stamp + QLatin1Char('-') + siteHash(record, sha) + QLatin1Char('-')
        + sha.left(kContentHex) + QStringLiteral(".txt");
}

// The name a copy stays under as a backup: a kept copy's date and hash,
// an older run's copy today's.
QString backupNameOf(const QString &copyName, const Record &record, const QByteArray &bytes)
{
    const QString kept = copyName.startsWith(QLatin1String(kKeptPrefix)) ? copyName : backupName(record, sha256(bytes));
    return QLatin1String(kBackupPrefix) + kept.mid(qsizetype(qstrlen(kKeptPrefix)));
}

// Plain checks, no regular expression: the exit handler reads records
// after function-local statics made later than it are already destroyed.
bool isLowerHex(QStringView text, qsizetype length)
{
    if (text.size() != length)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

bool isDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

constexpr std::pair<Record::Ending, const char *> kEndings[] = {
    {Record::Ending::Unseen, "unseen"}, {Record::Ending::Cut, "cut"},     {Record::Ending::Written, "written"},
    {Record::Ending::Unchecked, "unchecked"}, {Record::Ending::Told, "told"},
};

QString endingName(Record::Ending ending)
{
    for (const auto &[e, name] : kEndings) {
        if (e == ending)
            return QLatin1String(name);
    }
    return {};
}

std::optional<Record::Ending> endingNamed(const QString &name)
{
    for (const auto &[e, n] : kEndings) {
        if (name == QLatin1String(n))
            return e;
    }
    return std::nullopt;
}

QJsonObject toJson(const Record &r)
{
    QJsonObject o{{"bookmark", r.bookmark}, {"host", r.host}, {"port", r.port}, {"user", r.user}, {"target", r.target}};
    if (r.knowsBookmark()) {
        o.insert("bookmarkId", r.bookmarkId);
        o.insert("bookmarkStamp", r.bookmarkStamp);
    }
    if (!r.copy.isEmpty()) {
        o.insert("copy", r.copy);
        o.insert("copyLength", double(r.copyLength));
        o.insert("copySha256", r.copySha256);
    }
    if (r.ending != Record::Ending::Unseen) {
        o.insert("ending", endingName(r.ending));
        o.insert("endedBy", r.endedBy);
        if (r.cutAt >= 0)
            o.insert("cutAt", double(r.cutAt));
    }
    if (r.before.known())
        o.insert("before", QJsonObject{{"mode", r.before.mode},
                                       {"owner", r.before.owner},
                                       {"group", r.before.group},
                                       {"links", r.before.links},
                                       {"marker", r.before.marker.isNull() ? QString() : QString(r.before.marker)}});
    return o;
}

// The listing before the first write, or none where it is not whole.
std::optional<Record::Listed> listedFromJson(const QJsonObject &o)
{
    Record::Listed l;
    l.mode = o.value("mode").toInt(-1);
    l.owner = o.value("owner").toString();
    l.group = o.value("group").toString();
    l.links = o.value("links").toInt(0);
    const QString marker = o.value("marker").toString();
    if (marker.size() > 1 || l.mode < 0 || l.mode > 07777 || l.links < 1)
        return std::nullopt;
    if (!marker.isEmpty())
        l.marker = marker[0];
    return l;
}

// A record as written, or none when it is not whole.
std::optional<Record> fromJson(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    Record r{o.value("bookmark").toString(), o.value("host").toString(), o.value("port").toString(),
             o.value("user").toString(), o.value("target").toString()};
    if (r.host.isEmpty() || r.target.isEmpty())
        return std::nullopt;
    // A port written as a number is the same port.
    if (const QJsonValue port = o.value("port"); port.isDouble())
        r.port = QString::number(qint64(port.toDouble()));
    r.bookmarkId = o.value("bookmarkId").toString();
    r.bookmarkStamp = o.value("bookmarkStamp").toString();
    // Older runs wrote no ending: theirs were not seen.
    if (o.contains("ending")) {
        const std::optional<Record::Ending> ending = endingNamed(o.value("ending").toString());
        if (!ending || *ending == Record::Ending::Unseen)
            return std::nullopt;
        r.ending = *ending;
        r.endedBy = o.value("endedBy").toString();
        r.cutAt = qint64(o.value("cutAt").toDouble(-1));
    }
    if (o.contains("before")) {
        const std::optional<Record::Listed> before = listedFromJson(o.value("before").toObject());
        if (!before)
            return std::nullopt;
        r.before = *before;
    }
    if (!o.contains("copy") && !o.contains("copyLength") && !o.contains("copySha256"))
        return r;
    r.copy = o.value("copy").toString();
    r.copyLength = qint64(o.value("copyLength").toDouble(-1));
    r.copySha256 = o.value("copySha256").toString();
    if (!isCopyName(r.copy) || r.copyLength < 0 || !isLowerHex(r.copySha256, 64))
        return std::nullopt;
    return r;
}

// The file and its folder synced: a crash after this leaves it whole, under
// its name. The folder may be the user's link to another.
QString sync(const QString &path)
{
    QString error = own_files::sync(path);
    if (error.isEmpty())
        error = own_files::sync(QFileInfo(path).absolutePath(), true);
    return error;
}

QString writeSynced(const QString &path, const QByteArray &bytes)
{
    QString error = whole_file::write(path, bytes, true);
    if (error.isEmpty())
        error = sync(path);
    return error.isEmpty() ? QString() : path + QStringLiteral(": ") + error;
}

// The name alone goes (a link standing there too), never what it leads to.
QString unlinkName(const QString &path)
{
    if (::unlink(local(path).constData()) != 0 && errno != ENOENT)
        return path + QStringLiteral(": ") + own_files::reason(errno);
    return {};
}

QString write(const QString &dataFolder, const QList<Record> &records)
{
    if (records.isEmpty())
        return unlinkName(path(dataFolder));
    QJsonArray list;
    for (const Record &r : records)
        list.append(toJson(r));
    return writeSynced(path(dataFolder), QJsonDocument(list).toJson());
}

// The owner's own regular file, read whole, never through a link; the
// reason it cannot be in `why`.
std::optional<QByteArray> readOwnFile(const QString &path, QString *why)
{
    const auto failed = [why](const QString &reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // A pipe at the name would hold the open, and the start with it.
    const int fd = ::open(local(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failed(own_files::reason(errno));
    struct stat st{};
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failed(S_ISDIR(st.st_mode) ? QStringLiteral("It is a folder.")
                                          : QStringLiteral("It is not a file of this user's."));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() != st.st_size)
        return failed(file.error() != QFileDevice::NoError ? file.errorString()
                                                           : QStringLiteral("It could not be read whole."));
    return bytes;
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(local(path).constData(), &st) == 0;
}

// The kept copies in the data folder, by name (by date among this run's
// names); with the backups too when `backups`.
QStringList copiesIn(const QString &dataFolder, bool backups)
{
    QStringList out;
    for (const QString &name : QDir(dataFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (isCopyName(name) || (backups && isBackupName(name)))
            out << dataFolder + QLatin1Char('/') + name;
    }
    return out;
}

// The date and length of a file of the data folder, as the start names it.
QString datedLine(const QString &path)
{
    struct stat st{};
    if (::lstat(local(path).constData(), &st) != 0)
        return path;
    const QString date = QDateTime::fromSecsSinceEpoch(st.st_mtime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return QStringLiteral("%1 (%2, %3 bytes)").arg(path, date, QString::number(st.st_size));
}

bool Record::sameFile(const Record &other) const
{
    // The bookmark may have been edited since; another bookmark of the same
    // fields names the same file.
    if (knowsBookmark() && other.knowsBookmark() && bookmarkId == other.bookmarkId
        && bookmarkStamp == other.bookmarkStamp && fileName(target) == fileName(other.target))
        return true;
    return host.compare(other.host, Qt::CaseInsensitive) == 0 && port == other.port && user == other.user
        && target == other.target;
}

bool Record::isAccessFile() const
{
    return target == QLatin1String(".htaccess") || target.endsWith(QLatin1String("/.htaccess"));
}

QString path(const QString &dataFolder)
{
    return dataFolder + QLatin1Char('/') + QLatin1String(kFileName);
}

QString copyPath(const QString &dataFolder, const Record &record)
{
    return dataFolder + QLatin1Char('/') + (record.copy.isEmpty() ? legacyCopyName(record) : record.copy);
}

// PREFIXyyyyMMdd-HHmmss-<12 hex site>[-<16 hex content>].txt; the
// content's part is none in names older runs gave.
struct DatedName
{
    bool valid = false;
    QStringView site;
    QStringView content;
};

DatedName parseDatedName(QStringView name, QLatin1String prefix)
{
    if (!name.endsWith(QLatin1String(".txt")))
        return {};
    const QStringView stem = name.chopped(4);
    const qsizetype older = prefix.size() + 8 + 1 + 6 + 1 + 12;
    if (!stem.startsWith(prefix) || (stem.size() != older && stem.size() != older + 1 + kContentHex))
        return {};
    const QStringView rest = stem.mid(prefix.size());
    if (!(isDigits(rest.mid(0, 8)) && rest[8] == QLatin1Char('-') && isDigits(rest.mid(9, 6))
          && rest[15] == QLatin1Char('-') && isLowerHex(rest.mid(16, 12), 12)))
        return {};
    if (stem.size() == older)
        return {true, rest.mid(16, 12), {}};
    if (rest[28] != QLatin1Char('-') || !isLowerHex(rest.mid(29), kContentHex))
        return {};
    return {true, rest.mid(16, 12), rest.mid(29)};
}

bool isDatedName(QStringView name, QLatin1String prefix)
{
    return parseDatedName(name, prefix).valid;
}

// Of a kept file's name: its content's hash, where the name holds one.
QString contentHashIn(const QString &name)
{
    DatedName parsed = parseDatedName(name, QLatin1String(kKeptPrefix));
    if (!parsed.valid)
        parsed = parseDatedName(name, QLatin1String(kBackupPrefix));
    return parsed.valid ? parsed.content.toString() : QString();
}

bool isCopyName(const QString &name)
{
    const QStringView view(name);
    if (view.startsWith(QLatin1String("direct-put-")) && view.endsWith(QLatin1String(".txt")))
        return isLowerHex(view.chopped(4).mid(11), 16);
    return isDatedName(view, QLatin1String(kKeptPrefix));
}

bool isBackupName(const QString &name)
{
    return isDatedName(name, QLatin1String(kBackupPrefix));
}

bool isCopyOf(const QString &name, const Record &record, const QByteArray &bytes)
{
    if (!record.isAccessFile())
        return false;
    if (name == legacyCopyName(record))
        return true;
    return isCopyBySha(name, record, sha256(bytes));
}

bool isLegacyCopyOf(const QString &name, const Record &record)
{
    return record.isAccessFile() && name == legacyCopyName(record);
}

bool isCopyBySha(const QString &name, const Record &record, const QString &sha)
{
    if (!record.isAccessFile())
        return false;
    DatedName parsed = parseDatedName(name, QLatin1String(kKeptPrefix));
    if (!parsed.valid)
        parsed = parseDatedName(name, QLatin1String(kBackupPrefix));
    if (!parsed.valid)
        return false;
    if (!parsed.content.isEmpty() && parsed.content != QStringView(sha).left(kContentHex))
        return false;
    // Copies older runs made are tied to the bookmark's fields.
    return parsed.site == siteHash(record, sha) || parsed.site == hashOf(fieldsKey(record), sha);
}

Book readBook(const QString &dataFolder)
{
    Book book;
    const QString file = path(dataFolder);
    struct stat st{};
    if (::lstat(local(file).constData(), &st) != 0) {
        if (errno != ENOENT)
            book.unreadable = own_files::reason(errno);
        return book;
    }
    // A link is none of ours: it is replaced, never read through.
    if (S_ISLNK(st.st_mode))
        return book;
    const std::optional<QByteArray> bytes = readOwnFile(file, &book.unreadable);
    if (!bytes)
        return book;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        book.unreadable = QStringLiteral("It does not hold a list of records.");
        return book;
    }
    for (const QJsonValue &value : document.array()) {
        if (const std::optional<Record> r = fromJson(value))
            book.records.append(*r);
        else
            book.unreadable = QStringLiteral("Some of its records are not whole.");
    }
    return book;
}

QList<Record> read(const QString &dataFolder)
{
    return readBook(dataFolder).records;
}

namespace {
// Never destroyed: the exit handler may read records after statics made
// later than it are gone.
std::function<std::optional<QList<Record>>()> &bookmarkSource()
{
    static auto *source = new std::function<std::optional<QList<Record>>()>();
    return *source;
}

// The links the start removed from kept copies' names, and where they led.
QHash<QString, QString> &removedLinks()
{
    static auto *links = new QHash<QString, QString>();
    return *links;
}
}

void setBookmarkSource(std::function<std::optional<QList<Record>>()> source)
{
    bookmarkSource() = std::move(source);
}

std::optional<QList<Record>> bookmarks()
{
    if (!bookmarkSource())
        return std::nullopt;
    return bookmarkSource()();
}

bool bookmarkGone(const Record &record)
{
    if (!record.knowsBookmark())
        return false;
    const std::optional<QList<Record>> held = bookmarks();
    if (!held)
        return false;
    return std::none_of(held->begin(), held->end(), [&record](const Record &b) { return b.sameFile(record); });
}

std::optional<QString> removedLink(const QString &path)
{
    const auto it = removedLinks().constFind(path);
    if (it == removedLinks().constEnd())
        return std::nullopt;
    return *it;
}

Standing examine(const QString &dataFolder, const Record &record)
{
    Standing s{record, Kept::None, {}};
    if (!record.isAccessFile() && record.copy.isEmpty())
        return s;
    const QString copy = copyPath(dataFolder, record);
    const std::optional<QByteArray> bytes = readOwnFile(copy);
    if (!bytes) {
        struct stat st{};
        if (::lstat(local(copy).constData(), &st) != 0) {
            s.kept = Kept::Missing;
        } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            // Whole, perhaps, but not to be read: never told as changed.
            s.kept = Kept::Unreadable;
            s.why = unreadableWhy(copy);
        } else {
            s.kept = Kept::Unlike;
        }
        return s;
    }
    // Older records say nothing of the copy: it is taken as it is.
    if (!record.copySha256.isEmpty() && (bytes->size() != record.copyLength || sha256(*bytes) != record.copySha256)) {
        s.kept = Kept::Unlike;
        s.copy = *bytes;
        return s;
    }
    s.kept = Kept::Whole;
    s.copy = *bytes;
    return s;
}

// The record of that file in the book, if any.
std::optional<Record> recordOf(const Book &book, const Record &record)
{
    for (const Record &r : book.records) {
        if (r.sameFile(record))
            return r;
    }
    return std::nullopt;
}

// The copies of that site's file no record names, the newest first. Where
// the records cannot be read, every copy of the site counts.
void forUnrecordedCopies(const QString &dataFolder, const Book &book, const Record &record,
                         const std::function<void(const Unrecorded &)> &each)
{
    QStringList named;
    if (book.unreadable.isEmpty()) {
        for (const Record &r : book.records)
            named << copyPath(dataFolder, r);
    }
    const QStringList copies = copiesIn(dataFolder);
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
        if (named.contains(*it))
            continue;
        const QString name = it->mid(dataFolder.size() + 1);
        // One copy held at a time.
        if (const std::optional<QByteArray> bytes = readOwnFile(*it); bytes && isCopyOf(name, record, *bytes))
            each({name, *bytes});
    }
}

// The copy stays as a backup, no longer compared: where it stays (the copy
// itself where it could not be moved; why in `error`).
QString toBackup(const QString &dataFolder, const QString &copy, const Record &record, const QByteArray &bytes,
                 QString *error)
{
    const QString backup =
        dataFolder + QLatin1Char('/') + backupNameOf(copy.mid(dataFolder.size() + 1), record, bytes);
    // A file of that name is never written over.
    if (exists(backup)) {
        if (readOwnFile(backup) != bytes) {
            if (error)
                *error = backup + QStringLiteral(": another file of that name is there.");
            return copy;
        }
        unlinkName(copy);
        return backup;
    }
    if (::rename(local(copy).constData(), local(backup).constData()) != 0) {
        if (error)
            *error = copy + QStringLiteral(": ") + own_files::reason(errno);
        return copy;
    }
    own_files::sync(dataFolder, true);
    return backup;
}

std::optional<Standing> standing(const QString &dataFolder, const Record &record)
{
    if (const std::optional<Record> r = recordOf(readBook(dataFolder), record))
        return examine(dataFolder, *r);
    return std::nullopt;
}

std::optional<QByteArray> keptCopy(const QString &dataFolder, const Record &record)
{
    const std::optional<Standing> found = standing(dataFolder, record);
    if (!found || found->kept != Kept::Whole)
        return std::nullopt;
    return found->copy;
}

QString add(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &copy, Record *added)
{
    Book book = readBook(dataFolder);
    // Written over, it would lose what it may still record.
    if (!book.unreadable.isEmpty())
        return path(dataFolder) + QStringLiteral(": it cannot be read (") + book.unreadable
            + QStringLiteral(") and is left as it is.");
    Record next = record;
    next.copy.clear();
    next.copyLength = -1;
    next.copySha256.clear();
    bool written = false;
    const std::optional<Record> earlier = recordOf(book, record);
    // The first write's listing judges every write until one is seen sound.
    if (earlier && earlier->before.known() && earlier->ending != Record::Ending::Told)
        next.before = earlier->before;
    if (copy) {
        next.copyLength = copy->size();
        next.copySha256 = sha256(*copy);
        const std::optional<Standing> stands =
            earlier ? std::optional<Standing>(examine(dataFolder, *earlier)) : std::nullopt;
        if (stands && stands->kept == Kept::Whole && stands->copy == *copy) {
            next.copy = copyPath(dataFolder, *earlier).mid(dataFolder.size() + 1);
        } else {
            next.copy = backupName(record, next.copySha256);
            const QString name = copyPath(dataFolder, next);
            // A file of that name is never written over: it may be a way back.
            if (exists(name) && readOwnFile(name) != copy)
                return name + QStringLiteral(": another file of that name is there.");
            if (!exists(name)) {
                if (const QString error = writeSynced(name, *copy); !error.isEmpty())
                    return error;
                written = true;
            }
        }
    }
    // The copy is on the disk before the record that names it: a record
    // never names a copy that is not there.
    book.records.removeIf([&record](const Record &r) { return r.sameFile(record); });
    book.records.append(next);
    if (const QString error = write(dataFolder, book.records); !error.isEmpty()) {
        // Nothing will be written to the site: the copy stands for nothing.
        if (written)
            unlinkName(copyPath(dataFolder, next));
        return error;
    }
    if (added)
        *added = next;
    return {};
}

QString mark(const QString &dataFolder, const Record &record, Record::Ending ending, const QString &endedBy,
             qint64 cutAt)
{
    Book book = readBook(dataFolder);
    if (!book.unreadable.isEmpty())
        return path(dataFolder) + QStringLiteral(": ") + book.unreadable;
    bool found = false;
    for (Record &r : book.records) {
        if (r.sameFile(record)) {
            r.ending = ending;
            r.endedBy = endedBy;
            r.cutAt = ending == Record::Ending::Cut ? cutAt : -1;
            found = true;
        }
    }
    return found ? write(dataFolder, book.records) : QString();
}

QString withdraw(const QString &dataFolder, const Record &added, const std::optional<Record> &earlier)
{
    Book book = readBook(dataFolder);
    if (!book.unreadable.isEmpty())
        return path(dataFolder) + QStringLiteral(": ") + book.unreadable;
    book.records.removeIf([&added](const Record &r) { return r.sameFile(added); });
    if (earlier)
        book.records.append(*earlier);
    if (const QString error = write(dataFolder, book.records); !error.isEmpty())
        return error;
    if (added.copy.isEmpty() || (earlier && copyPath(dataFolder, *earlier) == copyPath(dataFolder, added)))
        return {};
    return unlinkName(copyPath(dataFolder, added));
}

// The file is whole on the server: its copy is settled, and its record
// goes, or stays as `stays` says without the copy.
QString settle(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &written,
               QString *kept, const std::optional<Record::Ending> &staysAs)
{
    Book book = readBook(dataFolder);
    // Nothing is known of the copies: every one stays.
    if (!book.unreadable.isEmpty())
        return path(dataFolder) + QStringLiteral(": ") + book.unreadable;
    const std::optional<Record> ended = recordOf(book, record);
    if (!ended)
        return {};
    book.records.removeIf([&record](const Record &r) { return r.sameFile(record); });
    if (staysAs) {
        Record next = *ended;
        next.ending = *staysAs;
        next.endedBy.clear();
        next.cutAt = -1;
        next.copy.clear();
        next.copyLength = -1;
        next.copySha256.clear();
        book.records.append(next);
    }
    // A copy whose record stays is still needed.
    if (const QString error = write(dataFolder, book.records); !error.isEmpty())
        return error;
    const QString stays = settleCopy(dataFolder, *ended, written);
    if (kept)
        *kept = stays;
    return {};
}

QString remove(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &written,
               QString *kept)
{
    return settle(dataFolder, record, written, kept, std::nullopt);
}

QString markWritten(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &written,
                    QString *kept)
{
    return settle(dataFolder, record, written, kept, Record::Ending::Written);
}

QString settleCopy(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &written)
{
    if (!record.isAccessFile() && record.copy.isEmpty())
        return {};
    const QString copy = copyPath(dataFolder, record);
    const std::optional<QByteArray> bytes = readOwnFile(copy);
    // What is no file of ours there is left alone.
    if (!bytes)
        return {};
    if (written && *bytes == *written) {
        unlinkName(copy);
        return {};
    }
    // Not the file its put was writing: no way back, so it is left as it
    // is and never recommended.
    if (!record.copySha256.isEmpty() && (bytes->size() != record.copyLength || sha256(*bytes) != record.copySha256))
        return {};
    // Compared again, it would take a later Upload that removed the last
    // rows for a cut.
    return toBackup(dataFolder, copy, record, *bytes);
}

QStringList settleUnrecorded(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &written)
{
    QStringList kept;
    const Book book = readBook(dataFolder);
    // Which copies records name is not known: every one stays as it is.
    if (!book.unreadable.isEmpty() || dataFolder.isEmpty())
        return kept;
    forUnrecordedCopies(dataFolder, book, record, [&](const Unrecorded &c) {
        const QString copy = dataFolder + QLatin1Char('/') + c.name;
        if (written && c.bytes == *written)
            unlinkName(copy);
        else
            kept << toBackup(dataFolder, copy, record, c.bytes);
    });
    return kept;
}

QString clearName(const QString &dataFolder)
{
    const QString file = path(dataFolder);
    struct stat st{};
    if (::lstat(local(file).constData(), &st) != 0)
        return {};
    Book book;
    QString what;
    QString how = QStringLiteral("without being read");
    if (S_ISREG(st.st_mode)) {
        book = readBook(dataFolder);
        if (book.unreadable.isEmpty())
            return {};
        what = unreadableText(dataFolder, book.unreadable);
        how = QStringLiteral("as it is");
    } else {
        const QString kind = S_ISLNK(st.st_mode) ? QStringLiteral("A symbolic link")
            : S_ISDIR(st.st_mode)                ? QStringLiteral("A folder")
            : S_ISFIFO(st.st_mode)               ? QStringLiteral("A named pipe")
            : S_ISSOCK(st.st_mode)               ? QStringLiteral("A socket")
                                                 : QStringLiteral("A device file");
        what = QStringLiteral("%1 stood where the record of uploads that wrote directly over a site's file belongs "
                              "(%2)")
                   .arg(kind, file);
    }
    // Dated, as the program's backups are; never over another file.
    const QString stamp = Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = dataFolder + QStringLiteral("/direct-puts-set-aside-") + stamp + QStringLiteral(".json");
    for (int n = 2; exists(aside); ++n)
        aside = dataFolder + QStringLiteral("/direct-puts-set-aside-%1-%2.json").arg(stamp).arg(n);
    // The name moves, a link's too: what it leads to is never touched.
    if (::rename(local(file).constData(), local(aside).constData()) != 0)
        return what
            + QStringLiteral(". It could not be moved aside (%1), so nothing is written directly over a site's file "
                             "while it stands there.")
                  .arg(own_files::reason(errno))
            + kRecordsUnused;
    // A pipe keeps the mode it was made with: it is ours now, and private.
    if (S_ISFIFO(st.st_mode))
        ::chmod(local(aside).constData(), 0600);
    own_files::sync(dataFolder, true);
    QString text =
        what + QStringLiteral(". It was moved aside %1 to %2, and a new record of such uploads is begun.").arg(how, aside);
    // The records that could be read still count.
    if (!book.records.isEmpty()) {
        if (const QString error = write(dataFolder, book.records); error.isEmpty())
            text += QStringLiteral(" The %1 whole records it held are carried over.").arg(book.records.size());
        else
            text += QStringLiteral(" Its whole records could not be carried over (%1).").arg(error);
    }
    return text + kRecordsUnused;
}

void setAsideNow(const QString &dataFolder)
{
    if (const QString told = clearName(dataFolder); !told.isEmpty())
        prompter().msgBox(told + keptFilesText(dataFolder));
}

void tidy(const QString &dataFolder)
{
    for (const Record &r : read(dataFolder)) {
        const QString copy = copyPath(dataFolder, r);
        const bool link = QFileInfo(copy).isSymLink();
        const QString target = QFile::symLinkTarget(copy);
        // Told at the start: a link stood where the copy belongs.
        if (own_files::removeLink(copy) && link)
            removedLinks().insert(copy, target);
        own_files::tighten(copy);
    }
}

}
