#pragma once

// The three palettes that finish with one command after the login: the
// upload of the new access file (Window7), the remote delete (Window8) and
// the upload of a chosen file (Window9). They differ only in the reply that
// means success, the texts shown and the main window's done field they
// report to.
//
// An upload changes the site's file in one way only, its content:
//  1. (Window7) the site's file is fetched again and compared with the file
//     the list was read from; when it changed, nothing is written;
//  2. the target's folder is listed: it shows the target's permission bits
//     and the temporary files earlier uploads left (they are deleted);
//  3. the put goes to a temporary name beside the target, which after the
//     put's 226 (and the client's count of the bytes sent) takes the
//     target's permission bits and is renamed over the target. Success is
//     the rename's 250.
// Where the server refuses the temporary name, the permission bits or the
// rename, or the listing does not show the target's bits, the file is put
// over the target directly, as any client writes it, and the transcript
// says so. A failed transfer never falls back: its temporary file is
// deleted where the connection still allows and the site's file stays.

#include "transfer/ftp_palette.h"
#include "transfer/remote_folder.h"

#include <functional>
#include <optional>

namespace tarnwick {

class TransferPalette : public FtpPalette
{
    Q_OBJECT

public:
    struct Texts
    {
        QString successText;  // status shown on success
        QString failureText;  // status shown when the command failed
        // Uploads: a direct put over the target was cut after its data began.
        QString incompleteText = {};
    };

    // What an upload sends where.
    struct Upload
    {
        QString local;  // absolute path of the file sent
        QString target;  // the site's file as the put names it
        qint64 bytes = -1;  // the local file's length, -1 when unknown
        // Set: the site's file must still hold exactly these bytes.
        std::optional<QByteArray> expected = {};
        // Where the site's file is fetched to for that comparison.
        QString checkCopy = {};
    };

    // Starts a fresh conversation: ends what an earlier script left running
    // and puts the account's password into a new netrc file. False when the
    // file could not be written (the user has been told).
    bool beginScript(const FtpAccount &account);

    // Makes the conversation an upload; after the login the palette writes
    // its own lines (InputField2 is not sent).
    void setUpload(const Upload &upload);

    // Where the conversation stands. Command is the palette's one command:
    // the delete, or the upload's put to the temporary name.
    enum class Stage { Login, Type, Check, List, Clean, Command, Chmod, Rename, Discard, PlainPut, Ended };
    Stage stage() const { return m_stage; }
    bool failed() const { return m_failed; }
    bool transferInProgress() const override;
    // The temporary name of the running upload.
    QString temporaryName() const { return m_temporary; }

protected:
    // reportDone writes "1" into the palette's done field.
    TransferPalette(Texts texts, std::function<void()> reportDone);

    bool handleLine(const QString &line) override;
    void noReplyTimeout() override;
    void clientFailedBeforeLogin() override;
    void beforeShellEnds() override;
    QString stopConsequence() const override;

private:
    bool onLogin(const ftp::OutputLine &line);
    bool onType(const ftp::OutputLine &line);
    bool onCheck(const ftp::OutputLine &line);
    bool onList(const ftp::OutputLine &line);
    bool onClean(const ftp::OutputLine &line);
    bool onCommand(const ftp::OutputLine &line);
    bool onPut(const ftp::OutputLine &line);
    bool onChmod(const ftp::OutputLine &line);
    bool onRename(const ftp::OutputLine &line);
    bool onDiscard(const ftp::OutputLine &line);
    bool onPlainPut(const ftp::OutputLine &line);

    void send(Stage stage, const QString &line);
    void startUpload();
    void startList(bool withOptions);
    void cleanNext();
    void startPut();
    void discardTemporary(const QString &why);
    void startPlainPut(const QString &why);
    // False (and the conversation ended) when the site's file changed.
    bool siteFileUnchanged();
    // Follows a put's replies: Refused when the server turned it down
    // before any data went, Failed after that or on a short count, Done
    // once the client counted the whole file.
    enum class PutStep { Waiting, Refused, Failed, Done };
    PutStep readPut(const ftp::OutputLine &line);

    void succeed();
    void fail(const QString &status);
    // The status for a connection lost or a client error at the current stage.
    QString goneStatus(const ftp::OutputLine &line) const;
    void removeCheckCopy();

    Texts m_texts;
    std::function<void()> m_reportDone;
    Stage m_stage = Stage::Login;
    bool m_failed = false;
    bool m_prompted = false;  // the current command's answer has begun

    // Upload only: empty target for the delete palette.
    Upload m_upload;
    QString m_temporary;
    bool m_checkGot = false;  // the site's file arrived (not a 550)
    bool m_compared = true;  // false while the get's copy awaits comparison
    bool m_listWithOptions = true;
    ftp::FolderListing m_listing;
    QStringList m_leftovers;
    QString m_fallbackReason;  // why the file goes over the target directly
    int m_targetMode = -1;  // the live file's bits, -1: it did not exist
    bool m_tempOnServer = false;  // a temporary file may be on the server
    bool m_dataStarted = false;  // the current put's data began (150/125)
    bool m_putEnded = false;  // the put's final 226 came
};

// Upload palette: sends the new access file.
class Window7 : public TransferPalette, public ImplicitInstance<Window7>
{
    Q_OBJECT
public:
    Window7();
};

}
