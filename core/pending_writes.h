#pragma once

// Puts written straight over a site's file, recorded in the data folder
// from just before the put until the server confirms the file whole. A
// record that outlives its run (a crash, a kill, power lost mid-put) is
// told at the next start, and at every start after, until an upload to that
// file succeeds: the site's file may be cut, and nothing else would say so.
//
// Beside the record of a put over an access file lies the file the put was
// writing: the next Access of that site lists it where the server holds a
// cut copy of it, so that Upload puts it back whole.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tarnwick::pending_writes {

struct Record
{
    QString bookmark;  // the bookmark's name, as it was at the put
    QString host;
    QString port;
    QString user;
    QString target;  // the site's file as the bookmark names it ("www/.htaccess")

    // The same file on the same server: the bookmark's name may change.
    bool sameFile(const Record &other) const;
    // The site's access file, which Access lists and Upload writes back:
    // the file the put writes is kept beside the record.
    bool isAccessFile() const;
};

// The file in the data folder that holds them.
QString path(const QString &dataFolder);
// Where the file a put over that site's file was writing is kept.
QString copyPath(const QString &dataFolder, const Record &record);
// A name of that form, in the data folder.
bool isCopyName(const QString &name);

// What the file holds; none when it is missing or cannot be read.
QList<Record> read(const QString &dataFolder);

// The record of that file and the copy beside it, as they stand.
struct Standing
{
    Record record;
    std::optional<QByteArray> copy;
};
std::optional<Standing> standing(const QString &dataFolder, const Record &record);
// The file kept for that record; none when there is none or it cannot be read.
std::optional<QByteArray> keptCopy(const QString &dataFolder, const Record &record);

// Records the put (replacing a record of the same file) with a copy of
// what it writes (none: no copy is kept). The reason when a file could not
// be written, else the empty text.
QString add(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &copy = std::nullopt);
// The file is whole again: its record and copy go. The reason on failure.
QString remove(const QString &dataFolder, const Record &record);

// What a file fetched from a site is, beside a record of a put over it.
enum class Fetched {
    Unrecorded,  // no record (or no kept copy) of that file
    Whole,  // the kept file itself
    Cut,  // its beginning: the put was cut there
    Other,  // neither: the server's own file, or changed since
};
struct Comparison
{
    Fetched kind = Fetched::Unrecorded;
    QByteArray kept;
};
Comparison compare(const QString &dataFolder, const Record &record, const QByteArray &fetched);

// The start-up message for these records; empty for none.
QString message(const QList<Record> &records);
// Tells the user of the records an earlier run left.
void tell(const QString &dataFolder);
// At start, in a folder only this run uses: kept copies no record names
// (a run ended between writing the one and the other) go; the others'
// links go, never what they lead to.
void tidy(const QString &dataFolder);

}
