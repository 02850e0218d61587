#include "core/pending_writes.h"

#include "platform/own_files.h"
#include "platform/prompter.h"
#include "platform/whole_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::pending_writes {

namespace {
constexpr char kFileName[] = "direct-puts.json";
constexpr char kCopyPrefix[] = "direct-put-";
// A message of more records would fill the screen.
constexpr int kNamedRecords = 5;

QJsonObject toJson(const Record &r)
{
    return {{"bookmark", r.bookmark}, {"host", r.host}, {"port", r.port}, {"user", r.user}, {"target", r.target}};
}

QString write(const QString &dataFolder, const QList<Record> &records)
{
    const QString file = path(dataFolder);
    if (records.isEmpty()) {
        // The name alone goes (a link standing there too), never what it leads to.
        if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT)
            return own_files::reason(errno);
        return {};
    }
    QJsonArray list;
    for (const Record &r : records)
        list.append(toJson(r));
    return whole_file::write(file, QJsonDocument(list).toJson(), true);
}

QString removeCopy(const QString &dataFolder, const Record &record)
{
    if (::unlink(QFile::encodeName(copyPath(dataFolder, record)).constData()) != 0 && errno != ENOENT)
        return own_files::reason(errno);
    return {};
}

QList<Record> readRecords(const QString &dataFolder, bool *known)
{
    QList<Record> records;
    QFile file(path(dataFolder));
    if (known)
        *known = !file.exists();
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (known)
        *known = file.error() == QFileDevice::NoError && document.isArray();
    for (const QJsonValue &value : document.array()) {
        const QJsonObject o = value.toObject();
        Record r{o.value("bookmark").toString(), o.value("host").toString(), o.value("port").toString(),
                 o.value("user").toString(), o.value("target").toString()};
        if (!r.host.isEmpty() && !r.target.isEmpty())
            records.append(r);
    }
    return records;
}

// The owner's own regular file, read whole, never through a link.
std::optional<QByteArray> readOwnFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() != st.st_size)
        return std::nullopt;
    return bytes;
}
}

bool Record::sameFile(const Record &other) const
{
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
    // Named for the file it belongs to, as sameFile tells files apart.
    const QByteArray key = (record.host.toLower() + QLatin1Char('\n') + record.port + QLatin1Char('\n') + record.user
                            + QLatin1Char('\n') + record.target)
                               .toUtf8();
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
    return dataFolder + QLatin1Char('/') + QLatin1String(kCopyPrefix) + QString::fromLatin1(digest)
        + QStringLiteral(".txt");
}

bool isCopyName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^direct-put-[0-9a-f]{16}\\.txt$"));
    return form.match(name).hasMatch();
}

QList<Record> read(const QString &dataFolder)
{
    return readRecords(dataFolder, nullptr);
}

std::optional<Standing> standing(const QString &dataFolder, const Record &record)
{
    for (const Record &r : read(dataFolder)) {
        if (r.sameFile(record))
            return Standing{r, keptCopy(dataFolder, r)};
    }
    return std::nullopt;
}

std::optional<QByteArray> keptCopy(const QString &dataFolder, const Record &record)
{
    return readOwnFile(copyPath(dataFolder, record));
}

QString add(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &copy)
{
    // The copy first: a record never names a copy of another put.
    QString copied = copy ? whole_file::write(copyPath(dataFolder, record), *copy, true) : QString();
    // No copy of an earlier put may stand for this one.
    if (!copy || !copied.isEmpty()) {
        if (const QString removed = removeCopy(dataFolder, record); copied.isEmpty())
            copied = removed;
    }
    QList<Record> records = read(dataFolder);
    records.removeIf([&record](const Record &r) { return r.sameFile(record); });
    records.append(record);
    const QString error = write(dataFolder, records);
    return error.isEmpty() ? copied : error;
}

QString remove(const QString &dataFolder, const Record &record)
{
    QList<Record> records = read(dataFolder);
    QString error;
    if (records.removeIf([&record](const Record &r) { return r.sameFile(record); }) != 0)
        error = write(dataFolder, records);
    // A copy whose record stays is still needed.
    if (!error.isEmpty())
        return error;
    return removeCopy(dataFolder, record);
}

Comparison compare(const QString &dataFolder, const Record &record, const QByteArray &fetched)
{
    const std::optional<Standing> found = standing(dataFolder, record);
    if (!found || !found->copy)
        return {};
    const QByteArray &kept = *found->copy;
    if (fetched == kept)
        return {Fetched::Whole, kept};
    if (fetched.size() < kept.size() && kept.startsWith(fetched))
        return {Fetched::Cut, kept};
    return {Fetched::Other, kept};
}

QString message(const QList<Record> &records)
{
    if (records.isEmpty())
        return {};
    const bool one = records.size() == 1;
    QString text = one
        ? QStringLiteral("An upload that wrote directly over the file on the server was not seen to its end:\n")
        : QStringLiteral("Uploads that wrote directly over files on these servers were not seen to their end:\n");
    bool accessFiles = false;
    bool otherFiles = false;
    for (const Record &r : records)
        (r.isAccessFile() ? accessFiles : otherFiles) = true;
    for (qsizetype i = 0; i < records.size() && i < kNamedRecords; ++i)
        text += QStringLiteral("\n'%1' (%2): %3").arg(records[i].bookmark, records[i].host, records[i].target);
    if (records.size() > kNamedRecords)
        text += QStringLiteral("\nand %1 more.").arg(records.size() - kNamedRecords);
    text += one ? QStringLiteral("\n\nThe site's file may be incomplete.")
                : QStringLiteral("\n\nThe sites' files may be incomplete.");
    if (accessFiles)
        text += one ? QStringLiteral(" To put it back whole, choose that bookmark, Access it, then Upload.")
                    : QStringLiteral(" To put an htaccess file back whole, choose its bookmark, Access it, then "
                                     "Upload.");
    if (otherFiles)
        text += one            ? QStringLiteral(" Please upload that file again with Upload File.")
            : accessFiles ? QStringLiteral(" Please upload the other files again with Upload File.")
                               : QStringLiteral(" Please upload them again with Upload File.");
    return text;
}

void tell(const QString &dataFolder)
{
    const QString text = message(read(dataFolder));
    if (!text.isEmpty())
        prompter().msgBox(text);
}

void tidy(const QString &dataFolder)
{
    bool known = false;
    const QList<Record> records = readRecords(dataFolder, &known);
    QSet<QString> named;
    for (const Record &r : records) {
        const QString copy = copyPath(dataFolder, r);
        own_files::removeLink(copy);
        own_files::tighten(copy);
        named.insert(copy.mid(dataFolder.size() + 1));
    }
    // A record file that cannot be read may still name them.
    if (!known)
        return;
    // The folder itself may be the user's link: "/." opens what it leads to.
    own_files::removeNamedFiles(dataFolder + QStringLiteral("/."), [&named](const QString &name) {
        return isCopyName(name) && !named.contains(name);
    });
}

}
