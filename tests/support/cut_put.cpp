/*
 * Helpers for tests of interrupted direct uploads: they build a site's rule file, compare a
 * written file with it, read the window's IP list, and derive the paths and messages that kept
 * copies get. A file is treated as lines split on '\n', and only lines beginning "deny from "
 * count as rules.
 */
#include "support/cut_put.h"

#include "main_window/main_window.h"
#include "support/ftp_server.h"

#include <QDateTime>
#include <QFile>

namespace tarnwick::test {

pending_writes::Record siteRecord(const FtpServer &server)
{
    return {"Site", "127.0.0.1", QString::number(server.port()), server.user(), "www/.htaccess"};
}

QByteArray siteRules(int rules)
{
    QByteArray out = "# the site's rules\n";
    // Rule i ends in i/256%256 and i%256; e.g. i = 300 gives 1 and 44, so up to 65536 rules are
    // all distinct.
    for (int i = 0; i < rules; ++i)
        out += "deny from 10.8." + QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(i % 256) + '\n';
    return out;
}

bool holdsEveryRule(const QByteArray &file, const QByteArray &site, const QString &added)
{
    const QList<QByteArray> lines = file.split('\n');
    for (const QByteArray &rule : site.split('\n')) {
        // Comments and other lines need not survive; each deny rule must appear as a whole line.
        if (rule.startsWith("deny from ") && !lines.contains(rule))
            return false;
    }
    return lines.contains("deny from " + added.toLatin1());
}

QStringList denied(const QByteArray &file)
{
    QStringList out;
    for (const QByteArray &line : file.split('\n')) {
        if (line.startsWith("deny from "))
            out << QString::fromLatin1(line.mid(10));
    }
    return out;
}

QStringList listed(Window1 *w)
{
    QStringList out;
    for (int r = 0; r < w->Listbox1->listCount(); ++r)
        out << w->Listbox1->cell(r, 0);
    return out;
}

QString keptPath(const QString &dataFolder, const pending_writes::Record &record)
{
    const std::optional<pending_writes::Standing> found = pending_writes::standing(dataFolder, record);
    // An empty path when no standing record matches.
    return found ? pending_writes::copyPath(dataFolder, found->record) : QString();
}

QString backupOf(const QString &copy)
{
    QString out = copy;
    // Only the "/htaccess-kept-" part changes; a path without it comes back unchanged.
    return out.replace("/htaccess-kept-", "/htaccess-backup-");
}

QString keptAsBackupMessage(const QString &bookmark, const QString &backup)
{
    return QStringLiteral("The file that an earlier upload to '%1' was writing directly over the site's file is not "
                          "what the server holds now. It stays as a backup in %2; Upload Backup writes it to the site.")
        .arg(bookmark, backup);
}

QString datedKeptCopy(const QString &copy)
{
    QFile file(copy);
    // Sets a fixed modification time, so the name the start shows can be compared; on failure the
    // returned text says so instead, and a comparison with it fails.
    if (!file.open(QIODevice::ReadWrite)
        || !file.setFileTime(QDateTime(QDate(2026, 3, 14), QTime(9, 26)), QFileDevice::FileModificationTime))
        return QStringLiteral("(the date of %1 could not be set)").arg(copy);
    return QStringLiteral("%1 (2026-03-14 09:26, %2 bytes)").arg(copy).arg(file.size());
}

}
