#pragma once

// What the record file's code, the start's message and Access's findings
// share: the data folder's own files, read and written as the record file
// is, and the words for a put over a site's file.

#include "core/pending_writes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarnwick::pending_writes {

// A message of more records would fill the screen.
constexpr int kNamedRecords = 5;

// The path as the system takes it.
QByteArray local(const QString &path);
QString sha256(const QByteArray &bytes);
// The owner's own regular file, read whole, never through a link; the
// reason it cannot be in `why`.
std::optional<QByteArray> readOwnFile(const QString &path, QString *why = nullptr);
// A kept copy read once, as a stream, only as far as its bytes agree with
// the fetched file's beginning (none fetched: whole): `agrees` with its
// bytes, else nothing is held. Nothing is hashed here.
struct CopyRead
{
    bool agrees = false;
    QByteArray bytes;
};
CopyRead readAgainst(const QString &path, const std::optional<QByteArray> &fetched);
// The copy's name ties it to that site's file, for a content of that
// SHA-256 (this run's names), or by an older run's name alone.
bool isCopyBySha(const QString &name, const Record &record, const QString &sha);
bool isLegacyCopyOf(const QString &name, const Record &record);
// Something stands at that name (a link too).
bool exists(const QString &path);
// The name alone goes (a link standing there too), never what it leads to.
QString unlinkName(const QString &path);
// The record file holds these records, written whole and synced.
QString write(const QString &dataFolder, const QList<Record> &records);
// The file holds `bytes`, written whole and synced, with its folder; the
// path and the reason on failure.
QString writeSynced(const QString &path, const QByteArray &bytes);
// A kept copy's name for that site's file and content (its SHA-256 in
// hex), dated now; and the name it has as a backup Upload Backup takes.
QString backupName(const Record &record, const QString &sha);
QString backupNameOf(const QString &copyName, const Record &record, const QByteArray &bytes);
// The kept copies in the data folder, by name; with the backups too when
// `backups`.
QStringList copiesIn(const QString &dataFolder, bool backups = false);
// A file of the data folder with its date and length.
QString datedLine(const QString &path);

// A copy of a site's file that no record names.
struct Unrecorded
{
    QString name;  // in the data folder
    QByteArray bytes;
};
// What stands beside a record.
Standing examine(const QString &dataFolder, const Record &record);
// The record of that file in the book, if any.
std::optional<Record> recordOf(const Book &book, const Record &record);
// Each copy of that site's file no record names, the last by name first,
// read one at a time.
void forUnrecordedCopies(const QString &dataFolder, const Book &book, const Record &record,
                         const std::function<void(const Unrecorded &)> &each);
// The copy stays as a backup, no longer compared: where it stays.
QString toBackup(const QString &dataFolder, const QString &copy, const Record &record, const QByteArray &bytes,
                 QString *error = nullptr);

// The bookmarks the program holds now; none where the program has none to
// tell (no main window).
std::optional<QList<Record>> bookmarks();
// The record knows its bookmark, and the program holds it no longer.
bool bookmarkGone(const Record &record);

// A kept file or backup in the data folder, as it stands.
struct KeptFile
{
    QString path;
    enum class State {
        Verified,  // its bytes match the hash in its name (for `site`, where one is known)
        Damaged,  // they match it for no record or bookmark: no way back
        Unreadable,  // it cannot be read: `why`, and how to give it back
        Unverified,  // an older version's name, no hash, no record: `site` by its name
    } state = State::Damaged;
    std::optional<Record> site = {};
    QString holds = {};  // what it holds, where it is not verified
    QString why = {};  // why it is damaged, or cannot be read
};
// The kept files (with the backups too when `backups`), by name; each
// verified by the record that names it, else by the records and bookmarks.
// Each is read once, and none held. With `unchecked`, only the newest few
// by the dates their names hold are read: how many others are not goes
// there.
QList<KeptFile> keptFiles(const QString &dataFolder, const Book &book, bool backups,
                          qsizetype *unchecked = nullptr);
// Why the file at `path` cannot be read, and how to give it back (its mode,
// its owner, a link standing there); empty where nothing stands there.
QString unreadableWhy(const QString &path);
// A symbolic link the start removed from a kept copy's name: where it led.
std::optional<QString> removedLink(const QString &path);

// Of a kept file's name: its content's hash, where the name holds one.
QString contentHashIn(const QString &name);

// The words (cut_put_words.cpp).
// What a file holds: its size, its lines and how it ends.
QString holdsText(const QByteArray &bytes);
// A kept file that is no way back, and why; the words before a list of them.
QString unusableLine(const KeptFile &k);
QString unusableText(const QStringList &lines);
// Older versions' copies, which hold no hash: one a line, then the words
// before them.
QString unverifiedLine(const KeptFile &k);
QString unverifiedText(const QStringList &lines);
// How many kept files were not read now, in words.
QString notReadText(qsizetype unchecked);
QString damageText(const QString &dataFolder, const Standing &s);
extern const QString kWayLeft;
QString wayLostText(qint64 length, bool copyUnreadable = false);
extern const QString kVisitorsNow;
QString unreadableText(const QString &dataFolder, const QString &reason);
extern const QString kRecordsUnused;
QString sentence(const QString &text);
QString endWords(const Record &r);
QString cutCause(const Record &r);
QString keptFilesText(const QString &dataFolder);

}
