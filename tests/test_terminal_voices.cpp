// The client's terminal mixes the server's replies, a listing's data and
// the client's own lines: against a server that blurs them (endless_ftpd.py's
// small site), each step ends on what was really said, and nothing is read
// or written but the file the bookmark names. The login folder holds a decoy
// .htaccess that no row may touch.
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "support/endless_ftpd.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "platform/shell.h"
#include "transfer/fetch_palette.h"
#include "transfer/put_at_exit.h"
#include "transfer/terminal_reader.h"
#include "transfer/upload_palettes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace tarnwick;

namespace {
constexpr int kWaitMs = 60000;
const QString kHost = QStringLiteral("127.0.0.1");

// The commands the server was given in `folder` ("/", "/www/") that read
// or write a file or a listing there, in order; `verbs` narrows them.
QStringList touched(const QString &log, const QString &folder, QStringList verbs = {})
{
    if (verbs.isEmpty())
        verbs = QStringList{"RETR", "STOR", "SIZE", "MDTM", "LIST", "NLST", "DELE", "RNFR", "RNTO", "SITE"};
    QStringList out;
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.value(0) == folder && verbs.contains(words.value(1)))
            out << line;
    }
    return out;
}
}

class TerminalVoicesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readerFramesReplies_data();
    void readerFramesReplies();
    void misbehavingServer_data();
    void misbehavingServer();
    void exitPathGivesUpAnEndlessReply();
};

void TerminalVoicesTest::initTestCase()
{
    qputenv("TARNWICK_FTP_STALL_SECONDS", "3");
}

void TerminalVoicesTest::readerFramesReplies_data()
{
    QTest::addColumn<QStringList>("lines");
    // Each line as read: "code final kind" (kind: R reply, T text inside a
    // reply, D data, C count, L the client's own line).
    QTest::addColumn<QStringList>("read");
    QTest::newRow("a 250 inside a 550 reply is its text")
        << QStringList{"ftp> 550-x", "250 ok", "550 y"} << QStringList{"550 0 R", "550 0 T", "550 1 R"};
    QTest::newRow("another code's end inside a reply")
        << QStringList{"230-Welcome", "230-more", "550 inner", "230 Logged in"}
        << QStringList{"230 0 R", "230 0 T", "230 0 T", "230 1 R"};
    QTest::newRow("a prompt inside a reply is the server's text")
        << QStringList{"550-x", "ftp> 250 ok", "550 y"} << QStringList{"550 0 R", "550 0 T", "550 1 R"};
    QTest::newRow("the client gives the connection up inside a reply")
        << QStringList{"226-x", "421 Service not available, remote server has closed connection."}
        << QStringList{"226 0 R", "421 1 R"};
    QTest::newRow("data between 150 and its reply, then the count")
        << QStringList{"ftp> 150 Opening", "-rw-r--r-- 1 u g 5 Jan  1 10:00 a", "226 Done",
                       "19 bytes received in 00:00 (1.00 KiB/s)"}
        << QStringList{"150 1 R", "0 0 D", "226 1 R", "0 0 C"};
    QTest::newRow("the client's own line") << QStringList{"ftp: Can't connect to `127.0.0.1:1'"}
                                           << QStringList{"0 0 L"};
}

void TerminalVoicesTest::readerFramesReplies()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, read);
    ftp::TerminalReader reader;
    QStringList got;
    for (const QString &line : lines) {
        const ftp::OutputLine out = reader.read(line);
        const char *kinds = "RTDCL";
        got << QStringLiteral("%1 %2 %3").arg(out.code).arg(int(out.final)).arg(QChar(kinds[int(out.kind)]));
    }
    QCOMPARE(got, read);
    QCOMPARE(reader.openReply(), 0);
}

void TerminalVoicesTest::misbehavingServer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("upload");  // else Access
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("reason");  // what the reason under the status says
    QTest::addColumn<QStringList>("notSaid");  // and what it must not say
    // An Upload after an Access that succeeds: it is checked, the written
    // file listed after the last write.
    QTest::addColumn<bool>("checked");

    const QString folder = QStringLiteral("The folder 'www/' cannot be found or opened on ") + kHost;
    const QString connect = QStringLiteral("Failing to connect ") + kHost;
    QTest::newRow("Access: cd answered 550-x, 250 ok, 550 y")
        << "cd-inner-250" << false << folder << QStringList{"The server answered: 550 y"} << QStringList{"250"}
        << false;
    QTest::newRow("Upload: cd answered 550-x, 250 ok, 550 y")
        << "cd-inner-250" << true << folder << QStringList{"The server answered: 550 y"} << QStringList{"250"}
        << false;
    QTest::newRow("Access: login answered 530-x, 550 inner, 530 Login incorrect")
        << "login-inner-550" << false << connect << QStringList{"The server answered: 530 Login incorrect"}
        << QStringList{"550 inner"} << false;
    QTest::newRow("Access: the client asks for an account at its own prompt")
        << "login-account" << false << connect
        << QStringList{"The ftp client asked \"Account:\"", "Nothing was typed into it"}
        << QStringList{"Nothing came"} << false;
    const QString download = QStringLiteral("Failing to download htaccess from ") + kHost;
    QTest::newRow("Access: SIZE answered \"213 abc\", the data cut after 500 of 982 bytes")
        << "size-abc" << false << download
        << QStringList{"ended after 500 of the 982 bytes the folder's listing gives", "213 abc"} << QStringList()
        << false;
    QTest::newRow("Access: no length in the SIZE answer or the listing")
        << "size-abc-hidden" << false << download
        << QStringList{"the download's length could not be checked", "213 abc"} << QStringList() << false;
    const QString unchanged = QStringLiteral("Failing to upload htaccess, the site's file is unchanged: ") + kHost;
    QTest::newRow("Upload: a listing line \"226 Done early\" before the entries")
        << "list-226-early" << true << QString() << QStringList() << QStringList() << true;
    QTest::newRow("Upload: a listing line \"550 nope\"")
        << "list-550" << true << QString() << QStringList() << QStringList() << true;
    QTest::newRow("Upload: a listing of \"226-N\" lines without end")
        << "list-226-endless" << true << unchanged << QStringList{"listing went on past 8 MB"}
        << QStringList{"No reply", "Nothing came"} << false;
}

// The step ends on the reply that ends it, says what the server said, and
// reads or writes nothing in the login folder.
void TerminalVoicesTest::misbehavingServer()
{
    QFETCH(QString, mode);
    QFETCH(bool, upload);
    QFETCH(QString, status);
    QFETCH(QStringList, reason);
    QFETCH(QStringList, notSaid);
    QFETCH(bool, checked);

    QTemporaryDir logs;
    const QString log = logs.filePath("commands.log");
    test::EndlessFtpd server;
    // A feed without end stops past the largest listing read.
    QVERIFY(server.start(mode, 64 * 1024 * 1024, log));
    test::StartedApp run;
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText("0");
    test::chooseSiteBookmark(w, server.port(), "site", "secret");

    QPointer<FtpPalette> palette;
    const auto failed = [&palette, upload] {
        if (!palette)
            return true;
        return upload ? static_cast<Window7 *>(palette.data())->failed()
                      : static_cast<Window4 *>(palette.data())->failed();
    };
    if (upload && mode.startsWith("list-")) {
        // The site's file as fetched, then uploaded as it is.
        w->ToolItemAccess_Action();
        QTRY_VERIFY_WITH_TIMEOUT(!w->fetchRunning(), kWaitMs);
        QVERIFY(w->listFromCompletedFetch);
        QCOMPARE(w->Listbox1->cell(w->Listbox1->listCount() - 1, 0), QString("10.0.0.24"));
    }
    if (upload) {
        if (!w->listFromCompletedFetch)
            test::setFetchedList(w, 3);
        w->UploadBevel1_Action();
        palette = Window7::existing();
    } else {
        w->Listbox1->addRow({"10.1.1.1", "", "", "", "", ""});
        w->ToolItemAccess_Action();
        palette = Window4::existing();
    }
    QVERIFY(palette);
    if (checked) {
        const auto ended = [&palette] {
            return !palette || static_cast<Window7 *>(palette.data())->failed() || !palette->shellRunning();
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), kWaitMs);
        const QString shown = palette ? palette->StaticText1->text() + "\n" + palette->ReasonText1->text() + "\n---\n"
                + palette->OutputField1->toPlainText().right(3000)
                                      : QString();
        QVERIFY2(!palette || !static_cast<Window7 *>(palette.data())->failed(), qPrintable(shown));
        // Written, then listed: the write was checked.
        const QStringList steps = touched(log, "/www/", {"STOR", "RNTO", "LIST"});
        qInfo("%s", qPrintable(touched(log, "/www/").join(" | ")));
        const qsizetype lastWrite = std::max(steps.lastIndexOf(QRegularExpression("^/www/ (STOR|RNTO) \\.htaccess")),
                                             steps.lastIndexOf(QRegularExpression("^/www/ RNTO ")));
        QVERIFY2(lastWrite >= 0 && steps.mid(lastWrite).join('\n').contains(" LIST "), qPrintable(steps.join('\n')));
        for (const QString &message : run.prompts->messages())
            QVERIFY2(!message.contains("does not show its permissions"), qPrintable(message));
        QVERIFY2(touched(log, "/").isEmpty(), qPrintable(touched(log, "/").join('\n')));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(failed(), kWaitMs);
    QVERIFY(palette);
    const QString transcript = palette->OutputField1->toPlainText().right(3000);
    QVERIFY2(palette->StaticText1->text().startsWith(status),
             qPrintable(palette->StaticText1->text() + "\n---\n" + transcript));
    const QString said = palette->ReasonText1->text();
    for (const QString &part : reason)
        QVERIFY2(said.contains(part), qPrintable(said + "\n---\n" + transcript));
    for (const QString &part : notSaid)
        QVERIFY2(!said.contains(part), qPrintable(said + "\n---\n" + transcript));
    // The decoy in the login folder was neither read nor written, and the
    // site's file not written.
    const QStringList decoy = touched(log, QStringLiteral("/"));
    QVERIFY2(decoy.isEmpty(), qPrintable(decoy.join('\n')));
    const QStringList writes = touched(log, QStringLiteral("/www/"), {"STOR", "RNTO", "DELE"});
    QVERIFY2(writes.isEmpty(), qPrintable(writes.join('\n')));
    // Nothing was typed into a question of the client's own.
    QVERIFY(touched(log, QStringLiteral("/"), {"ACCT"}).isEmpty());
    if (!upload) {
        QCOMPARE(w->Listbox1->listCount(), 1);
        QVERIFY(!w->listFromCompletedFetch);
    }
}

// At the program's end (the display lost), a put whose reply goes on line
// after line without its end is given up at the reply wait, as the windows
// give it up: the program ends, and the put is told as cut.
void TerminalVoicesTest::exitPathGivesUpAnEndlessReply()
{
    Shell shell;
    QVERIFY(shell.execute());
    // A client whose put's reply runs on for 20 s and more.
    shell.write("sh -c 'printf \"150 Go\\n\"; i=0; while [ $i -lt 2000 ]; do printf \"226-line %s\\n\" $i; "
                "i=$((i+1)); sleep 0.01; done'\r");
    QTRY_VERIFY_WITH_TIMEOUT(shell.jobRunning(), 5000);
    std::vector<put_at_exit::Job> jobs(1);
    jobs[0].shell = &shell;
    jobs[0].put = put_at_exit::PutEnd(5, false);
    QString why;
    jobs[0].cut = [&why](const QString &said, qint64) { why = said; };
    QElapsedTimer timer;
    timer.start();
    put_at_exit::finish(std::move(jobs), 8, 2);
    // The reply wait (2 s) and a margin, far from the reply's own end.
    QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(why.contains("line after line, without an end"), qPrintable(why));
    shell.close();
}

QTEST_MAIN(TerminalVoicesTest)
#include "test_terminal_voices.moc"
