#pragma once

// Puts written straight over a site's file, recorded in the data folder
// from just before the put until the server confirms the file whole. A
// record that outlives its run (a crash, a kill, power lost mid-put) is
// told at the next start, and at every start after, until an upload to that
// file succeeds: the site's file may be cut, and nothing else would say so.

#include <QList>
#include <QString>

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
};

// The file in the data folder that holds them.
QString path(const QString &dataFolder);

// What the file holds; none when it is missing or cannot be read.
QList<Record> read(const QString &dataFolder);
// Records the put (replacing a record of the same file). The reason when
// the file could not be written, else the empty text.
QString add(const QString &dataFolder, const Record &record);
// The file is whole again: its record goes. The reason on failure.
QString remove(const QString &dataFolder, const Record &record);

// The start-up message for these records; empty for none.
QString message(const QList<Record> &records);
// Tells the user of the records an earlier run left.
void tell(const QString &dataFolder);

}
