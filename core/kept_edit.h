#pragma once

// The file an Upload will write, kept in the data folder from its click
// until its outcome is seen: whatever ends the program before then (a
// logout, a kill, a lost display) leaves the edit there, and the next start
// says where, since the list that held it is gone with the program and the
// working copy is written over by the next Access.
//
// It is kept under a backup's name (its site and content hashed in it), so
// that Upload Backup takes it without a question and Access never compares
// it with the site's file. A list beside it names each edit kept and its
// upload; the record of the upload (pending_writes) names the kept file in
// what it tells, and where another record of that file stands and says
// more, the start tells the edit from this list.

#include "core/pending_writes.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace tarnwick::kept_edit {

struct Kept
{
    QString path;  // empty: nothing kept
    bool owned = false;  // written for this upload (not a backup already there)
};

// Keeps `bytes` for the site's file of `site`, written and synced to the
// disk, and on the list, before it returns. The reason on failure, else
// empty.
QString keep(const QString &dataFolder, const pending_writes::Record &site, const QByteArray &bytes, Kept *kept);
// The upload's outcome was seen, or the site holds the edit: the kept file
// goes (only one this upload wrote), and so does its line on the list. It is
// forgotten either way.
void drop(const QString &dataFolder, Kept &kept);
// How the edit gets to the site from its kept file, for the start's words.
QString wayText(const Kept &kept, const QString &bookmark);

// The edits on the list whose upload's record does not name them (another
// record of that file said more): what the start tells of them; empty where
// there are none.
QString startText(const QString &dataFolder);
// Tells it; the lines told go where `seen` says the user read them.
void tell(const QString &dataFolder, const std::function<bool()> &seen);

}
