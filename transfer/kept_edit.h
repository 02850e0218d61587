#pragma once

// The file an Upload will write, kept in the data folder from its click
// until its outcome is seen: whatever ends the program before then (a
// logout, a kill, a lost display) leaves the edit there, and the next start
// says where, since the list that held it is gone with the program and the
// working copy is written over by the next Access.
//
// It is kept under a backup's name (its site and content hashed in it), so
// that Upload Backup takes it without a question and Access never compares
// it with the site's file.

#include "core/pending_writes.h"

#include <QByteArray>
#include <QString>

namespace tarnwick::kept_edit {

struct Kept
{
    QString path;  // empty: nothing kept
    bool owned = false;  // written for this upload (not a backup already there)
};

// Keeps `bytes` for the site's file of `site`, written and synced to the
// disk before it returns. The reason on failure, else empty.
QString keep(const QString &dataFolder, const pending_writes::Record &site, const QByteArray &bytes, Kept *kept);
// The upload's outcome was seen, or the site holds the edit: the kept file
// goes (only one this upload wrote). It is forgotten either way.
void drop(Kept &kept);
// How the edit gets to the site from its kept file, for the start's words.
QString wayText(const Kept &kept, const QString &bookmark);

}
