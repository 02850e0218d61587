#pragma once

// Puts written straight over a site's file, recorded in the data folder
// from before the put until what it wrote is listed and seen readable by
// the web server as it was before the first write. A record that outlives
// its run (a crash, a kill, power lost mid-put, a check not made) is told
// at the next start, and at every start after, until an upload to that file
// is seen sound: the site's file may be cut or unreadable, and nothing else
// would say so.
//
// Beside the record of a put over an access file lies the file the put was
// writing, under a name Upload Backup takes: the next Access of that site
// lists it where the server holds a cut copy of it (or none), so that Upload
// puts it back whole. A copy goes only once the server holds its content
// whole; otherwise it stays, as a backup that is no longer compared. A copy
// is the way back on its own too: its name ties it to its site (below), so
// that Access finds the cut file it begins when its record is lost. Nothing
// is deleted for a record file that cannot be used (it is set aside) or a
// copy that is not what its record says.
//
// The record file and the copies are kept by pending_writes.cpp; what the
// start tells of them is start_message.cpp, what Access finds and tells is
// access_message.cpp, and the words both use are cut_put_words.cpp.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarnwick::pending_writes {

struct Record
{
    QString bookmark;  // the bookmark's name, as it was at the put
    QString host;
    QString port;
    QString user;
    QString target;  // the site's file as the bookmark names it ("www/.htaccess")
    // The bookmark's row id and the stamp it was made with, which outlive
    // an edit of its fields: the record follows its bookmark. Records of
    // older runs hold neither and are matched by the fields above.
    QString bookmarkId = {};
    QString bookmarkStamp = {};
    // The kept copy of what the put writes (access files): its name in the
    // data folder, its length and its SHA-256 in hex. Records of older runs
    // hold none of them: their copy has the name legacyCopyName gives.
    QString copy = {};
    qint64 copyLength = -1;
    QString copySha256 = {};
    // How the put's run last saw it. Unseen: the run ended before it could
    // see the put end (killed, crashed, power lost). Cut: the run saw it
    // end short; endedBy says what cut it, cutAt how many bytes the client
    // counted (-1: not known). Written: the server confirmed the file
    // whole, and the run ended before what the server left of it was
    // listed and judged. Unchecked: the put was seen whole, but what the
    // server left of the file could not be checked or repaired, or is not
    // what the web server could read before; endedBy says why. Told: the
    // upload ended as a full run does, but the program ended before its
    // window could say what endedBy holds: told once, at the next start.
    enum class Ending { Unseen, Cut, Written, Unchecked, Told };
    Ending ending = Ending::Unseen;
    QString endedBy = {};
    qint64 cutAt = -1;
    // The site's file as listed before the first write that this record
    // covers (type '-'; mode -1: not listed). Every later write judges what
    // it left by this, never by a file the program itself left.
    struct Listed
    {
        int mode = -1;
        QString owner = {};
        QString group = {};
        int links = 0;
        QChar marker = {};
        bool known() const { return mode >= 0; }
    };
    Listed before = {};

    // The same file of the same bookmark (its fields may have changed
    // since), or the same file on the same server: the bookmark's name may
    // change.
    bool sameFile(const Record &other) const;
    bool knowsBookmark() const { return !bookmarkId.isEmpty(); }
    // The site's access file, which Access lists and Upload writes back:
    // the file the put writes is kept beside the record.
    bool isAccessFile() const;
};

// A bookmark's stamp as a record keeps it, from its cache row's date and
// time.
inline QString bookmarkStamp(const QString &date, const QString &time)
{
    return date + QLatin1Char(' ') + time;
}

// The file in the data folder that holds them.
QString path(const QString &dataFolder);
// Where the file a put over that site's file was writing is kept.
QString copyPath(const QString &dataFolder, const Record &record);
// A kept copy's name, of this run's form or an older one's.
bool isCopyName(const QString &name);
// The name a copy stays under once its site's file was seen whole without
// it: Upload Backup takes it, Access no longer compares it.
bool isBackupName(const QString &name);
// The copy is that site's file's by its name: an older run's name is the
// site's own; this run's names hash the site with the copy's content, so a
// copy that changed since is no one's.
bool isCopyOf(const QString &name, const Record &record, const QByteArray &bytes);

// The records, and why their file cannot be read (empty: it was read, or
// there is none). A file that cannot be read whole is never written over.
struct Book
{
    QList<Record> records;
    QString unreadable;
};
Book readBook(const QString &dataFolder);
// The records alone.
QList<Record> read(const QString &dataFolder);

// What stands beside a record.
enum class Kept {
    None,  // no copy belongs to it (not an access file)
    Whole,  // its copy, as the record describes it
    Missing,  // no copy there
    Unlike,  // a file there that is not the one the record describes: damaged
    Unreadable,  // a file there that this user cannot read (its mode, its owner)
};
struct Standing
{
    Record record;
    Kept kept = Kept::None;
    QByteArray copy;  // the copy, when Whole; what it holds, when Unlike
    QString why = {};  // why it cannot be read, and how to give it back (Unreadable)
};

// The bookmarks the program holds now, each as the record of its access
// file: a kept copy is verified against them, and a record whose bookmark
// is gone is told so. Set once by the main window.
void setBookmarkSource(std::function<std::optional<QList<Record>>()> source);
// The record of that file and its copy, as they stand.
std::optional<Standing> standing(const QString &dataFolder, const Record &record);
// The file kept for that record; none when it is not there whole.
std::optional<QByteArray> keptCopy(const QString &dataFolder, const Record &record);

// Records the put (replacing a record of the same file) with a copy of
// what it writes (none: no copy is kept), both written, flushed and synced
// to the disk before it returns. A copy of the same content the replaced
// record kept is taken over; any other copy it kept stays. The record keeps
// the ending it is given. `added` gets the record as written. On failure
// nothing is recorded and the text names the file that could not be written
// and why; empty on success.
QString add(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &copy = std::nullopt,
            Record *added = nullptr);
// How the run saw the recorded put of that file end (Record::Ending); the
// rest of its record stays. Nothing is done where there is no such record.
// The reason on failure.
QString mark(const QString &dataFolder, const Record &record, Record::Ending ending, const QString &endedBy,
             qint64 cutAt = -1);
// Puts `earlier` (none: no record) back in place of the record `added` of
// that file, whose put was refused before it wrote: a copy only `added`
// named goes. The reason on failure.
QString withdraw(const QString &dataFolder, const Record &added, const std::optional<Record> &earlier);
// The file is whole again and holds `written` (none: not known): its record
// goes, and its copy where that is what the server holds. `kept` gets the
// copy that stays. The reason on failure.
QString remove(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &written = std::nullopt,
               QString *kept = nullptr);
// The server confirmed the file whole and holds `written` (none: not
// known): its copy is settled as remove() settles it, and the record stays,
// as written, until what the server left of the file is seen to be what
// the web server could read before (remove), or is not (mark Unchecked).
QString markWritten(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &written,
                    QString *kept = nullptr);
// A record of that copy ended: the copy goes where the server holds it whole
// (`written`), else it stays as a backup under a name Upload Backup takes,
// no longer compared. A copy that is not what its record says is no way
// back: it is left as it is and not named. Where it stays, or empty.
QString settleCopy(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &written);

// Where `path` is a kept copy or backup in the data folder whose bytes do
// not match the hash in its name for any record or bookmark (or that cannot
// be read): what is wrong with it. Empty for any other file.
QString damageOf(const QString &dataFolder, const QString &path);

// What a file fetched from a site is, beside a record of a put over it.
enum class Fetched {
    Unrecorded,  // no record of that file
    Whole,  // the kept file itself
    Cut,  // its beginning: the put was cut there
    Gone,  // the server has no such file (some delete a cut upload)
    Other,  // neither: the server's own file, or changed since
    Damaged,  // a record, but its copy is missing or not the file it describes
    Unknown,  // the record file cannot be read, and no kept file begins the fetched one
};
struct Comparison
{
    Fetched kind = Fetched::Unrecorded;
    qint64 fetchedLength = -1;
    qsizetype fetchedLines = 0;
    Standing standing;  // its copy: the kept file (Whole, Cut, Gone, Other)
    QString unreadable;  // why the record file cannot be read (Unknown)
    // Cut or Gone told by a copy of that site that no record names (its
    // record lost, moved away, or not the copy's). standing.record.copy
    // names it.
    bool unrecorded = false;
    // The user says whether the site's file is cut: it ends at a line end,
    // so it may be a whole shorter file written since (or it is gone, and
    // no record says a put was writing it).
    bool asked = false;
    // The copy's name holds no hash and no record gives one (an older
    // run's copy): it is offered only as a file that cannot be verified.
    bool unverified = false;
    // The fetched file is known to be cut (a record of a put over it that
    // was not seen whole, or a kept file it begins) and ends in a line cut
    // short: that line, which the list leaves out. Apache would refuse the
    // whole file for it, or read an address cut short as a whole range.
    QByteArray brokenEnd = {};
};
// fetched: none when the server has no such file. A put seen whole but
// not checked (Ending::Unchecked) left nothing to put back: Unrecorded.
Comparison compare(const QString &dataFolder, const Record &record, const std::optional<QByteArray> &fetched);
// What Access tells of that comparison; empty when nothing needs telling.
QString accessText(const QString &dataFolder, const Comparison &found);
// A put over that site's file was seen whole but what the server left of
// it was not checked, or not seen readable (Written, Unchecked): what Access
// tells of it until an Upload's check sees it sound. Empty otherwise.
QString writtenUncheckedText(const QString &dataFolder, const Record &record);
// What Access tells of a cut line it leaves out of the list (brokenEnd).
QString brokenEndText(const Comparison &found);
// For a comparison the user decides (`asked`): the question whether the
// list shows that copy (Yes) and what it means.
QString unrecordedQuestion(const QString &dataFolder, const Comparison &found);
QString unrecordedExplanation(const Comparison &found);
// The user says the site's file is whole as the server holds it: that copy
// stays as a backup, no longer compared. Where it stays; the reason it
// could not be moved in `error`.
QString keepAsBackup(const QString &dataFolder, const Comparison &found, QString *error = nullptr);
// The site's file of `record` was seen whole, holding `written` (none: not
// known): every copy of that site no record names goes where the server
// holds its content, else stays as a backup. Where each stays.
QStringList settleUnrecorded(const QString &dataFolder, const Record &record,
                             const std::optional<QByteArray> &written);

// At start, before anything reads it: what stands at the record file's name
// and cannot be used (a symbolic link, a pipe, a folder, a file that cannot
// be read whole) is moved aside under a dated name, unread where it is no
// file: never deleted, never followed. The records that could be read are
// carried to a new record file, so that every direct put can go at once.
// What the start tells of it, every kept file named, or empty.
QString clearName(const QString &dataFolder);

// Before a command that reads or writes the records (Access, an upload):
// what has become of the record file since the start is set aside now as
// clearName does, and told.
void setAsideNow(const QString &dataFolder);

// The start-up message for what the data folder holds: the records, copies
// missing or unlike, a record file that cannot be read, the files written
// whole whose check was not made (told apart), and what clearName set
// aside (`cleared`), with every kept file.
QString message(const QString &dataFolder, const QString &cleared = {});
// Tells the user of the records an earlier run left. What is told once
// goes only where `seen` says the user read it (none: once shown).
void tell(const QString &dataFolder, const QString &cleared = {}, const std::function<bool()> &seen = {});
// At start, in a folder only this run uses: links standing at the copies'
// names go, never what they lead to. No copy is deleted: one no record names
// may be the only way back to a site's file.
void tidy(const QString &dataFolder);

}
