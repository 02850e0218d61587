#pragma once

// The three palettes that finish with one command after the login: the
// upload of the new access file (Window7), the remote delete (Window8) and
// the upload of a chosen file (Window9). They differ only in the reply that
// means success, the text shown for it and the main window's done field
// they report to.

#include "transfer/ftp_palette.h"

#include <functional>

namespace tarnwick {

class TransferPalette : public FtpPalette
{
    Q_OBJECT

public:
    struct Texts
    {
        QString transferReply;  // the server's success reply to the command
        QString successText;  // status shown on success
        QString failureText;  // status shown when the command failed
    };

    // Starts a fresh conversation: ends what an earlier script left running
    // and puts the account's password into a new netrc file. False when the
    // file could not be written (the user has been told).
    bool beginScript(const FtpAccount &account);

    // Where the conversation stands: the invocation line went out, the
    // command went out, or it has ended (done or failed).
    enum class Stage { Login, Command, Ended };
    Stage stage() const { return m_stage; }
    bool failed() const { return m_failed; }
    bool transferInProgress() const override;

protected:
    // reportDone writes "1" into the palette's done field.
    TransferPalette(Texts texts, std::function<void()> reportDone);

    void noReplyTimeout() override;

public:
    void Timer1_Action() override;

private:
    void fail(const QString &status);
    void scanTranscript(int position, int added);

    Texts m_texts;
    std::function<void()> m_reportDone;
    Stage m_stage = Stage::Login;
    bool m_failed = false;
    bool m_refused = false;  // the server refused the login or the command
};

// Upload palette: sends the new access file.
class Window7 : public TransferPalette, public ImplicitInstance<Window7>
{
    Q_OBJECT
public:
    Window7();
};

}
