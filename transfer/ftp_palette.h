#pragma once

// The FTP console palette: a small floating window that owns one interactive
// shell, holds the lines of one FTP command script in hidden fields and
// follows the ftp client's replies, every 250 ms.
//
// A concrete palette (Window4 fetch, Window7 upload, Window8 delete, Window9
// file upload) derives from FtpPalette and ImplicitInstance<WindowN> and
// follows its conversation in handleLine(). Script writers then:
//
//     auto *w = Window8::instance();          // opens, docks, creates mShell
//     w->restartShell();                      // when an earlier script may still run
//     w->setAccount(account);                 // the password goes to a netrc file
//     w->InputField1->setText(ftp::invocationLine(account));
//     w->InputField2->setText(ftp::deleteLine(path + ".htaccess"));
//     w->InputField3->setText("quit");
//     w->TextField1->setText(account.server);
//     w->GoButton1_Action();                  // starts sh, sends line 1
//
// Each tick takes the complete lines that arrived since the last tick (a
// line cut between two ticks waits in the shell until it is whole, so a
// reply split across ticks is still seen), reads them with the terminal's
// one reader (terminal_reader.h), which knows a reply's inner lines from
// its end, and hands them to handleLine() one by one, in order, until one
// decides the conversation.
//
// Where the client asks a question of its own (its password, a user name,
// a confirmation) the palette types nothing: clientAsked() ends the step
// with what it asked.
//
// After the first send the palette waits for replies; when nothing at all
// arrives for noReplyTicks() ticks it calls noReplyTimeout() once.
// Actions that end the conversation call setAwaitingReply(false). While a
// file transfer runs (setTransferring) the palette watches its progress
// instead: a new line, the client's progress meter moving, or the local
// file it names (setProgressFile) growing. After stallTicks() ticks without
// any, it calls transferStalled() once. The client's own stall limit is not
// used: it cuts slow listings (see ftp_client.h). A listing is no file
// transfer: its entries are its progress, and the no-reply limit holds.
//
// When the client is back at its prompt with nothing more to print,
// clientAtPrompt() is called on each tick: a reply the client printed on
// the same line as a listing's last entry is read then.
//
// Once a conversation has ended (endConversation), later output only goes
// to the transcript: a drained goodbye never replaces a failure on screen.
//
// A client that has ended while a conversation runs (killed, out of memory)
// can answer nothing: the base sees it at the next tick and calls
// clientEnded() once with what ended it, instead of waiting out the limits.
//
// Until the login, the base watches the client's own lines for every
// palette: when the client gives up (a bad port or URL, a host not found, a
// refused connection) it calls clientFailedBeforeLogin() at once instead of
// handing the line on, so no palette waits for a reply that cannot come.
//
// Closing the palette stops its ticks and ends its shell (the client is asked
// to quit first), which removes the netrc file. The window is deleted later,
// so a close from inside one of its own ticks is safe.

#include "core/auxiliary_windows.h"
#include "platform/prompter.h"
#include "platform/window_registry.h"
#include "transfer/ftp_client.h"
#include "transfer/terminal_reader.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QTimer;

namespace tarnwick {

class Shell;

class FtpPalette : public QWidget, public WindowEvents
{
    Q_OBJECT

public:
    static constexpr int kTickMs = 250;
    // Ticks of silence after which a reply is given up: 60 s, or the
    // client's stall limit when that is shorter, and 5 s more.
    static int noReplyTicks();
    // Why a conversation given up for that silence failed; where a reply
    // that never ended was given up, what came instead.
    QString noReplyReason() const;
    static constexpr int kPaletteWidth = 260;

    // height: the palette's own height; withField4: the fetch palette's extra
    // script line.
    FtpPalette(int height, bool withField4, QWidget *parent = nullptr);
    ~FtpPalette() override;

    // Controls (all but ProgressBar1 and StaticText1 are never shown).
    QPlainTextEdit *OutputField1 = nullptr;  // transcript of what the client printed
    QTimer *Timer1 = nullptr;  // the 250 ms polling tick
    QLineEdit *InputField1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *StaticText1 = nullptr;  // status line, on as many lines as it needs
    // Under the status line, once a conversation failed: the line that said
    // why and who said it. The palette grows to show it whole.
    QLabel *ReasonText1 = nullptr;
    QLineEdit *TextField1 = nullptr;  // host label
    QLineEdit *InputField2 = nullptr;
    QLineEdit *InputField3 = nullptr;
    QLineEdit *InputField4 = nullptr;  // fetch palette only, else null

    Shell *mShell = nullptr;

    // The account of the next script. Writes its netrc file now and names it
    // in the shell's environment; takes effect when the shell next starts,
    // so call restartShell() first if a shell may still run. False (and a
    // message shown) when the file cannot be written.
    bool setAccount(const FtpAccount &account);

    // Send operations: start sh if it does not run, write the field's line
    // and a CR, empty the field. A line holding a control character is not
    // sent; the user is told.
    void GoButton1_Action();
    void GoButton3_Action();

    // One polling tick; tests call it directly.
    virtual void Timer1_Action();

    // Ends the running shell in order (client "quit", shell "exit", then
    // signals), removes the netrc file and forgets the conversation. The
    // palette stays open and can run a new script.
    void restartShell();
    bool shellRunning() const;

    // True while the palette's transfer changes something on the server and
    // ending it now could leave a file there cut short: closing the palette
    // or quitting asks first.
    virtual bool transferInProgress() const { return false; }
    // Asks, for every open palette whose transfer is in progress, whether to
    // stop it; stops them all when every answer is Yes, but those that
    // finish unasked. False (and nothing stopped) on the first No.
    static bool confirmStopTransfers();
    // Stops every running transfer without asking, but those that must
    // finish (mustFinish()): they are left to end by themselves.
    static void stopTransfers();
    static bool finishingTransfers();
    // Stopping now would cut the site's own file, or skip the check of what
    // was written over it: a quit nobody was asked about lets the transfer
    // end first (the client still gives it up at its stall limit).
    virtual bool mustFinish() const { return false; }
    // Of those, one past its write whose stop would skip what follows it (an
    // upload's check of the file it wrote): a quit waits for it unasked.
    virtual bool finishesUnasked() const { return false; }
    // The program quits once this transfer has finished: what it would
    // show from here on cannot be seen.
    virtual void quitAwaits() {}
    // The client has ended (with the program's session, say) while the
    // conversation ran, and no tick has seen it yet.
    bool clientEndedUnseen();
    // What this palette's conversation reached is what the program's end
    // leaves on the server: a quit sees its ended client first.
    virtual bool endLeavesSite() const { return false; }

    // Ticks without progress after which a file transfer is given up:
    // stallSeconds(), the fetch palette's downloadStallSeconds().
    virtual int stallTicks() const;

    bool awaitingReply() const { return m_awaiting; }
    bool transferring() const { return m_transferring; }
    // The conversation has ended (success or failure): nothing read from
    // here on changes the palette.
    bool conversationOver() const { return m_over; }
    int silentTicks() const { return m_silentTicks; }
    QString netrcPath() const { return m_netrc.path(); }

    void Event_Open() override;  // docks and creates mShell
    void Event_EnableMenuItems() override;  // the auxiliary-window menu rule
    virtual void Event_Moved();  // docks again
    // Runs first when the palette closes (any close); default does nothing.
    virtual void Event_Close() {}

protected:
    // Writes a field's line and a CR without starting anything or emptying
    // the field (what reply actions send).
    void sendLine(QLineEdit *field);
    // Status line = text + host label; then the bar's visibility, maximum,
    // value.
    void setStatus(const QString &text, int maximum, int value);
    // Shows why the conversation failed, saying who said so (as
    // ftp::reasonText does for a line). Empty: no reason shown.
    void setReason(const QString &text);
    // The status line as high as its text needs, the reason under it and
    // the palette around both; done by itself when either text changes.
    void layOutStatus();
    void setAwaitingReply(bool awaiting);
    void setTransferring(bool transferring);
    // A local file whose growth shows the transfer's progress (or a
    // listing's, written there: it is no silence); empty: none.
    void setProgressFile(const QString &path);
    // One whole line the client printed. False once the line decided the
    // conversation: the rest of the tick's lines are not looked at.
    virtual bool handleLine(const ftp::OutputLine &line) = 0;
    // Ends the conversation for good: ends the shell and the client (after
    // whatever lines were sent last), keeps the status. A new script starts
    // a new conversation.
    void endConversation();
    // Called once when nothing arrived for noReplyTicks() ticks while waiting.
    virtual void noReplyTimeout() {}
    // Called once when one reply went on for noReplyTicks() without
    // ending (line after line of it, or one line that never ends); `what`
    // says what came. The default takes it as no reply, whose reason
    // (noReplyReason()) then says so.
    virtual void endlessReply(const QString &what);
    // Called once when a file transfer made no progress for stallTicks().
    // The default takes it as no reply.
    virtual void transferStalled() { noReplyTimeout(); }
    // The client waits at its prompt and printed everything it had.
    virtual void clientAtPrompt() {}
    // Called once when the client ended while the conversation ran; `why`
    // says how it ended. The default takes it as no reply.
    virtual void clientEnded(const QString &why);
    // Called once when the client gave up before the login; `why` is the
    // line that said why (the client's note on the address that failed,
    // where its last line no longer says). The default shows "Failing to
    // connect " with that reason and ends the conversation.
    virtual void clientFailedBeforeLogin(const QString &why);
    // Called once when the client waits for a typed answer to a question
    // of its own; `message` says what it asked and why. The default ends
    // the conversation as a failure to connect with that reason.
    virtual void clientAsked(const QString &message);
    // The terminal's reader: lines read outside the tick (a synchronous
    // answer, a client's last words) go through it too, in order.
    ftp::TerminalReader &terminal() { return m_terminal; }
    // Called when a new shell starts and by restartShell(): forget what the
    // last conversation reached.
    virtual void resetConversation() {}
    // Called while the shell still runs, just before it is ended (a stop,
    // a restart, a close): the last lines a conversation may send.
    virtual void beforeShellEnds() {}
    // The explanation under the stop question: what a stop now does to the
    // file on the server.
    virtual QString stopConsequence() const;
    // For a quit, of a transfer that finishes unasked (finishesUnasked()):
    // what the quit waits for.
    virtual QString finishConsequence() const { return stopConsequence(); }
    // The client was seen to end while the conversation ran, or has just
    // ended: nothing written to the shell reaches it any more.
    bool clientHasEnded() const;
    // What the client printed between the last tick and its end, as
    // clientEnded() is called: a reply it read before it ended is in it.
    QString lastWords() const { return m_lastWords; }
    // The same, as the terminal's reader read them.
    const QList<ftp::OutputLine> &lastLines() const { return m_lastLines; }
    // The user agreed to stop this palette's transfer, told what the stop
    // does now; the stop follows.
    virtual void stopAgreed(bool forQuit) { (void)forQuit; }
    // The client was ended on purpose and another is being started: its
    // end is no client that died.
    void clientRestarting()
    {
        m_clientStarted = false;
        m_terminal.reset();
    }
    // Top of the palette relative to the main window's top.
    virtual int dockOffset() const { return 0; }

    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    // The tick's reading of what the client printed.
    void followClient();
    // The client is gone: its last words go to the transcript and the
    // conversation ends with how it ended.
    void clientGone();
    void handleOutput(const QString &chunk);
    // True when the transfer moved since the last tick.
    bool transferMoved();
    // Follows the reply lines of a whole line: which reply is still open.
    void followReply(const ftp::OutputLine &line);
    // The client waits at a question of its own: true once the
    // conversation was ended for it.
    bool watchQuestion(const QString &partial);
    void forgetReply();
    // Counts the ticks the open reply (or a partial line that is no prompt
    // and no meter) has lasted; gives it up at the no-reply limit.
    void watchReplyLength(const QString &partial, bool came);
    void appendTranscript(const QString &chunk);
    void send(QLineEdit *field, bool start, bool clear);
    void endShell();

    // Asks whether to stop this palette's running transfer (forQuit: for a
    // quit, which lets a transfer that finishes unasked finish first); true
    // when none runs. The question's words follow the transfer while it is
    // open: what Yes does is what they say when it is given.
    bool confirmStop(bool forQuit = false);
    // Those words now.
    Question stopQuestion(bool forQuit) const;

    NetrcFile m_netrc;
    bool m_awaiting = false;
    bool m_transferring = false;
    bool m_over = false;
    int m_silentTicks = 0;
    QString m_meter;  // the progress meter's last position
    QString m_progressFile;
    qint64 m_progressSize = -1;
    bool m_loggedIn = false;
    bool m_clientStarted = false;  // the ftp client was seen running in this shell
    bool m_clientEnded = false;  // and then seen gone
    int m_replyOpen = 0;  // code of a multi-line reply not yet ended
    int m_replyTicks = 0;  // ticks the current reply has lasted
    QString m_replyLast;  // its last line
    qint64 m_arrived = 0;  // the shell's byte count at the last tick
    QString m_endless;  // what came where a reply never ended
    QString m_addressFailure;  // the client's last note on an address that failed
    QString m_lastWords;  // see lastWords()
    QList<ftp::OutputLine> m_lastLines;
    ftp::TerminalReader m_terminal;
    QString m_question;  // a question of the client's seen at the last tick
    int m_height = 0;  // the palette's own height, without a reason
};

}
