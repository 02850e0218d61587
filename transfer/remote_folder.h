#pragma once

// What an upload learns from the listing of the target's folder, and the
// lines it sends besides put and rename.
//
// The listing is server-controlled text: only lines in the Unix "ls -l"
// form are believed, and a listing that holds any other line tells nothing
// about a name it does not show.

#include "transfer/ftp_client.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick::ftp {


struct ListingEntry
{
    QChar type;  // '-' file, 'd' folder, 'l' link, ...
    int mode = 0;  // permission bits, set-id and sticky bits included
    // As the listing names them; empty where it shows none.
    QString owner;
    QString group;
    QString name;  // for a link, the text before " -> "
    int links = 0;
    qint64 size = -1;  // in bytes, as listed
    // What follows the bits: '+' an ACL, '@' extended attributes, '.' a
    // security context; null where nothing does.
    QChar marker;

    // Same bits, owner and group, each shown: to a web server, one file
    // may stand in for the other.
    bool sameAccess(const ListingEntry &other) const;
    // Owner and group are the real ones. vsftpd's hide_ids and ProFTPD's
    // DirFakeUser/DirFakeGroup show every file as "ftp": that name says
    // nothing of who owns it.
    bool ownersShown() const;
    // Why a file put beside this one and renamed over it would not be the
    // same file to a reader; empty where the listing proves it would and
    // no owner or group can matter: everyone else may read it and only its
    // owner may write it (0644, 0604).
    QString renameRisk() const;
};

// An owner or group a listing shows: not empty, and not the "ftp" that
// servers hiding owners list for everyone.
bool isShownName(const QString &name);

// One line of a listing; nothing for a line in another form.
std::optional<ListingEntry> parseListingLine(const QString &line);

// The name of a temporary file of this program's uploads:
// ".htupload-" + 8 lower-case hex digits + ".tmp", nothing else.
bool isUploadLeftover(const QString &name);

class FolderListing
{
public:
    // Follows the client's output for the listing command; prompted: the
    // command's answer has begun. Refused: the server turned the command
    // down (any 5xx to it, before data); Failed: the listing broke off (a
    // 4xx, a failure after data began, the client's own error while it
    // read): it proves nothing and fails the step that asked for it.
    enum class Step { None, DataOpened, Complete, Refused, Failed };
    Step read(const OutputLine &line, bool prompted);
    // The client writes the listing's data into this local file (the
    // "ls" line names it: listLine()), never to its terminal, so no line
    // of the data can pass for a reply; the file is read once the server
    // says the listing is complete, and removed. Call before read().
    void writeTo(const QString &localFile);
    // The client is back at its prompt. A listing still receiving then
    // either ends with a reply the client printed on the line of its last
    // entry (data without a final line end), or failed.
    Step clientAtPrompt();
    // Between the data's start and end: the client's plain lines are entries.
    bool receiving() const { return m_receiving; }
    // The line that made the listing fail.
    QString failure() const { return m_failure; }
    // The server's reply that refused it (Refused), as the terminal's
    // reader read it.
    const OutputLine &refusal() const { return m_refusal; }
    // A listing stops past either bound, which no real folder reaches
    // (a server sending without end): it fails, and failure() says why.
    // Every line counts, and the bytes as they came. A listing written to
    // a file is bounded by the largest file the program writes (the
    // client's shell gets that limit), below kMostBytes.
    static constexpr qint64 kMostLines = 1000000;
    static constexpr qint64 kMostBytes = 128 * 1024 * 1024;
    // The listing failed for going on past those bounds.
    bool endless() const { return m_endless; }

    // Lines the client printed between the listing's start and end.
    void addLine(const QString &line);
    // A line already read as an entry.
    void addEntry(const ListingEntry &entry);
    // The server said the listing is complete.
    void complete() { m_complete = true; }
    // The server said it left names out ("Output truncated to 10000
    // matches"): the listing never shows a name missing.
    bool cut() const { return m_cut; }

    enum class Kind { Absent, File, Other, Unknown };
    // Absent only when the complete listing was read in full and does not
    // show the name.
    Kind kindOf(const QString &name) const;
    // The file of that name the listing shows; null otherwise.
    const ListingEntry *file(const QString &name) const;
    // Regular files named as this program's temporary files.
    QStringList leftovers() const;

private:
    const ListingEntry *find(const QString &name) const;

    Step ended(const OutputLine &reply);
    // The data's file, once the listing is complete.
    Step readFile();
    // Failed for going past a bound; `what` names it.
    Step endlessFailure(const QString &what);
    void removeFile();
    void noteCut(const OutputLine &reply);
    // A line of the data; false where it is a line of the client's own.
    void receive(const QString &line);

    QList<ListingEntry> m_entries;
    int m_foreign = 0;  // lines that are not Unix listing lines
    bool m_dataSetUp = false;  // the data connection's reply came
    bool m_dataOpened = false;
    bool m_broken = false;  // the client reported an error while reading
    QString m_failure;
    QString m_lastLine;  // the data's last line
    bool m_lastWasEntry = false;
    bool m_complete = false;
    bool m_cut = false;
    bool m_receiving = false;
    qint64 m_lines = 0;  // the data's lines so far
    qint64 m_bytes = 0;  // and their length
    bool m_endless = false;
    QString m_file;  // where the client writes the data; empty: to the terminal
    OutputLine m_refusal;
};

// "ls" with one argument: "-la FOLDER" (withOptions) or FOLDER. Servers
// expand wildcards in that argument: see mayBeExpanded(). With
// `localFile` (an absolute path) the data goes there, through "cat" (a
// listing written to a file directly shows the client's progress meter,
// whose timer cuts a listing that waits for data), and "." stands for no
// folder.
QString listLine(const QString &folder, bool withOptions, const QString &localFile = {});
// A file in `folder` (the data folder) for a listing's data.
QString listingFileIn(const QString &folder);
// A name a server may read as a pattern ("x[1]/" listed "x1/"): a listing
// of it may show another folder or file.
bool mayBeExpanded(const QString &name);
// "cd FOLDER".
QString cdLine(const QString &folder);
// "chmod MODE REMOTE" (the client sends SITE CHMOD), MODE in octal.
QString chmodLine(int mode, const QString &remote);
QString modeText(int mode);

// "modtime NAME"; readModified() gives the time the client printed, or
// an invalid time for any other line.
QString modtimeLine(const QString &name);
QDateTime readModified(const OutputLine &line);

// "www/" of "www/.htaccess"; "" for a name in the login folder.
QString folderOf(const QString &remote);

}
