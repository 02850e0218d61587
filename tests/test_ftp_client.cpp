// The ftp client adapter (invocation line, quoting, netrc) and the console
// palette base (reply table, split replies, silence, docking, menu rule).
#include "core/menu_bars.h"
#include "core/netrc_file.h"
#include "platform/menus.h"
#include "platform/prompter.h"
#include "platform/screen.h"
#include "platform/shell.h"
#include "platform/window_registry.h"
#include "support/ftp_server.h"
#include "support/menu_rule.h"
#include "support/test_env.h"
#include "transfer/ftp_client.h"
#include "transfer/ftp_palette.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

using namespace tarnwick;

namespace {

// A palette that records the lines it is handed; "stop" decides.
class ProbePalette : public FtpPalette
{
public:
    ProbePalette() : FtpPalette(75, false) {}
    // Records every line handed to it; returning false on "stop" lets the tests check that no
    // later line is handed over once one line decides.
    bool handleLine(const ftp::OutputLine &line) override
    {
        hits << line.raw.trimmed();
        return line.raw.trimmed() != QLatin1String("stop");
    }
    // Counted by silenceCallsTheTimeoutOnce to show the timeout fires once per silence.
    void noReplyTimeout() override { hits << "timeout"; }
    QStringList hits;
};

}

class TestFtpClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void escapeArgument_data();
    void escapeArgument();
    void invocationLine_data();
    void invocationLine();
    void ipv6HostInBrackets_data();
    void ipv6HostInBrackets();
    void ipv6LoopbackLogsInAndLists_data();
    void ipv6LoopbackLogsInAndLists();
    void stallLimitSetting_data();
    void stallLimitSetting();
    void progressMeter_data();
    void progressMeter();
    void sizeReplies();
    void outputLines_data();
    void outputLines();
    void controlCharactersAreRefused();
    void netrcFileIsPrivateAndRemoved();
    void linesInOrderUntilADecision();
    void replySplitAcrossTicksIsSeen();
    void silenceCallsTheTimeoutOnce();
    void controlCharacterLineIsNotSent();
    void paletteDocksBesideMainWindow();
    void auxiliaryMenuRule();
    void awkwardCredentialsLogIn_data();
    void awkwardCredentialsLogIn();

private:
    // Scripted prompts for each test; controlCharacterLineIsNotSent reads the messages shown
    // through it.
    std::unique_ptr<ScriptedPrompterGuard> m_prompts;
    // A plain widget registered as the main window, at 100,120 and 580 by 360, so palettes have a
    // frame to dock beside.
    std::unique_ptr<QWidget> m_main;
};

void TestFtpClient::init()
{
    m_prompts = std::make_unique<ScriptedPrompterGuard>();
    m_main = std::make_unique<QWidget>();
    m_main->setGeometry(100, 120, 580, 360);
    registry::setMainWindow(m_main.get());
}

void TestFtpClient::cleanup()
{
    // The fixed screen set in paletteDocksBesideMainWindow is cleared so later tests see the real
    // one, and the main window is unregistered before its widget is destroyed.
    Screen::clearFixed();
    registry::setMainWindow(nullptr);
    m_main.reset();
    m_prompts.reset();
}

void TestFtpClient::escapeArgument_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "abc123" << "abc123";
    QTest::newRow("path") << "/home/a b/htaccess.txt" << "\\/home\\/a\\ b\\/htaccess\\.txt";
    QTest::newRow("quotes") << "it's \"x\"" << "it\\'s\\ \\\"x\\\"";
    QTest::newRow("shell chars") << "$HOME;rm *" << "\\$HOME\\;rm\\ \\*";
    QTest::newRow("backslash") << "a\\b" << "a\\\\b";
    QTest::newRow("non-ascii") << "Grüße" << "Grüße";
    QTest::newRow("empty") << "" << "";
}

void TestFtpClient::escapeArgument()
{
    QFETCH(QString, value);
    QFETCH(QString, escaped);
    QCOMPARE(ftp::escapeArgument(value), escaped);
}

void TestFtpClient::invocationLine_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("alwaysPassive");
    QTest::addColumn<QString>("line");
    // Mode "0" is passive and "1" adds -A for active; an empty or unknown mode gives an empty
    // line. alwaysPassive drops -A. The user name is percent-encoded: blank %20, "@" %40, ":" %3A,
    // "/" %2F, "$" %24, "'" %27.
    QTest::newRow("passive") << "bob" << "0" << false << "ftp -v 'ftp://bob@example.com:21'";
    QTest::newRow("active") << "bob" << "1" << false << "ftp -A -v 'ftp://bob@example.com:21'";
    QTest::newRow("no mode") << "bob" << "" << false << "";
    QTest::newRow("other mode") << "bob" << "2" << false << "";
    QTest::newRow("upload always passive") << "bob" << "1" << true << "ftp -v 'ftp://bob@example.com:21'";
    QTest::newRow("user encoded") << "a b@c:d/e$'" << "0" << false << "ftp -v 'ftp://a%20b%40c%3Ad%2Fe%24%27@example.com:21'";
}

void TestFtpClient::invocationLine()
{
    QFETCH(QString, user);
    QFETCH(QString, mode);
    QFETCH(bool, alwaysPassive);
    QFETCH(QString, line);
    const FtpAccount account{"example.com", user, "pa ss'word", "21", mode};
    const QString got = ftp::invocationLine(account, alwaysPassive);
    QCOMPARE(got, line);
    // The password never goes into the command line.
    QVERIFY(!got.contains("pa ss"));
}

void TestFtpClient::ipv6HostInBrackets_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("url");
    QTest::newRow("IPv6 loopback") << "::1" << "ftp://bob@[::1]:21";
    QTest::newRow("IPv6 address") << "2001:db8::5" << "ftp://bob@[2001:db8::5]:21";
    QTest::newRow("IPv6 with an IPv4 tail") << "::ffff:192.0.2.1" << "ftp://bob@[::ffff:192.0.2.1]:21";
    QTest::newRow("already in brackets") << "[::1]" << "ftp://bob@[::1]:21";
    QTest::newRow("IPv4") << "192.0.2.1" << "ftp://bob@192.0.2.1:21";
    QTest::newRow("host name") << "ftp.example.com" << "ftp://bob@ftp.example.com:21";
    // Not an address: left for the client to refuse, as before.
    QTest::newRow("host with a port") << "example.com:2121" << "ftp://bob@example.com:2121:21";
}

void TestFtpClient::ipv6HostInBrackets()
{
    QFETCH(QString, server);
    QFETCH(QString, url);
    const FtpAccount account{server, "bob", "pw", "21", "0"};
    // The whole URL is shell-quoted, brackets included.
    QCOMPARE(ftp::invocationLine(account), "ftp -v " + ftp::shellQuote(url));
}

void TestFtpClient::ipv6LoopbackLogsInAndLists_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("mode");
    QTest::newRow("::1, passive") << "::1" << "0";
    QTest::newRow("::1, active") << "::1" << "1";
    QTest::newRow("[::1]") << "[::1]" << "0";
}

void TestFtpClient::ipv6LoopbackLogsInAndLists()
{
    QFETCH(QString, server);
    QFETCH(QString, mode);
    {
        // Only a probe: it closes at the end of this block, before the FTP server starts, and the
        // test is skipped if ::1 cannot be bound.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHostIPv6))
            QSKIP("This machine has no IPv6 loopback");
    }
    FtpServer ftpServer;
    FtpServer::Options options;
    options.address = "::1";
    QVERIFY(ftpServer.start("bob", "secret", options));
    QVERIFY(ftpServer.putFile("listed-here.txt", "x"));

    ProbePalette p;
    p.Event_Open();
    const FtpAccount account{server, "bob", "secret", QString::number(ftpServer.port()), mode};
    QVERIFY(p.setAccount(account));
    // InputField1 with GoButton1 starts the shell running the client's command line.
    p.InputField1->setText(ftp::invocationLine(account));
    p.GoButton1_Action();
    // Each poll runs one timer tick, then looks for a final reply with the code: 230 after login,
    // 226 after the listing.
    const auto seen = [&p](int code) {
        p.Timer1_Action();
        return std::any_of(p.hits.cbegin(), p.hits.cend(), [code](const QString &hit) {
            const ftp::OutputLine line = ftp::readLine(hit);
            return line.final && line.code == code;
        });
    };
    QTRY_VERIFY2_WITH_TIMEOUT(seen(230), qPrintable(p.OutputField1->toPlainText()), 10000);
    // A listing needs a data connection over IPv6 too.
    p.InputField3->setText("ls");
    p.GoButton3_Action();
    QTRY_VERIFY2_WITH_TIMEOUT(seen(226), qPrintable(p.OutputField1->toPlainText()), 10000);
    QVERIFY2(p.OutputField1->toPlainText().contains("listed-here.txt"), qPrintable(p.OutputField1->toPlainText()));
}

void TestFtpClient::stallLimitSetting_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<int>("seconds");
    // Only a positive number within the limit is taken; unset, zero, text with other characters
    // and 99999 all fall back to 600 seconds.
    QTest::newRow("unset") << QByteArray() << 600;
    QTest::newRow("shortened") << QByteArray("3") << 3;
    QTest::newRow("zero") << QByteArray("0") << 600;
    QTest::newRow("not a number") << QByteArray("3; rm -rf x") << 600;
    QTest::newRow("too long") << QByteArray("99999") << 600;
}

void TestFtpClient::progressMeter_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("moved");
    const QString at98 = "\r 98% |*****  | 98304       95.99 KiB/s    00:00 ETA";
    QTest::newRow("only the rate changes") << at98 << "\r 98% |*****  | 98304       47.99 KiB/s    00:00 ETA" << false;
    // The stalled line repeats the same position, so it does not count as movement.
    QTest::newRow("stalled") << at98 << at98 + "\r 98% |*****  | 98304        3.20 KiB/s - stalled -" << false;
    // From 98304 bytes to 97 KiB the position changes, so the bytes moved.
    QTest::newRow("bytes move") << at98 << "\r100% |*******|    97 KiB   48.82 KiB/s    00:00 ETA" << true;
    // With no percentage the position comes from the byte count alone, 1024 then 2048.
    QTest::newRow("no percent") << "\r  1024        1.00 KiB/s " << "\r  2048        1.00 KiB/s " << true;
}

// The meter rewrites its line every second while nothing moves: only its
// position counts as progress.
void TestFtpClient::progressMeter()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, moved);
    QVERIFY(!ftp::meterPosition(before).isEmpty());
    QCOMPARE(ftp::meterPosition(before) != ftp::meterPosition(after), moved);
    // A prompt has no meter position. atPrompt needs "ftp> " after a reply; a listing line whose
    // file is named ftp is not a prompt.
    QCOMPARE(ftp::meterPosition("ftp> "), QString());
    QVERIFY(ftp::atPrompt("226 Transfer complete.\r\nftp> "));
    QVERIFY(!ftp::atPrompt("-rw-r--r-- 1 u g 5 Dec 13 09:20 ftp"));
}

void TestFtpClient::sizeReplies()
{
    // The SIZE command escapes the file name the same way as escapeArgument.
    QCOMPARE(ftp::sizeLine("my notes.txt"), QString("quote SIZE my\\ notes\\.txt"));
}

void TestFtpClient::stallLimitSetting()
{
    QFETCH(QByteArray, setting);
    QFETCH(int, seconds);
    // The old value is saved and put back at the end, so other tests see the environment as it
    // was.
    const QByteArray old = qgetenv("TARNWICK_FTP_STALL_SECONDS");
    if (setting.isNull())
        qunsetenv("TARNWICK_FTP_STALL_SECONDS");
    else
        qputenv("TARNWICK_FTP_STALL_SECONDS", setting);
    QCOMPARE(ftp::stallSeconds(), seconds);
    // The palette watches stalls itself: the client's own limit cuts listings.
    QCOMPARE(ftp::invocationLine({"h", "u", "p", "21", "0"}), QString("ftp -v 'ftp://u@h:21'"));
    // A download gives up a stall sooner: at most a minute.
    QCOMPARE(ftp::downloadStallSeconds(), std::min(seconds, 60));
    // qputenv with a null old value would leave the variable set, so it is unset instead.
    qputenv("TARNWICK_FTP_STALL_SECONDS", old);
    if (old.isNull())
        qunsetenv("TARNWICK_FTP_STALL_SECONDS");
}

void TestFtpClient::outputLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("prompted");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("final");
    QTest::addColumn<bool>("clientError");
    QTest::addColumn<qint64>("received");
    // Worked cases for readLine: a leading "ftp> " sets prompted; "230 " with a blank is final,
    // "226-" with a dash is continued. A byte count such as "550 bytes received" is no reply code
    // but a count of 550.
    QTest::newRow("login") << "230 OK. Current restricted directory is /" << false << 230 << true << false << qint64(-1);
    QTest::newRow("reply to a command") << "ftp> 200 Type set to: ASCII." << true << 200 << true << false << qint64(-1);
    QTest::newRow("continued") << "226-File successfully transferred" << false << 226 << false << false << qint64(-1);
    QTest::newRow("count like a code") << "550 bytes received in 00:00 (1.2 MiB/s)" << false << 0 << false << false
                                       << qint64(550);
    QTest::newRow("one byte") << "1 byte received in 00:00 (1 KiB/s)" << false << 0 << false << false << qint64(1);
    // Text from the client itself, such as "Not connected." or lines starting "ftp:", counts as a
    // client error; a server reply such as 553 does not, even with "Permission denied" in it.
    QTest::newRow("not connected") << "ftp> Not connected." << true << 0 << false << true << qint64(-1);
    QTest::newRow("client's 421") << "421 Service not available, remote server timed out. Connection closed."
                                  << false << 421 << true << false << qint64(-1);
    QTest::newRow("stalled") << "ftp: transfer aborted because stalled for 4 sec." << false << 0 << false << true
                             << qint64(-1);
    QTest::newRow("local write") << "ftp: Writing `/d/htaccess.txt': No space left on device" << false << 0 << false
                                 << true << qint64(-1);
    QTest::newRow("server's permission text") << "553 Can't open that file: Permission denied" << false << 553
                                              << true << false << qint64(-1);
    // Error words inside a path after the prompt do not make a client error.
    QTest::newRow("path holding an error text") << "ftp> local: /Permission denied/x remote: .htaccess" << true << 0
                                                << false << false << qint64(-1);
    QTest::newRow("progress meter") << "  0% |    |     0   0.00 KiB/s --:-- ETA100% |****|   19  1.00 MiB/s"
                                    << false << 0 << false << false << qint64(-1);
}

void TestFtpClient::outputLines()
{
    QFETCH(QString, line);
    QFETCH(bool, prompted);
    QFETCH(int, code);
    QFETCH(bool, final);
    QFETCH(bool, clientError);
    QFETCH(qint64, received);
    const ftp::OutputLine read = ftp::readLine(line);
    QCOMPARE(read.prompted, prompted);
    QCOMPARE(read.code, code);
    QCOMPARE(read.final, final);
    QCOMPARE(ftp::isClientError(read), clientError);
    QCOMPARE(ftp::bytesReported(read, true), received);
}

void TestFtpClient::controlCharactersAreRefused()
{
    const FtpAccount good{"h", "u", "p w", "21", "0"};
    // Blanks are allowed; only control characters are refused.
    QVERIFY(ftp::refusal(good, {"public_html/", "/tmp/x"}).isEmpty());
    // Newline, carriage return, tab, DEL and the Unicode line separator are refused, both in the
    // password and in any of the paths.
    for (const QString bad : {QStringLiteral("a\nb"), QStringLiteral("a\rb"), QStringLiteral("a\tb"),
                              QStringLiteral("a\x7f"), QString(QChar(0x2028))}) {
        FtpAccount a = good;
        a.password = bad;
        QCOMPARE(ftp::refusal(a), ftp::kControlCharacterMessage);
        QCOMPARE(ftp::refusal(good, {"ok", bad}), ftp::kControlCharacterMessage);
    }
    QVERIFY(ftp::shellQuote("it's").startsWith('\''));
    // A single quote inside is written as '\'' : close the quoting, an escaped quote, then reopen.
    QCOMPARE(ftp::shellQuote("it's"), QString("'it'\\''s'"));
}

void TestFtpClient::netrcFileIsPrivateAndRemoved()
{
    const FtpAccount account{"127.0.0.1", "u\"s", "p\\w\"d x", "21", "0"};
    // Each value is in double quotes with backslashes and quotes escaped; the same login appears
    // both for the named machine and as the default entry.
    QCOMPARE(ftp::netrcText(account),
             QByteArray("machine \"127.0.0.1\" login \"u\\\"s\" password \"p\\\\w\\\"d x\"\n"
                        "default login \"u\\\"s\" password \"p\\\\w\\\"d x\"\n"));
    QString path;
    {
        NetrcFile file;
        QVERIFY(file.write(account));
        path = file.path();
        QVERIFY(QFile::exists(path));
        // No permission bits beyond read and write for the owner.
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFileDevice::Permissions());
    }
    // The file is deleted when the NetrcFile goes out of scope.
    QVERIFY(!QFile::exists(path));
}

void TestFtpClient::linesInOrderUntilADecision()
{
    ProbePalette p;
    p.Event_Open();
    // With the timer stopped, the test runs each tick by hand.
    p.Timer1->stop();
    // All in one read: the lines come in order, and none after the deciding one.
    p.InputField1->setText("printf 'one\\ntwo\\nstop\\nafter\\n'");
    p.GoButton1_Action();
    // The input field is cleared once the line is sent.
    QVERIFY(p.InputField1->text().isEmpty());
    // The output field still shows "after": only handing lines to handleLine stops at "stop".
    QTRY_VERIFY_WITH_TIMEOUT((p.Timer1_Action(), p.OutputField1->toPlainText().contains("after")), 5000);
    QCOMPARE(p.hits, (QStringList{"one", "two", "stop"}));
}

void TestFtpClient::replySplitAcrossTicksIsSeen()
{
    ProbePalette p;
    p.Event_Open();
    p.Timer1->stop();
    QTemporaryDir dir;
    const QString written = dir.filePath("written");
    // The first half of a reply, with no newline, then a marker file once printf is done.
    p.InputField1->setText("printf 'ftp> 200 TYPE is no'; : > " + ftp::shellQuote(written));
    p.GoButton1_Action();
    // Once the marker exists the first half is out; ticks read it on its own.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(written), 5000);
    for (int i = 0; i < 3; ++i)
        p.Timer1_Action();
    // An unfinished line is held back across ticks, not handed over in pieces.
    QVERIFY(p.hits.isEmpty());
    p.InputField3->setText("printf 'w ASCII\\n'");
    p.GoButton3_Action();
    QTRY_VERIFY_WITH_TIMEOUT((p.Timer1_Action(), !p.hits.isEmpty()), 5000);
    // The second half completes the held line, and it arrives as one joined reply.
    QCOMPARE(p.hits, QStringList{"ftp> 200 TYPE is now ASCII"});
}

void TestFtpClient::silenceCallsTheTimeoutOnce()
{
    ProbePalette p;
    p.Event_Open();
    p.Timer1->stop();
    // Nothing sent yet: silence is not waiting.
    for (int i = 0; i < FtpPalette::noReplyTicks() + 5; ++i)
        p.Timer1_Action();
    QVERIFY(p.hits.isEmpty());

    p.InputField1->setText("true");
    p.GoButton1_Action();
    // Only after something is sent does the palette wait for a reply.
    QVERIFY(p.awaitingReply());
    // With N equal to noReplyTicks, N-1 silent ticks pass quietly and the Nth calls the timeout.
    for (int i = 0; i < FtpPalette::noReplyTicks() - 1; ++i)
        p.Timer1_Action();
    QVERIFY(p.hits.isEmpty());
    p.Timer1_Action();
    QCOMPARE(p.hits, QStringList{"timeout"});
    // Further silence does not call the timeout again.
    for (int i = 0; i < FtpPalette::noReplyTicks() + 5; ++i)
        p.Timer1_Action();
    QCOMPARE(p.hits, QStringList{"timeout"});
}

void TestFtpClient::controlCharacterLineIsNotSent()
{
    ProbePalette p;
    p.Event_Open();
    p.InputField1->setText("echo a\necho b");
    p.GoButton1_Action();
    // A command holding a newline never starts the shell; the control-character message is shown
    // instead.
    QVERIFY(!p.shellRunning());
    QCOMPARE((*m_prompts)->messages(), QStringList{ftp::kControlCharacterMessage});
}

void TestFtpClient::paletteDocksBesideMainWindow()
{
    // Room on the screen for the palette's docked place.
    Screen::setFixed(QRect(0, 0, 1600, 1200));
    auto *p = new ProbePalette;
    QPointer<ProbePalette> guard(p);
    registry::openWindow(p, p);
    const QRect m = m_main->frameGeometry();
    // Docked 6 pixels right of the main window's outer frame, top edges level, 260 pixels wide.
    QCOMPARE(p->pos(), QPoint(m.x() + m.width() + 6, m.y()));
    QCOMPARE(p->width(), 260);
    // Dragged away, it snaps back.
    p->move(10, 10);
    QTRY_COMPARE_WITH_TIMEOUT(p->pos(), QPoint(m.x() + m.width() + 6, m.y()), 2000);
    // The main window moving leaves it where it is.
    const QPoint before = p->geometry().topLeft();
    m_main->move(300, 300);
    // Docking happens on opening and when dragged; a later move of the main window does not carry
    // the palette along.
    QCOMPARE(p->geometry().topLeft(), before);

    // Closing ends the shell and removes the netrc file.
    QVERIFY(p->setAccount({"h", "u", "p", "21", "0"}));
    const QString netrc = p->netrcPath();
    p->InputField1->setText("true");
    p->GoButton1_Action();
    QVERIFY(p->shellRunning());
    QVERIFY(QFile::exists(netrc));
    // Closing stops the shell and the timer, removes the netrc file and deletes the palette, which
    // the QPointer then shows as null.
    p->close();
    QVERIFY(!QFile::exists(netrc));
    QVERIFY(!p->Timer1->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 2000);
}

void TestFtpClient::auxiliaryMenuRule()
{
    ProbePalette p;
    // An empty text means the menu rule holds for this palette.
    QCOMPARE(test::auxiliaryMenuRuleBroken(p), QString());
}

void TestFtpClient::awkwardCredentialsLogIn_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("named");  // the host the netrc file is written for; empty: the one connected to
    // Each password holds a part made for this run, so no other process on
    // the machine can hold it by chance.
    const QString run = QString::number(QRandomGenerator::global()->generate64(), 16);
    // The server keeps users in a colon-separated file: ":" goes in the password.
    QTest::newRow("blanks, @ : /") << "we b@site/y" << "p a@s:s/w" + run << "0" << QString();
    QTest::newRow("$ ; quotes \\, active") << "u$er;'\"" << "$(touch x);`id`'\"\\" + run << "1" << QString();
    // Stored as typed, so blanks at the ends are part of the password.
    QTest::newRow("blanks at the ends of the password") << "edge" << "  pw" + run + "  " << "0" << QString();
    // A host name longer than the client reads a netrc value made it give
    // up on the whole file ("Token in .netrc too long").
    QTest::newRow("host name of 120 characters")
        << "site" << "pw" + run << "0" << QString(60, 'a') + "." + QString(51, 'b') + ".example";
}

void TestFtpClient::awkwardCredentialsLogIn()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, mode);
    QFETCH(QString, named);
    FtpServer server;
    QVERIFY(server.start(user, password));

    ProbePalette p;
    p.Event_Open();
    const FtpAccount account{"127.0.0.1", user, password, QString::number(server.port()), mode};
    // None of these values hold control characters, so none is refused.
    QVERIFY(ftp::refusal(account).isEmpty());
    FtpAccount written = account;
    if (!named.isEmpty())
        written.server = named;
    QVERIFY(ftp::isHost(written.server));
    QVERIFY(p.setAccount(written));
    p.InputField1->setText(ftp::invocationLine(account));
    p.GoButton1_Action();
    const auto loggedIn = [&p] {
        p.Timer1_Action();
        return std::any_of(p.hits.cbegin(), p.hits.cend(), [](const QString &hit) {
            const ftp::OutputLine line = ftp::readLine(hit);
            return line.final && line.code == 230;
        });
    };
    QTRY_VERIFY2_WITH_TIMEOUT(loggedIn(), qPrintable(p.OutputField1->toPlainText()), 10000);

    // The password is in no process's command line and never on screen.
    const QStringList lines = test::ownCommandLines();
    const QString port = QStringLiteral("127.0.0.1:%1").arg(server.port());
    // At least one command line names this server's port, so the password check below covers the
    // client's own command line.
    QVERIFY2(lines.filter(port).size() >= 1, qPrintable(lines.join('\n')));
    for (const QString &line : lines)
        QVERIFY2(!line.contains(password), qPrintable(line));
    QVERIFY(!p.OutputField1->toPlainText().contains(password));
    QVERIFY(!p.InputField1->text().contains(password));
}

QTEST_MAIN(TestFtpClient)
#include "test_ftp_client.moc"
