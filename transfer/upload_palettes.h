#pragma once

// The three palettes that finish with one command after the login: the
// upload of the new access file (Window7), the remote delete (Window8) and
// the upload of a chosen file (Window9). They differ only in the reply that
// means success, the texts shown and the main window's done field they
// report to.
//
// An upload never cuts the site's file: the put goes to a temporary name
// beside the target, and only after the put's final 226 (and the client's
// count of the bytes sent) is the temporary file renamed over the target.
// Success is the rename's 250. On a failure after the put began the
// palette asks the server to delete the temporary file (where the
// connection still allows) and says that the site's file is unchanged.

#include "transfer/ftp_palette.h"

#include <functional>

namespace tarnwick {

class TransferPalette : public FtpPalette
{
    Q_OBJECT

public:
    struct Texts
    {
        QString successText;  // status shown on success
        QString failureText;  // status shown when the command failed
    };

    // Starts a fresh conversation: ends what an earlier script left running
    // and puts the account's password into a new netrc file. False when the
    // file could not be written (the user has been told).
    bool beginScript(const FtpAccount &account);

    // For an upload: the put in InputField2 goes to `temporary`; after it
    // the temporary file is renamed to `target`. `bytes` is the local file's
    // length (the put is binary), -1 when unknown.
    void setUploadTarget(const QString &temporary, const QString &target, qint64 bytes);

    // Where the conversation stands: the invocation line went out, the
    // command went out, the rename went out, or it has ended (done or failed).
    enum class Stage { Login, Command, Rename, Ended };
    Stage stage() const { return m_stage; }
    bool failed() const { return m_failed; }
    bool transferInProgress() const override;

protected:
    // reportDone writes "1" into the palette's done field.
    TransferPalette(Texts texts, std::function<void()> reportDone);

    bool handleLine(const QString &line) override;
    void noReplyTimeout() override;
    void clientFailedBeforeLogin() override;

private:
    void succeed();
    void fail(const QString &status);

    Texts m_texts;
    std::function<void()> m_reportDone;
    Stage m_stage = Stage::Login;
    bool m_failed = false;
    bool m_prompted = false;  // the current command's answer has begun
    // Upload only: empty for the delete palette.
    QString m_temporary, m_target;
    qint64 m_bytes = -1;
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
