#include "transfer/window4.h"

#include "main_window/window1.h"
#include "platform/shell.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

namespace tarnwick {

Window4::Window4()
    : FtpPalette(75, true)
{
    setObjectName("Window4");
    // Success rows count only after the command they answer; after a failed
    // login the conversation is over and later replies change nothing.
    setReplyTable({
        {ftp::kLoggedIn,
         [this] {
             setStatus(QStringLiteral("Successfully connecting to "), 0, 100);
             sendLine(InputField2);
         },
         [this] { return !m_failed; }},
        {ftp::kAscii,
         [this] {
             sendLine(InputField3);
             m_getSent = true;
             if (Window1 *w = Window1::existing())
                 w->fetchGetSent();
         },
         [this] { return !m_failed && !m_getSent; }},
        {ftp::kNotFound,
         [this] {
             setAwaitingReply(false);
             if (Window1 *w = Window1::existing())
                 w->DoneField1.set(QStringLiteral("0"));
         },
         [this] { return m_getSent; }},
        {ftp::kTransferred,
         [this] {
             if (Window1 *w = Window1::existing())
                 w->fetchTransferReported();
         },
         [this] { return m_getSent; }},
        {ftp::kLoginFailed,
         [this] {
             setStatus(QStringLiteral("Failing to connect "), 0, 0);
             m_failed = true;
             setAwaitingReply(false);
             // Otherwise Upload would wait for this fetch for ever.
             if (Window1 *w = Window1::existing())
                 w->fetchFailed();
         }},
        {ftp::kLogout, [this] { setStatus(QStringLiteral("Disconnecting "), 0, 0); }, [this] { return !m_failed; }},
    });
}

void Window4::GoButton4_Action()
{
    GoButton3_Action();
}

void Window4::resetConversation()
{
    m_getSent = false;
    m_failed = false;
    StaticText1->clear();
    ProgressBar1->setMaximum(0);
    ProgressBar1->setValue(0);
}

void Window4::noReplyTimeout()
{
    // The client is stuck: end it before the partial file goes.
    restartShell();
    setStatus(QStringLiteral("No reply from "), 100, 0);
    if (Window1 *w = Window1::existing())
        w->cancelFetch();
}

void Window4::finish()
{
    m_finishing = true;
    close();
}

void Window4::Event_Close()
{
    if (shellRunning()) {
        InputField1->setText(QStringLiteral("quit"));
        GoButton1_Action();
    }
    if (m_finishing)
        return;
    // Closed by the user: the client must be gone before its file is removed.
    restartShell();
    if (Window1 *w = Window1::existing())
        w->cancelFetch();
}

}
