#pragma once

// What the record file's code, the start's message and Access's findings
// share: the data folder's own files, read and written as the record file
// is, and the words for a put over a site's file.

#include "core/pending_writes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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
// The kept copies and backups that are a way back, one a line, each with
// its date and length.
QString datedCopies(const QString &dataFolder);
// A file of the data folder with its date and length.
QString datedLine(const QString &path);
// Those that are not (damaged, unreadable), each with why.
QString unusableCopiesText(const QString &dataFolder);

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
// The copies of that site's file no record names, the newest first.
QList<Unrecorded> unrecordedCopies(const QString &dataFolder, const Book &book, const Record &record);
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
        Verified,  // its bytes match the hash in its name, for `site`
        Damaged,  // they match it for no record or bookmark: no way back
        Unreadable,  // it cannot be read: `why`, and how to give it back
    } state = State::Damaged;
    std::optional<Record> site = {};
    QByteArray bytes = {};
    QString why = {};  // why it is damaged, or cannot be read
};
// The kept files (with the backups too when `backups`), by name; each
// verified by the record that names it, else by the records and bookmarks.
QList<KeptFile> keptFiles(const QString &dataFolder, const Book &book, bool backups);
// Why the file at `path` cannot be read, and how to give it back (its mode,
// its owner, a link standing there); empty where nothing stands there.
QString unreadableWhy(const QString &path);
// A symbolic link the start removed from a kept copy's name: where it led.
std::optional<QString> removedLink(const QString &path);

// compare() before it looks for a cut line at the fetched file's end.
Comparison compareKept(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &fetched);

// The words (cut_put_words.cpp).
// What a file holds: its size, its lines and how it ends.
QString holdsText(const QByteArray &bytes);
// A kept file that is no way back, and why; the words before a list of them.
QString unusableLine(const KeptFile &k);
QString unusableText(const QStringList &lines);
QString damageText(const QString &dataFolder, const Standing &s);
extern const QString kWayLeft;
QString wayLostText(qint64 length);
extern const QString kVisitorsNow;
QString unreadableText(const QString &dataFolder, const QString &reason);
extern const QString kRecordsUnused;
QString sentence(const QString &text);
QString endWords(const Record &r);
QString cutCause(const Record &r);
QString keptFilesText(const QString &dataFolder);

}
