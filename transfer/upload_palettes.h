#pragma once

// The three palettes that finish with one command after the login: the
// upload of the new access file (Window7), the remote delete (Window8) and
// the upload of a chosen file (Window9). They differ only in the reply that
// means success, the texts shown and the main window's done field they
// report to.
//
// The conversation itself, what each line sent and each reply means, is
// TransferConversation's; the palette shows it.

#include "core/pending_writes.h"
#include "transfer/ftp_palette.h"
#include "core/kept_edit.h"
#include "transfer/transfer_conversation.h"

#include <functional>

class QElapsedTimer;

namespace tarnwick {

class TransferPalette : public FtpPalette, private TransferConversation::Client
{
    Q_OBJECT

public:
    struct Texts
    {
        QString successText;  // status shown on success
        QString failureText;  // status shown when the command failed
        // Uploads: a direct put over the target was cut after its data began.
        QString incompleteText = {};
        // What to do then; empty: upload the same file again.
        QString incompleteAdvice = {};
    };

    using Upload = TransferConversation::Upload;
    using Stage = TransferConversation::Stage;

    // Starts a fresh conversation: ends what an earlier script left running
    // and puts the account's password into a new netrc file. False when the
    // file could not be written (the user has been told).
    bool beginScript(const FtpAccount &account);

    // Makes the conversation an upload; after the login the palette writes
    // its own lines (InputField2 is not sent).
    void setUpload(const Upload &upload);
    // Before the upload's first step: where the palette keeps the file it
    // writes (the Upload's), it is kept, with a record of the upload, so
    // that no ending before its outcome is seen loses the edit untold.
    // False (the user told, nothing started) where they cannot be kept.
    bool uploadOnRecord();
    // The file this upload keeps until its outcome is seen; empty: none.
    QString keptEdit() const { return m_edit.path; }
    // The upload's inspection of the site's file ended (Upload::inspectOnly):
    // true, with the file as the server gave it (none: there is none).
    bool inspected() const { return m_conversation.inspected(); }
    const std::optional<QByteArray> &inspectedFile() const { return m_conversation.inspectedFile(); }
    // The user answered No after the inspection: nothing is written, and
    // the upload's record and kept file go.
    void uploadDeclined();
    // The folder the palette's one command works in (a "cd" comes first).
    void setFolder(const QString &folder) { m_conversation.setFolder(folder); }
    // The bookmark's name, which the record of a direct put names.
    void setBookmarkName(const QString &name) { m_bookmarkName = name; }
    // The bookmark's row id and stamp, which its record follows.
    void setBookmarkIdentity(const QString &id, const QString &stamp)
    {
        m_bookmarkId = id;
        m_bookmarkStamp = stamp;
    }

    Stage stage() const { return m_conversation.stage(); }
    bool failed() const { return m_failed; }
    bool transferInProgress() const override;
    bool mustFinish() const override;
    bool finishesUnasked() const override;
    void quitAwaits() override;
    bool endLeavesSite() const override { return true; }
    // The temporary name of the running upload, in the target's folder.
    QString temporaryName() const { return m_conversation.temporaryName(); }

    // At exit(): waits for every palette's write of a site's file, by its
    // client's terminal alone (put_at_exit.h); a put seen whole loses its
    // record.
    static void finishAtExit();

protected:
    // reportDone writes "1" into the palette's done field.
    TransferPalette(Texts texts, std::function<void()> reportDone);
    // The palette's uploads write a file made for them (the Upload's list),
    // which nothing else keeps: it is kept from the click.
    void keepEditsFromTheClick() { m_keepsEdits = true; }
    // Ends the shell while this class's last lines can still be sent.
    ~TransferPalette() override;

    bool handleLine(const ftp::OutputLine &line) override;
    void noReplyTimeout() override;
    void transferStalled() override;
    void clientAtPrompt() override;
    void clientEnded(const QString &why) override;
    void clientFailedBeforeLogin(const QString &why) override;
    void beforeShellEnds() override;
    QString stopConsequence() const override;
    QString finishConsequence() const override;

private:
    // TransferConversation::Client
    void sendLine(const QString &line) override;
    void transferring(bool on) override;
    void watchFile(const QString &path) override;
    void note(const QString &text) override;
    void loggedIn() override;
    void sendCommand() override;
    QString listingFile() override;
    void relaunch(bool longReplyWait) override;

    // "open HOST PORT" for the client at its prompt without a connection.
    QString openLine() const;
    // The put waits until its record (and, for an access file, the file it
    // writes) is on the disk; why it may not go.
    QString directPutBegins() override;
    void siteFileWhole() override;
    // The upload's way to the site's file by a temporary name is on record
    // until its outcome is seen: whatever ends the program before then
    // leaves the next start telling what the site's file is.
    void replacementBegins() override;
    void renameBegins() override;
    // That record goes: the user has seen what it would tell.
    void replacementSeen();
    // What the next start tells of an upload that did not reach the site
    // (renaming: whose rename was sent), with the way back of its edit.
    QString notReachedWords(bool renaming) const;
    // The outcome was seen, or the site holds the edit: its kept file goes.
    void editSettled();
    void stopAgreed(bool forQuit) override;
    // The direct put was refused before it wrote: the record stands as it
    // stood before it.
    void directPutRefused();
    // The put's record replaced one whose copy holds another file, which
    // stays as a backup: the user is told where.
    void keepReplacedCopy(const std::optional<QByteArray> &written);
    // This run saw the direct put end short: `why`, as the user was told;
    // `counted` the bytes the client counted (-1: none).
    void markCut(const QString &why, qint64 counted);
    // What a cut direct put did (`what`), what the site does now and the
    // way back.
    QString cutText(const QString &what) const;
    // Tells, once the outcome is shown, where a copy stays (none: empty);
    // a backup whose list the server now holds (`written`) goes instead.
    void tellKept(const QString &copy, const std::optional<QByteArray> &written = std::nullopt);
    // The upload ended: its record goes where what it left was seen
    // sound, else it stays, told at the next start. What the window would
    // say, where the program ends first, is told there too.
    void settleRecord();
    // The bytes this upload sends; none when they cannot be read.
    std::optional<QByteArray> sentBytes() const;

    // This upload's site file, as a record of a direct put names it.
    pending_writes::Record putRecord() const;
    // The same with the site's file as this write is judged by.
    pending_writes::Record judgedRecord() const;
    // Writes a line (none: only reads) and reads until the client's next
    // prompt or `until` ms after `since`; what the client said.
    QString askClient(const QString &line, const QElapsedTimer &since, qint64 until,
                      QList<ftp::OutputLine> *lines = nullptr);
    // Shows the conversation's outcome; false once it is decided.
    bool show(TransferConversation::Outcome outcome);
    void succeed();
    // Says goodbye to the server and tells the main window the transfer is done.
    void leaveAndReport();
    void fail();

    Texts m_texts;
    std::function<void()> m_reportDone;
    TransferConversation m_conversation{*this};
    FtpAccount m_account;  // where a stop connects again to clean up
    QString m_bookmarkName;
    QString m_listingFile;  // see listingFile()
    QString m_bookmarkId;
    QString m_bookmarkStamp;
    bool m_putRecorded = false;  // this upload's direct put is on record
    bool m_replacementRecorded = false;  // its way by a temporary name is on record
    pending_writes::Record m_putRecord;  // that record, as written
    // The record of that file (and its copy) the put replaced.
    std::optional<pending_writes::Standing> m_putReplaced;
    // Copies of earlier puts that stay as backups, told once the outcome is.
    QString m_keptNote;
    bool m_failed = false;
    bool m_silence = false;  // the failure being shown is a reply that never came
    bool m_quitAwaits = false;  // the program quits once this upload has finished
    bool m_keepsEdits = false;  // see keepEditsFromTheClick()
    kept_edit::Kept m_edit;  // the file this upload writes, kept until its outcome is seen
};

// Upload palette: sends the new access file.
class Window7 : public TransferPalette, public ImplicitInstance<Window7>
{
    Q_OBJECT
public:
    Window7();
};

}
