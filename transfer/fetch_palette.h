#pragma once

#include "transfer/ftp_palette.h"
#include "transfer/remote_folder.h"

namespace tarnwick {

// The fetch palette: logs in, switches to binary, goes into the bookmark's
// folder ("cd", as every other command does), asks the server for the
// file's length and gets the file into the working copy, then hands over
// to the main window's download poll.
//
// It follows the conversation line by line: the login (pure-ftpd's text or
// any 230), the reply to the type line (a 200 after the prompt), the cd
// (a 550 fails the fetch naming the folder, with the server's reply), the
// SIZE reply, then the get: a 550 that says the file is missing is "not
// found", one that says it is refused fails the fetch (the file may exist
// unreadable), and one that says neither is settled by a listing of the
// folder; the final 226 and the client's "N bytes received" line are the
// transfer's end. A count that is not the length the server gave fails
// the fetch and says so; the poll checks the count against the working
// copy. A refusal or an error of the client fails the fetch; the failure
// stays on the status line.
class Window4 : public FtpPalette, public ImplicitInstance<Window4>
{
    Q_OBJECT

public:
    Window4();

    // The site's file as the get names it, for the listing after an
    // unclear refusal.
    void setRemote(const QString &remote) { m_remote = remote; }

    // The same send as GoButton3 (nothing pushes it).
    void GoButton4_Action();
    // Asks the client to quit; a close before the fetch finished cancels it.
    void Event_Close() override;
    // Closes the palette as a finished fetch does: no cancel.
    void finish();
    // The download poll found the file not whole, or could not put it in
    // place: say so, and why, and end.
    void downloadFailed(const QString &reason);

    // The tick, and then the download's length against its bound.
    void Timer1_Action() override;

    // Readable: the file listed, where a write's check over it was not made.
    enum class Stage { Login, Type, Folder, Size, Readable, Get, List, Reported, Ended };
    Stage stage() const { return m_stage; }
    bool failed() const { return m_failed; }

protected:
    bool handleLine(const ftp::OutputLine &line) override;
    void noReplyTimeout() override;
    int stallTicks() const override;
    void transferStalled() override;
    void endlessReply(const QString &what) override;
    void clientAtPrompt() override;
    void clientEnded(const QString &why) override;
    void clientFailedBeforeLogin(const QString &why) override;
    void resetConversation() override;

private:
    // `reason`: the line the server or the client said why in.
    void fail(const QString &status, const QString &reason);
    void notFound();
    // The server refused the cd: the status and a message name the folder.
    void folderRefused(const QString &reply);
    void startList();
    // A listing at `stage`: of the file `name`, or of the folder when empty.
    void startListing(Stage stage, const QString &name);
    bool onList(const ftp::OutputLine &line);
    bool listingStep(ftp::FolderListing::Step step);
    // Writes a line of the palette's own (not a script field's).
    void sendText(const QString &line);
    void askSize();
    // The file is listed first where the main window asks for it.
    void startGetOrList();
    void startGet();
    // The download has passed what it may hold: the length the server
    // gave, or the largest file the program reads where it gave none.
    // Fails the fetch saying so; false where it has not.
    bool downloadTooLong();
    // Fails the fetch with `why`, shown under the status and in a message.
    void failTold(const QString &why);
    // The client counted `bytes` for the whole download: the list is built.
    void reported(qint64 bytes);
    // The listing asked for the length the server's SIZE did not give;
    // true while it runs.
    bool checkingLength() const { return m_counted >= 0; }
    // False once the fetch failed for it.
    bool lengthListed(ftp::FolderListing::Step step);
    QString folder() const { return ftp::folderOf(m_remote); }

    Stage m_stage = Stage::Login;
    bool m_prompted = false;  // the current command's answer has begun
    bool m_transferEnded = false;  // the server's final 226 for the get
    bool m_failed = false;
    bool m_finishing = false;
    QString m_remote;
    QString m_refusal;  // the get's unclear refusal a listing is to settle
    qint64 m_serverLength = -1;  // the file's length as the server gives it
    // Whether the file is there, as that same answer says.
    ftp::Existence m_serverExists = ftp::Existence::Unknown;
    ftp::FolderListing m_listing;
    qint64 m_counted = -1;  // the download's bytes, its length still to be checked
    QString m_sizeAnswer;  // the SIZE's reply
};

}
