#include "transfer/upload_palettes.h"

#include "main_window/main_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

namespace tarnwick {

namespace {
constexpr int kHeight = 64;
const QString kFailingToConnect = QStringLiteral("Failing to connect ");
}

TransferPalette::TransferPalette(Texts texts, std::function<void()> reportDone)
    : FtpPalette(kHeight, false), m_texts(std::move(texts)), m_reportDone(std::move(reportDone))
{
}

bool TransferPalette::beginScript(const FtpAccount &account)
{
    restartShell();
    m_stage = Stage::Login;
    m_failed = false;
    m_prompted = false;
    m_temporary.clear();
    m_target.clear();
    m_bytes = -1;
    m_putEnded = false;
    StaticText1->clear();
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    return setAccount(account);
}

bool TransferPalette::transferInProgress() const
{
    return m_stage != Stage::Ended && shellRunning();
}

void TransferPalette::setUploadTarget(const QString &temporary, const QString &target, qint64 bytes)
{
    m_temporary = temporary;
    m_target = target;
    m_bytes = bytes;
}

// False once the conversation has been decided.
bool TransferPalette::handleLine(const QString &raw)
{
    const ftp::OutputLine line = ftp::readLine(raw);
    if (line.prompted)
        m_prompted = true;
    const bool upload = !m_target.isEmpty();

    switch (m_stage) {
    case Stage::Login:
        if (line.text.contains(ftp::kLoggedIn, Qt::CaseInsensitive) || (line.final && line.code == 230)) {
            setStatus(QStringLiteral("Successfully connecting to "), 0, 100);
            m_stage = Stage::Command;
            m_prompted = false;
            sendLine(InputField2);
            if (upload)
                setTransferring(true);
        } else if (line.isFailureReply(true)) {
            fail(kFailingToConnect);
            return false;
        }
        return true;
    case Stage::Command:
        if (ftp::isClientError(line)) {
            fail(m_texts.failureText);
            return false;
        }
        if (line.final && (line.code == 421 || line.code == 221)) {
            fail(m_texts.failureText);
            return false;
        }
        if (!m_prompted)
            return true;
        // A put is preceded by the client's optional probes; a delete is not.
        if (line.isFailureReply(upload)) {
            fail(m_texts.failureText);
            return false;
        }
        if (!upload) {
            if (line.final && line.code == 250) {
                succeed();
                return false;
            }
            return true;
        }
        if (line.final && line.code == 226) {
            m_putEnded = true;
            setTransferring(false);
        } else if (const qint64 sent = ftp::bytesReported(line, false); sent >= 0 && m_putEnded) {
            if (m_bytes >= 0 && sent != m_bytes) {
                fail(m_texts.failureText);
                return false;
            }
        } else {
            return true;
        }
        // The client prints no count for an empty file.
        if (m_putEnded && (ftp::bytesReported(line, false) >= 0 || m_bytes == 0)) {
            m_stage = Stage::Rename;
            m_prompted = false;
            InputField2->setText(ftp::renameLine(m_temporary, m_target));
            sendLine(InputField2);
        }
        return true;
    case Stage::Rename:
        if (ftp::isClientError(line) || (line.final && (line.code == 421 || line.code == 221))) {
            // The rename may or may not have happened on the server.
            fail(QStringLiteral("The upload is not confirmed: check the site's file at "));
            return false;
        }
        if (!m_prompted)
            return true;
        if (line.isFailureReply(false)) {
            fail(m_texts.failureText);
            return false;
        }
        if (line.final && line.code == 250) {
            succeed();
            return false;
        }
        return true;
    case Stage::Ended:
        return false;
    }
    return false;
}

void TransferPalette::succeed()
{
    m_stage = Stage::Ended;
    ProgressBar1->setVisible(true);
    ProgressBar1->setMaximum(100);
    ProgressBar1->setValue(100);
    StaticText1->setText(m_texts.successText);
    StaticText1->setText(QStringLiteral("Disconnecting ") + TextField1->text());
    GoButton3_Action();
    setAwaitingReply(false);
    // The main window closes this palette from here.
    m_reportDone();
}

void TransferPalette::noReplyTimeout()
{
    if (m_stage == Stage::Ended)
        return;
    if (m_stage == Stage::Rename)
        fail(QStringLiteral("The upload is not confirmed: check the site's file at "));
    else
        fail(QStringLiteral("No reply from "));
}

void TransferPalette::clientFailedBeforeLogin()
{
    fail(kFailingToConnect);
}

void TransferPalette::fail(const QString &status)
{
    const bool putBegun = !m_target.isEmpty() && m_stage != Stage::Login;
    m_stage = Stage::Ended;
    m_failed = true;
    setStatus(status, 100, 0);
    setAwaitingReply(false);
    // Take the partial temporary file away where the server still answers
    // (a lost connection just says "Not connected.").
    if (putBegun) {
        InputField2->setText(ftp::deleteLine(m_temporary));
        sendLine(InputField2);
    }
    // Nothing more will be sent: end the client and forget the password.
    endConversation();
}

Window7::Window7()
    : TransferPalette({QStringLiteral("Successfully uploading htaccess..."),
                       QStringLiteral("Failing to upload htaccess, the site's file is unchanged: ")},
                      [] {
                          if (Window1 *w = Window1::existing())
                              w->DoneField2.set(QStringLiteral("1"));
                      })
{
    setObjectName("Window7");
}

}
