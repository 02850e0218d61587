#pragma once

#include <QByteArray>
#include <QString>

namespace tarnwick::whole_file {

// Replaces the file at path with bytes, whole or not at all: every write's
// count, the flush and the device's error are checked before the new file
// takes the old one's place (QSaveFile::commit() alone reports success after
// a failed last write on a full disk and leaves an empty file). On failure
// the old file is left as it was and the reason is returned; the empty text
// means success.
//
// privateFile: one of the program's own files. The new file gets mode 0600,
// and a symbolic link standing at path is removed, never written through
// (QSaveFile would write to where it leads). Otherwise the old file's mode
// (or the default for a new one) is kept, and a link the user chose is
// followed as desktop programs do.
QString write(const QString &path, const QByteArray &bytes, bool privateFile = false);

// The text a failure report shows: the heading, the path and the reason.
QString failureText(const QString &heading, const QString &path, const QString &reason);

}
