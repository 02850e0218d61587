#include "transfer/kept_edit.h"

#include "core/pending_writes_shared.h"

namespace tarnwick::kept_edit {

QString keep(const QString &dataFolder, const pending_writes::Record &site, const QByteArray &bytes, Kept *kept)
{
    *kept = {};
    const QString name =
        pending_writes::backupNameOf(pending_writes::backupName(site, pending_writes::sha256(bytes)), site, bytes);
    const QString path = dataFolder + QLatin1Char('/') + name;
    // A backup of the same name and content is the edit already: it stays
    // when this upload ends. Any other file there is never written over.
    if (pending_writes::exists(path)) {
        if (pending_writes::readOwnFile(path) != bytes)
            return path + QStringLiteral(": another file of that name is there.");
        *kept = {path, false};
        return {};
    }
    if (const QString error = pending_writes::writeSynced(path, bytes); !error.isEmpty())
        return error;
    *kept = {path, true};
    return {};
}

void drop(Kept &kept)
{
    if (kept.owned && !kept.path.isEmpty())
        pending_writes::unlinkName(kept.path);
    kept = {};
}

QString wayText(const Kept &kept, const QString &bookmark)
{
    return QStringLiteral("The changes of that upload are kept in %1: to put them on the site, choose the bookmark "
                          "'%2', then FTP > Upload Backup htaccess and that file. It replaces the site's file whole.")
        .arg(kept.path, bookmark);
}

}
