#pragma once

// What the upload, delete and file-upload palettes say to the ftp client
// and what each reply means. The palette shows it: it sends the lines
// asked for, shows the status of the outcome, and runs the clock.
//
// A delete sends its one command after the login; success is its 250.
//
// An upload changes the site's file in one way only, its content:
//  1. binary mode, then "cd" into the target's folder: everything after it
//     names plain names there, so no server reads a folder name such as
//     "x[1]" as a pattern and answers for another folder;
//  2. (Upload) the site's file is fetched again and compared with the file
//     the list was read from; when it changed, nothing is written;
//  3. whether the target exists is asked of that one name ("size"), never
//     concluded from a folder listing that may hide dot files or be cut;
//  4. the folder is listed without a path argument: it shows the target's
//     bits, links, owner and group, and the temporary files earlier
//     uploads left;
//  5. (a put the network's buffers may hold for longer than the client's
//     usual wait for its final reply runs in a client that waits as long
//     as the stall limit; no listing runs in that one: the client is ended
//     and started again between them)
//  6. only where that listing proves a new file can be the same file to a
//     reader (a plain file with one name, no ACL or attribute mark, its
//     owner may write it, real owners shown) and no owner or group can
//     matter (everyone else may read it, only its owner may write it:
//     listed names may be made up) does the file go to a temporary name
//     beside the target; after the put's 226 and the client's count of
//     every byte it gets a mode the target is not listed with (0600), and
//     is listed: only when the listing shows that mode (some listings make
//     modes up) and the target's owner, group and marks does it take the
//     target's bits and get renamed over the target. A listing that does
//     not show the mode set sends the file over the target directly and
//     sets no mode after it. A new target gets the mode the web server
//     needs (newFileMode);
//  7. what the write left is listed and judged against what the site's
//     file was (WrittenFileCheck): where the server stored a new file, its
//     group is unknown, so the old group's read goes to everyone else and
//     only the owner keeps write, and the user is told; where nothing
//     listed changed, nothing is set. A check that could not be made is
//     told too;
//  8. after success, earlier uploads' temporary files that nothing can be
//     writing any more (unchanged for longer than any upload waits, by the
//     server's own clock) are deleted.
// Otherwise the file is put over the target directly, which keeps all
// three, and the transcript says why. A failed transfer never falls back:
// its temporary file is deleted while the server answers and the site's
// file stays.

#include "transfer/ftp_client.h"
#include "transfer/remote_folder.h"
#include "transfer/terminal_reader.h"
#include "transfer/written_file_check.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

class TransferConversation
{
public:
    // What the conversation needs of the palette that shows it.
    class Client
    {
    public:
        virtual ~Client() = default;
        // Writes one line to the ftp client.
        virtual void sendLine(const QString &line) = 0;
        // Data flows (or stopped): the client prints nothing meanwhile.
        virtual void transferring(bool on) = 0;
        // A local file whose growth shows the running transfer's progress.
        virtual void watchFile(const QString &) {}
        // A line for the transcript.
        virtual void note(const QString &text) = 0;
        // The login succeeded.
        virtual void loggedIn() = 0;
        // Sends the palette's one command (the delete).
        virtual void sendCommand() = 0;
        // A local file of the program's own where the client writes a
        // listing's data, away from the replies; empty: the data comes on
        // the terminal, as a conversation fed by hand gives it.
        virtual QString listingFile() { return {}; }
        // Ends the client and starts it again, logged in to the same
        // account; longReplyWait: it waits for a reply as long as the
        // stall limit (a put's final reply may come late on a slow line),
        // which no listing may run with (see ftp_client.h).
        virtual void relaunch(bool longReplyWait) = 0;
        // A put over the site's file is about to be sent: from here until
        // siteFileWhole() the file may be cut. Why it may not go (what it
        // would need first could not be kept); empty: it goes.
        virtual QString directPutBegins() { return {}; }
        // The site's file is whole again: the direct put's 226 and full
        // count came, or the rename's 250.
        virtual void siteFileWhole() {}
        // The upload goes by a temporary name: from here until the rename
        // is sent, an ending leaves the site's file as it was, without the
        // upload.
        virtual void replacementBegins() {}
        // The server took the rename's old name, and the client sends the
        // new one: from here until its answer, the site's file may be the
        // new one or the old one.
        virtual void renameBegins() {}
    };

    // What an upload sends where.
    struct Upload
    {
        QString local;  // absolute path of the file sent
        QString target;  // the site's file as the bookmark names it
        qint64 bytes = -1;  // the local file's length, -1 when unknown
        // Set: the site's file must still hold exactly these bytes.
        std::optional<QByteArray> expected = {};
        // The site's file must still be missing (where none is expected).
        bool expectedMissing = false;
        // Where the site's file is fetched to for that comparison.
        QString checkCopy = {};
        // The mode a target that did not exist gets; -1: the server's.
        int newFileMode = -1;
        // The site's file as listed before an earlier write that is not yet
        // seen sound (a cut put, a check not made or not passed): what this
        // write leaves is judged by it, never by what that write left.
        std::optional<ftp::ListingEntry> recordedBefore = {};
        // The site's file is only fetched (to checkCopy), for the user to see
        // what a write would replace: the conversation succeeds once it is
        // whole (inspected()), and nothing is written.
        bool inspectOnly = false;
    };

    enum class Stage {
        Login,
        Type,
        Folder,  // cd into the target's folder
        Check,  // the site's file fetched again
        Probe,  // whether the target exists
        List,  // the folder's listing
        Command,  // the delete; for an upload, the put to the temporary name
        Chmod,  // the temporary file's bits
        Verify,  // the temporary file's listing
        Rename,
        Discard,  // the temporary file deleted before the direct put
        PlainPut,  // the put over the target
        NewMode,  // a target the put created gets newFileMode
        Recheck,  // the written file's listing
        Restore,  // its mode set back to what it was
        // The client ends and starts again for a put (long reply wait) or
        // a listing (without it); then the stage it was started for.
        Relaunch,
        Clock,  // the server's time: the target's, just written
        Clean,  // earlier uploads' temporary files, if old, deleted
        Ended
    };

    enum class Outcome { Going, Succeeded, Failed };
    // What a failure left on the server.
    enum class Failure {
        None,
        Connect,  // no login
        NoReply,
        Unchanged,  // the command failed; the site's file is as it was
        Folder,  // the server refused the cd (550): nothing was done
        Incomplete,  // a direct put was cut: the site's file may be cut
        NotConfirmed,  // the rename's answer never came
        SiteChanged,  // the site's file is no longer the one fetched
    };

    explicit TransferConversation(Client &client);
    ~TransferConversation();

    // Starts over: without an upload, the palette's command follows the
    // login; an upload writes its own lines.
    void begin(const std::optional<Upload> &upload = std::nullopt);
    // The folder the palette's command works in ("cd" first, as an upload
    // does), so that every command reaches a bookmark's folder one way.
    void setFolder(const QString &folder) { m_folder = folder; }

    // One line as the terminal's reader read it; Going until it decides.
    Outcome read(const ftp::OutputLine &line);
    // One whole line the client printed, read by the conversation's own
    // reader: for a conversation that is fed the terminal itself, with no
    // palette reading it.
    Outcome read(const QString &line);
    // Nothing arrived for too long.
    Outcome noReply();
    // A file transfer made no progress for the stall limit.
    Outcome stalled();
    // The client waits at its prompt with nothing more to print.
    Outcome clientAtPrompt();
    // The client gave up before the login; `why` is its line.
    Outcome clientGaveUp(const QString &why);
    // The client has ended (killed, say); `why` says how, `lastWords` is
    // what it printed that no read() saw, as the terminal's reader read
    // it: a direct put's 226 and full count there leave the site's file
    // whole.
    Outcome clientEnded(const QString &why, const QList<ftp::OutputLine> &lastWords = {});

    Stage stage() const { return m_stage; }
    bool isUpload() const { return m_upload.has_value(); }
    // The site's file an upload writes; empty for the palette's command.
    QString target() const { return m_upload ? m_upload->target : QString(); }
    // The local file an upload sends; empty for the palette's command.
    QString local() const { return m_upload ? m_upload->local : QString(); }
    // Its length; -1 when unknown.
    qint64 bytes() const { return m_upload ? m_upload->bytes : -1; }
    // The bytes the client counted for the direct put; -1 when it gave no
    // count.
    qint64 counted() const { return m_counted; }
    bool ended() const { return m_stage == Stage::Ended; }
    Failure failure() const { return m_failure; }
    // The server's reply or the client's line that decided a failure;
    // empty where silence or a comparison did.
    QString reason() const { return m_reason; }
    // The reason is this program's own finding, no line of the client or
    // the server.
    bool reasonIsOwn() const { return m_reasonOwn; }
    // Set after a success that left something to tell: the file's mode
    // could not be set (a new file's, or one the server changed), a set-id
    // bit went, what the write left could not be checked (the client
    // ended, the connection dropped, the listing was refused, the listing
    // makes modes up), or its owner or group changed, which FTP cannot set
    // back.
    QString caveat() const { return m_caveat; }
    enum class Caveat { None, NewFileMode, Mode, SetId, Unchecked, Owners };
    Caveat caveatKind() const { return m_caveatKind; }
    // The temporary file's name in the target's folder.
    QString temporaryName() const { return m_temporary; }
    // An inspection (Upload::inspectOnly) ended with the site's file whole
    // as the server gave it (none: the server has no such file).
    bool inspected() const { return m_inspected; }
    const std::optional<QByteArray> &inspectedFile() const { return m_inspectedFile; }

    // What a stop now does to the site's file: true while a direct put or a
    // delete may have begun writing it.
    bool siteFileAtRisk() const;
    // A direct put is writing the site's file, or what a write left is
    // being checked and repaired: a quit waits for it.
    bool writingSiteFile() const;
    // The site's file is written; what the server left of it is being
    // listed, or its mode set. Stopped now, the web server may be left
    // unable to read it.
    bool checkingWrite() const;
    // Where the check is stopped now: what is known of what the server
    // left of the file (its listed mode, the mode being set).
    QString checkStoppedText() const;
    // The write is over and its check showed the file as the web server
    // could read it before: nothing it needed was changed, or the mode it
    // needed is listed as set (or the server shows no such file to list).
    bool writeSound() const { return m_sound; }
    // Between the folder's listing and the rename or the direct put's
    // start: the upload goes on towards the site's file, which is as it
    // was meanwhile.
    bool replacingSiteFile() const;
    // The site's file as the write is judged by: as listed before this
    // write, or before the earlier one it follows; none where it was not
    // listed.
    const std::optional<ftp::ListingEntry> &judgedBefore() const { return m_before; }
    // What the check after the write lists and judges; none where no check
    // follows it (the site's file was not listed before).
    struct WriteCheck
    {
        QString name;  // the site's file in its folder
        std::optional<ftp::ListingEntry> before;  // none: the upload made it
        int newFileMode = -1;
        // Why no listing can show what the write left (the server lists
        // modes it makes up); empty: it can.
        QString unprovable = {};
        // Where the client writes the listing's data; empty: the terminal.
        QString listingFile = {};
        QString listLine(bool withOptions) const;
    };
    std::optional<WriteCheck> writeCheck() const;
    // Why what a direct put left cannot be checked: the listing showed a
    // mode other than one set; empty where it can.
    QString madeUpModesText() const;
    // The rename's new name is sent (or about to be): the server may have
    // put the new file in place.
    bool renaming() const { return m_stage == Stage::Rename && m_renaming; }
    // The file is written; earlier uploads' temporary files are being
    // deleted.
    bool tidying() const { return m_stage == Stage::Clock || m_stage == Stage::Clean; }
    // The last lines once a stop or a failure ends the conversation: a put
    // to the temporary name that is still sending must be interrupted first
    // (interruptFirst), then `discardLine()` deletes the temporary file.
    // Empty: nothing to delete.
    bool interruptFirst() const;
    QString discardLine();
    // "cd" into the target's folder; empty for the login folder.
    QString folderLine() const;
    // That folder as the bookmark names it.
    QString folder() const { return m_folder; }

private:
    Outcome onLogin(const ftp::OutputLine &line);
    Outcome onType(const ftp::OutputLine &line);
    Outcome onFolder(const ftp::OutputLine &line);
    Outcome onCheck(const ftp::OutputLine &line);
    Outcome onProbe(const ftp::OutputLine &line);
    Outcome onList(const ftp::OutputLine &line);
    Outcome onCommand(const ftp::OutputLine &line);
    Outcome onPut(const ftp::OutputLine &line);
    Outcome onChmod(const ftp::OutputLine &line);
    Outcome onVerify(const ftp::OutputLine &line);
    Outcome onRename(const ftp::OutputLine &line);
    Outcome onDiscard(const ftp::OutputLine &line);
    Outcome onPlainPut(const ftp::OutputLine &line);
    Outcome onNewMode(const ftp::OutputLine &line);
    Outcome onRestore(const ftp::OutputLine &line);
    Outcome onRelaunch(const ftp::OutputLine &line);
    // Runs `next` (Command: the put to the temporary name; PlainPut; Verify
    // or Recheck: their listing) in a client whose reply wait suits it,
    // starting one first where the running one's does not.
    Outcome runIn(bool longReplyWait, Stage next);
    Outcome resume();
    // The put may outlast the client's usual wait for its final reply.
    bool longPut() const;
    // The new client did not log in or enter the folder.
    Outcome relaunchFailed(const QString &why);
    // No reply decided the step (a stall, a client that ended): what that
    // leaves at this stage.
    Outcome givenUp(const QString &why);
    Outcome onClock(const ftp::OutputLine &line);
    // The inspection's fetch ended (got: the file came): its copy is read.
    Outcome inspectionDone(bool got);
    Outcome onClean(const ftp::OutputLine &line);

    void send(Stage stage, const QString &line);
    void sendRename();
    // The server took the old name (350): the new one follows.
    void renameFromAccepted();
    void startList(Stage stage, bool withOptions);
    // Follows the current listing, asking once more without options where
    // it is refused: Going while it runs, Failed when it broke off (the
    // conversation has failed: it proves nothing, and no step may act as
    // if it proved something), Succeeded once it ended (refused twice: an
    // empty listing, the server's own answer, that proves nothing).
    Outcome followListing(ftp::FolderListing::Step step);
    Outcome listingDone();
    void startCheckGet();
    // False (and the conversation failed) when the check copy is not the
    // length the server gave.
    bool checkCopyWhole();
    // The comparison, once the answer after the check get has begun; false
    // (and the conversation failed) when the copy is short or changed.
    bool comparedUnchanged();
    Outcome afterFolder();
    Outcome startProbe();
    // After success: the temporary files of earlier uploads.
    Outcome tidy();
    Outcome cleanNext();
    Outcome startPut();
    Outcome afterPut();
    Outcome verified();
    Outcome discardTemporary(const QString &why);
    Outcome startPlainPut(const QString &why);
    Outcome afterWrite();
    // Lists the file just written, to compare it with what it was.
    Outcome recheck();
    Outcome rechecked();
    // The server does not show the written file (it hides dot files): the
    // transcript says so, the write stands.
    Outcome uncheckable(const QString &why);
    void noteUnchecked(const QString &why);
    // The check was given up; `why` says who gave up. connected: the
    // session may still answer the tidying.
    Outcome notChecked(const QString &why, bool connected);
    // What the check of the written file found, as a caveat.
    void tell(const ftp::WrittenFileCheck::Told &told);
    void setCaveat(Caveat kind, const QString &text);
    // Follows a put's replies: Refused when the server turned it down
    // before any data went, Failed after that or on a short count, Done
    // once the client counted the whole file.
    enum class PutStep { Waiting, Refused, Failed, Done };
    PutStep readPut(const ftp::OutputLine &line);
    // False when the site's file changed (the conversation has failed).
    bool siteFileUnchanged();

    Outcome succeed();
    Outcome fail(Failure failure, const QString &reason = {});
    Outcome failOwn(Failure failure, const QString &reason);
    // The failure a lost connection or a client error means now.
    Failure goneFailure(const ftp::OutputLine &line) const;
    void removeCheckCopy();

    Client &m_client;
    ftp::TerminalReader m_terminal;  // see read(const QString &)
    Stage m_stage = Stage::Ended;
    Failure m_failure = Failure::None;
    QString m_reason;
    QString m_caveat;
    Caveat m_caveatKind = Caveat::None;
    bool m_prompted = false;  // the current command's answer has begun
    bool m_reasonOwn = false;

    std::optional<Upload> m_upload;
    QString m_folder;  // the target's folder, "" for the login folder
    QString m_listingFile;  // see Client::listingFile()
    QString m_name;  // the target's name in it
    QString m_temporary;
    bool m_checkGot = false;  // the site's file arrived (not a 550)
    bool m_sizing = false;  // the SIZE before the check get is asked
    qint64 m_checkLength = -1;  // the site file's length as the server gave it
    bool m_compared = true;  // false while the get's copy awaits comparison
    bool m_listWithOptions = true;
    ftp::FolderListing m_listing;
    QStringList m_leftovers;
    QString m_fallbackReason;  // why the file goes over the target directly
    std::optional<ftp::ListingEntry> m_live;  // the site's file, where a rename may replace it
    std::optional<ftp::ListingEntry> m_before;  // the site's file as first listed
    std::optional<ftp::WrittenFileCheck> m_check;  // what the written file's listing showed
    ftp::Existence m_exists = ftp::Existence::Unknown;  // the target, as probed
    bool m_targetNew = false;  // the probe found no target
    bool m_maybeNew = false;  // nothing said whether the direct put made it
    QDateTime m_serverNow;  // the target's time after the write
    bool m_cleanAsked = false;  // the current leftover's time was asked
    bool m_tempOnServer = false;  // a temporary file may be on the server
    bool m_dataStarted = false;  // the current put's data began (150/125)
    bool m_putEnded = false;  // the put's final 226 came
    qint64 m_counted = -1;  // the direct put's bytes as the client counted them
    bool m_putCut = false;  // the conversation failed with the put still sending
    bool m_modeShown = false;  // the temporary file was listed with the mode it was given
    QString m_madeUpModes;  // the listing showed a mode other than the one set: what it showed
    bool m_longReplyWait = false;  // the running client waits long for replies
    bool m_repairAnswered = false;  // the server accepted it: the listing after it shows whether it did
    bool m_sound = false;  // see writeSound()
    bool m_inspected = false;  // see inspected()
    std::optional<QByteArray> m_inspectedFile;
    bool m_renaming = false;  // see renaming()
    enum class RelaunchStep { Login, Type, Folder };
    RelaunchStep m_relaunchStep = RelaunchStep::Login;
    Stage m_next = Stage::Ended;  // what the relaunch is for
};

}
