#pragma once

#include <QString>

#include <functional>

// The program's own files and folders are reached by name, never through a
// symbolic link: a link standing where one of them belongs may lead anywhere
// (another folder of the user's, a key file), and following it would write,
// empty or delete what it leads to.
namespace tarnwick::own_files {

// The system's text for an errno value ("Read-only file system").
QString reason(int error);
// The file (never through a link) or the folder on the disk; the reason
// when it could not be, else empty.
QString sync(const QString &path, bool folder = false);

// Removes a symbolic link standing at path (the link alone, never what it
// leads to). True when no link stands there now.
bool removeLink(const QString &path);

// Clears the group and other bits of the owner's own entry at path; never
// adds a bit (a read-only file stays read-only) and never follows a link.
void tighten(const QString &path);

// A real folder of the owner's at path that no one else may enter: a link
// there is removed and a folder made in its place. The reason on failure,
// else the empty text.
QString makePrivateFolder(const QString &path);

// Removes the owner's files (or links) directly in folder whose names the
// test accepts. The folder is opened without following a link and must be
// the owner's: nothing outside it is touched, nor anything it does not name.
void removeNamedFiles(const QString &folder, const std::function<bool(const QString &)> &named);

}
