// The kept files as they stand: each read once, as a stream where only its
// beginning can matter, verified by its record or the hash in its name,
// and told by why it is no way back where it is not.
#include "core/cut_judgement.h"
#include "core/pending_writes.h"
#include "core/pending_writes_shared.h"
#include "platform/own_files.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::pending_writes {

CopyRead readAgainst(const QString &path, const std::optional<QByteArray> &fetched)
{
    CopyRead out;
    const int fd = ::open(local(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return out;
    struct stat st{};
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size <= 0
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return out;
    }
    // The one copy held: read once, as far as it agrees with the fetched
    // file's beginning.
    const qint64 size = st.st_size;
    const qint64 compared = fetched ? std::min<qint64>(size, fetched->size()) : 0;
    out.bytes.reserve(qsizetype(size));
    char buffer[1 << 16];
    while (out.bytes.size() < size) {
        const qint64 n = file.read(buffer, std::min<qint64>(sizeof buffer, size - out.bytes.size()));
        if (n <= 0)
            return {};
        const qint64 at = out.bytes.size();
        out.bytes.append(buffer, qsizetype(n));
        if (at < compared
            && std::memcmp(out.bytes.constData() + at, fetched->constData() + at, size_t(std::min(n, compared - at)))
                != 0)
            return {};
    }
    out.agrees = true;
    return out;
}

QString unreadableWhy(const QString &path)
{
    struct stat st{};
    if (::lstat(local(path).constData(), &st) != 0)
        return {};
    const QString quoted = QLatin1Char('\'') + path + QLatin1Char('\'');
    if (S_ISLNK(st.st_mode)) {
        const QString target = QFile::symLinkTarget(path);
        return QStringLiteral("a symbolic link stands at its name, leading to %1; it is never followed. Remove the "
                              "link and put the file itself there to give it back")
            .arg(target.isEmpty() ? QStringLiteral("nothing that exists") : target);
    }
    if (st.st_uid != ::geteuid()) {
        // Each name is taken before the next look-up: both share one buffer.
        const struct passwd *pw = ::getpwuid(st.st_uid);
        const QString owner = pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("user id %1").arg(st.st_uid);
        const struct passwd *me = ::getpwuid(::geteuid());
        const QString mine = me ? QString::fromLocal8Bit(me->pw_name) : QString::number(::geteuid());
        return QStringLiteral("it belongs to another user (%1), and Tarnwick reads only its own files. As root, "
                              "chown %2 %3 gives it back")
            .arg(owner, mine, quoted);
    }
    if (S_ISREG(st.st_mode))
        return QStringLiteral("its mode is %1, which does not let its owner read it. chmod 600 %2 gives it back")
            .arg(QString::number(st.st_mode & 07777, 8).rightJustified(3, QLatin1Char('0')), quoted);
    return QStringLiteral("it could not be read (%1)").arg(own_files::reason(EACCES));
}

namespace {
// One kept file as it stands, read once; what it holds is kept in words
// only where it is no way back, never its bytes.
KeptFile keptFile(const QString &dataFolder, const Book &book, const QList<Record> &candidates, const QString &path)
{
    KeptFile kept{path};
    const QString name = path.mid(dataFolder.size() + 1);
    const std::optional<QByteArray> bytes = readOwnFile(path);
    if (!bytes) {
        kept.state = KeptFile::State::Unreadable;
        kept.why = unreadableWhy(path);
        return kept;
    }
    // Its record says what it holds; else its name ties it to a site.
    const auto named = std::find_if(book.records.begin(), book.records.end(), [&](const Record &r) {
        return !r.copySha256.isEmpty() && copyPath(dataFolder, r) == path;
    });
    const QString sha = sha256(*bytes);
    const QString content = contentHashIn(name);
    if (named != book.records.end()) {
        if (bytes->size() == named->copyLength && sha == named->copySha256) {
            kept.state = KeptFile::State::Verified;
            kept.site = *named;
        } else {
            kept.why = QStringLiteral("its bytes are not what its record and the hash in its name say");
        }
    } else if (content.isEmpty()) {
        // An older version's name holds no hash, and no record gives one.
        kept.state = KeptFile::State::Unverified;
        for (const Record &c : candidates) {
            if (isLegacyCopyOf(name, c)) {
                kept.site = c;
                break;
            }
        }
    } else if (!sha.startsWith(content)) {
        kept.why = QStringLiteral("its bytes do not match the hash in its name");
    } else {
        // Whole by its own hash, though perhaps no bookmark held now is
        // its site.
        kept.state = KeptFile::State::Verified;
        for (const Record &c : candidates) {
            if (isCopyBySha(name, c, sha)) {
                kept.site = c;
                break;
            }
        }
    }
    if (kept.state != KeptFile::State::Verified)
        kept.holds = holdsText(*bytes);
    return kept;
}
}

QList<KeptFile> keptFiles(const QString &dataFolder, const Book &book, bool backups, qsizetype *unchecked)
{
    QList<Record> candidates = book.records;
    if (const std::optional<QList<Record>> held = bookmarks())
        candidates += *held;
    QStringList paths = copiesIn(dataFolder, backups);
    // Many copies are told in short: the newest by the dates their names
    // hold are read, the rest only when Access or Upload Backup uses them.
    if (unchecked && paths.size() > kNamedRecords) {
        QList<cut_judgement::Copy> copies;
        for (const QString &path : paths)
            copies.append({path, cut_judgement::datedBy(QFileInfo(path).fileName())});
        copies = cut_judgement::newestFirst(copies);
        *unchecked = copies.size() - kNamedRecords;
        QStringList newest;
        for (qsizetype i = 0; i < kNamedRecords; ++i)
            newest << copies[i].name;
        paths.removeIf([&newest](const QString &p) { return !newest.contains(p); });
    } else if (unchecked) {
        *unchecked = 0;
    }
    QList<KeptFile> out;
    for (const QString &path : paths)
        out.append(keptFile(dataFolder, book, candidates, path));
    return out;
}

QString damageOf(const QString &dataFolder, const QString &path)
{
    const QFileInfo info(path);
    if (dataFolder.isEmpty() || QFileInfo(info.absolutePath()).canonicalFilePath() != QFileInfo(dataFolder).canonicalFilePath()
        || (!isCopyName(info.fileName()) && !isBackupName(info.fileName())))
        return {};
    const Book book = readBook(dataFolder);
    QList<Record> candidates = book.records;
    if (const std::optional<QList<Record>> held = bookmarks())
        candidates += *held;
    // That file alone is read.
    const KeptFile k = keptFile(dataFolder, book, candidates, dataFolder + QLatin1Char('/') + info.fileName());
    if (k.state == KeptFile::State::Unreadable)
        return QStringLiteral("%1 cannot be read: %2.").arg(path, k.why);
    if (k.state == KeptFile::State::Damaged)
        return QStringLiteral("%1 is damaged: %2 (it holds %3), so it is not known to be the file an upload was "
                              "writing.")
            .arg(path, k.why, k.holds);
    if (k.state == KeptFile::State::Unverified)
        return QStringLiteral("%1 cannot be verified: an earlier version of Tarnwick kept it with no hash in its name, "
                              "and no record describes it (it holds %2), so it is not known to be the file an upload "
                              "was writing whole.")
            .arg(path, k.holds);
    return {};
}

}
