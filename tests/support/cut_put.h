#pragma once

// What the tests of direct puts cut short share: a site's file of many
// rules, what a list and a written file hold, and where a record's copy is
// kept.

#include "core/pending_writes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class FtpServer;

namespace tarnwick {
class Window1;
}

namespace tarnwick::test {

// The file a cut put was writing, as its record keeps it: as Upload builds
// it, so that a list read from it builds it again.
inline const QByteArray kBeingWritten =
    "\n<Files 403.shtml>\norder allow,deny\nallow from all\n</Files>\n# being written\n"
    "deny from 10.7.0.1\ndeny from 10.7.0.2\ndeny from 192.0.2.77\n";

// What the start says after a record file it does not use, and before the
// kept files it names.
inline const QString kRecordsUnused = QStringLiteral(
    " Records it may hold are not used, so an upload may have been cut without a word: a site's htaccess file is then "
    "cut, and until it is put back whole, the web server may answer every visitor with an error (where the cut "
    "broke a line), "
    "or let in every address the rules after the cut refused. Access each site: "
    "where the file on the server is the beginning of a file kept in the data folder, Access says so and lists that "
    "file, and Upload puts it back whole.");
inline const QString kKeptFiles = QStringLiteral(
    "\n\nFiles such uploads were writing, and backups of them, are kept in the data folder; Upload Backup writes one "
    "to its site as it is:\n");

// What the start says before the kept files an older version left, which
// hold no hash.
inline const QString kUnverified = QStringLiteral(
    "These kept files were kept by an earlier version of Tarnwick, with no hash in their names and no record of them, "
    "so they cannot be verified: Access offers one only as such, and leaves out a last line with no line end; Upload "
    "Backup asks before it writes one. Nothing is deleted for them:\n");

// The record of the site's file on that server, as the bookmark "Site"
// names it.
pending_writes::Record siteRecord(const FtpServer &server);
// "# the site's rules" and `rules` deny rules of 10.8.x.y.
QByteArray siteRules(int rules);
// Every rule of `site` is in `file`, and so is "deny from `added`".
bool holdsEveryRule(const QByteArray &file, const QByteArray &site, const QString &added);
// The addresses of a file's deny rules, in order.
QStringList denied(const QByteArray &file);
// The addresses the IP list shows.
QStringList listed(Window1 *w);
// Where the record of that file keeps its copy; empty without a record.
QString keptPath(const QString &dataFolder, const pending_writes::Record &record);
// Where a kept copy stays as a backup once its site's file was seen whole
// without it: its date and hash, under the backups' name.
QString backupOf(const QString &copy);
// The message that tells where such a backup stays after an upload to the
// bookmark's site.
QString keptAsBackupMessage(const QString &bookmark, const QString &backup);
// Gives a kept copy a known date (14 March 2026, 09:26 local time), by which
// the start names it; the copy as the start names it then, length and all.
QString datedKeptCopy(const QString &copy);

}
