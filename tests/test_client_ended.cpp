// The ftp client dies mid-transfer (killed, out of memory): the palette
// fails within seconds, saying how it ended, not after the stall limit.
// The limit stays at its default of ten minutes, so only the palette's own
// watch of the client can end the transfer in time.
#include "core/pending_writes.h"
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "transfer/fetch_palette.h"
#include "transfer/upload_palettes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QtTest>

#include <csignal>

using namespace tarnwick;

namespace {
const QString kUser = QStringLiteral("site");
const QString kPassword = QStringLiteral("pa ss");
constexpr int kWaitMs = 30000;
// From the kill: two ticks to see it and the shell's answer, with room to
// spare on a busy machine; far below any limit.
constexpr int kEndedWithinMs = 5000;
const QString kKilled = QStringLiteral("The ftp client ended unexpectedly: it was killed by signal 9 (Killed).");
const QString kIncompleteMessage = QStringLiteral(
    "The upload stopped while it was writing over the file on the server, so that file is cut. Until it is put "
    "back whole, the web server may answer every visitor with an error (where the cut broke a line), "
    "or let in every address the rules after the cut refused. To put it back whole, Access this bookmark "
    "again, then Upload: the list will show the file that was being written.");

QByteArray siteFile(int rules)
{
    QByteArray out = "# the site's rules\n";
    for (int i = 0; i < rules; ++i)
        out += "deny from 10.8." + QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(i % 256) + '\n';
    return out;
}

QStringList hiddenFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
}

class ClientEndedTest : public QObject
{
    Q_OBJECT

private slots:
    void killedClientEndsTheTransfer_data();
    void killedClientEndsTheTransfer();
};

void ClientEndedTest::killedClientEndsTheTransfer_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("status");
    QTest::newRow("fetch") << "fetch" << "Failing to download htaccess from 127.0.0.1";
    QTest::newRow("put to the temporary name")
        << "temporary" << "Failing to upload htaccess, the site's file is unchanged: 127.0.0.1";
    QTest::newRow("direct put") << "direct" << "Failing to upload htaccess, the site's file may be incomplete: 127.0.0.1";
}

void ClientEndedTest::killedClientEndsTheTransfer()
{
    QFETCH(QString, what);
    QFETCH(QString, status);
    FtpServer server;
    // About 200 KB at 20 KB/s either way: the transfer runs for seconds.
    QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::PureFtpd, 20000, 20000}));
    const QString www = server.root() + "/www";
    if (what == "direct") {
        // A folder the FTP user may not write: the file goes over the site's.
        QVERIFY(QDir().mkpath(www));
    } else {
        QVERIFY(server.makeFolder("www"));
    }
    const QByteArray site = siteFile(10000);
    QVERIFY(server.putFile("www/.htaccess", site));

    test::StartedApp run;
    Window1 *w = Window1::existing();
    test::chooseSiteBookmark(w, server.port(), kUser, kPassword);
    QPointer<FtpPalette> palette;
    if (what == "fetch") {
        w->Listbox1->addRow({"10.1.1.1", "", "", "", "", ""});
        w->ToolItemAccess_Action();
        palette = Window4::existing();
        const QString download = w->downloadPath();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(download).size() > 0, kWaitMs);
    } else {
        test::setFetchedList(w, 10000);
        w->UploadBevel1_Action();
        palette = Window7::existing();
        if (what == "direct")
            QTRY_VERIFY_WITH_TIMEOUT(test::readFile(www + "/.htaccess") != site, kWaitMs);
        else
            QTRY_VERIFY_WITH_TIMEOUT(hiddenFiles(www).size() == 2, kWaitMs);
    }
    QVERIFY(palette);
    QVERIFY(!palette->conversationOver());
    const QString client = QStringLiteral("127.0.0.1:%1").arg(server.port());
    const QList<int> clients = test::processIds(client);
    QCOMPARE(clients.size(), 1);

    QVERIFY(::kill(clients.first(), SIGKILL) == 0);
    QElapsedTimer since;
    since.start();
    QTRY_VERIFY_WITH_TIMEOUT(!palette || palette->conversationOver(), kEndedWithinMs);
    QVERIFY2(since.elapsed() < kEndedWithinMs, qPrintable(QString::number(since.elapsed())));
    QVERIFY(palette);
    QCOMPARE(palette->StaticText1->text(), status);
    QCOMPARE(palette->ReasonText1->text(), kKilled);
    QVERIFY(!palette->shellRunning());

    if (what == "fetch") {
        QVERIFY(!w->fetchRunning());
        QVERIFY(!w->listFromCompletedFetch);
        QCOMPARE(w->Listbox1->listCount(), 1);
        QCOMPARE(run.prompts->messages(), QStringList());
    } else if (what == "temporary") {
        // The site's file is as it was, and a new client deleted the cut
        // temporary file.
        QCOMPARE(test::readFile(www + "/.htaccess"), site);
        QCOMPARE(hiddenFiles(www), QStringList{".htaccess"});
        QCOMPARE(run.prompts->messages(), QStringList{status + "\n\n" + kKilled});
        QVERIFY(pending_writes::read(run.home.dataFolder()).isEmpty());
    } else {
        QCOMPARE(run.prompts->messages(), QStringList{kIncompleteMessage + "\n\n" + kKilled});
        // Until an upload to it succeeds, every start tells of it.
        const QList<pending_writes::Record> records = pending_writes::read(run.home.dataFolder());
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().bookmark, QString("Site"));
        QCOMPARE(records.first().target, QString("www/.htaccess"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(test::processIds(client), QList<int>(), kWaitMs);
}

QTEST_MAIN(ClientEndedTest)
#include "test_client_ended.moc"
