#include "transfer/window7.h"

#include "main_window/window1.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QLineEdit>
#include <QProgressBar>

namespace tarnwick {

namespace {
constexpr int kHeight = 64;

// Replies that end the conversation without success: the connection or the
// login failed, or the server refused the command.
const QStringList kFailureReplies{QStringLiteral("Can't connect"), QStringLiteral("Login failed"),
                                  QStringLiteral("Not connected"), ftp::kNotFound,
                                  QStringLiteral("Permission denied")};

// A server reply that refuses the login or the command: the final codes of
// a failed login, transfer or file action. 500-504 are left out: the client
// probes commands a server may not know and carries on.
const QRegularExpression kRefusal(QStringLiteral("(?:^|ftp> )(?:421|425|426|450|451|452|530|532|550|551|552|553)[ -]"),
                                  QRegularExpression::MultilineOption);
}

TransferPalette::TransferPalette(Texts texts, std::function<void()> reportDone)
    : FtpPalette(kHeight, false), m_texts(std::move(texts)), m_reportDone(std::move(reportDone))
{
    std::vector<Reply> table;
    table.push_back({ftp::kLoggedIn,
                     [this] {
                         setStatus(QStringLiteral("Successfully connecting to "), 0, 100);
                         m_stage = Stage::Command;
                         sendLine(InputField2);
                     },
                     [this] { return m_stage == Stage::Login; }});
    // Success counts only as the answer to the command this palette sent.
    table.push_back({m_texts.transferReply,
                     [this] {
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
                     },
                     [this] { return m_stage == Stage::Command; }});
    for (const QString &reply : kFailureReplies)
        table.push_back({reply,
                         [this] {
                             fail(m_stage == Stage::Login ? QStringLiteral("Failing to connect ")
                                                          : m_texts.failureText);
                         },
                         [this] { return m_stage != Stage::Ended; }});
    setReplyTable(std::move(table));
    // The transcript receives each tick's lines before the table is tried.
    connect(OutputField1->document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { scanTranscript(position, added); });
}

void TransferPalette::scanTranscript(int position, int added)
{
    if (added <= 0 || m_stage == Stage::Ended)
        return;
    QTextCursor cursor(OutputField1->document());
    cursor.setPosition(position);
    cursor.setPosition(position + added, QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (kRefusal.match(text).hasMatch())
        m_refused = true;
}

void TransferPalette::Timer1_Action()
{
    m_refused = false;
    FtpPalette::Timer1_Action();
    // A success reply in the same lines has ended the conversation already.
    if (m_refused && m_stage != Stage::Ended)
        fail(m_stage == Stage::Login ? QStringLiteral("Failing to connect ") : m_texts.failureText);
}

bool TransferPalette::beginScript(const FtpAccount &account)
{
    restartShell();
    m_stage = Stage::Login;
    m_failed = false;
    m_refused = false;
    StaticText1->clear();
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    return setAccount(account);
}

bool TransferPalette::transferInProgress() const
{
    return m_stage != Stage::Ended && shellRunning();
}

void TransferPalette::noReplyTimeout()
{
    if (m_stage != Stage::Ended)
        fail(QStringLiteral("No reply from "));
}

void TransferPalette::fail(const QString &status)
{
    m_stage = Stage::Ended;
    m_failed = true;
    setStatus(status, 100, 0);
    setAwaitingReply(false);
    // Nothing more will be sent: end the client and forget the password.
    restartShell();
}

Window7::Window7()
    : TransferPalette({QStringLiteral("File successfully transferred"),
                       QStringLiteral("Successfully uploading htaccess..."),
                       QStringLiteral("Failing to upload htaccess to ")},
                      [] {
                          if (Window1 *w = Window1::existing())
                              w->DoneField2.set(QStringLiteral("1"));
                      })
{
    setObjectName("Window7");
}

}
