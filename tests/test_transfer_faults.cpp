// Transfers under real faults: slow servers, stalled and killed servers, a
// full disk on either side. The client's stall limit is shortened to 3 s.
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "platform/shell.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/tmpfs_mount.h"
#include "transfer/fetch_palette.h"
#include "transfer/ftp_client.h"
#include "transfer/upload_palettes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>


using namespace tarnwick;

Q_DECLARE_METATYPE(FtpServer::Kind)

namespace {

const QString kUser = QStringLiteral("site");
const QString kPassword = QStringLiteral("pa ss");
// Long enough for the pauses between a throttled server's bursts (pure-ftpd
// sends about 48 KB at a time) on a busy machine.
constexpr int kStallSeconds = 5;
constexpr int kWaitMs = 45000;
const QString kUnchanged = QStringLiteral("Failing to upload htaccess, the site's file is unchanged: 127.0.0.1");
const QString kDownloadFailed = QStringLiteral("Failing to download htaccess from 127.0.0.1");

// An access file of `rules` deny lines, about 20 bytes each.
QByteArray siteFile(int rules)
{
    QByteArray out = "# the site's rules\n";
    for (int i = 0; i < rules; ++i)
        out += "deny from 10." + QByteArray::number(i / 65536 % 256) + '.' + QByteArray::number(i / 256 % 256) + '.'
            + QByteArray::number(i % 256) + '\n';
    return out;
}

qint64 temporaryFileSize(const QString &folder)
{
    const QFileInfoList found = QDir(folder).entryInfoList({".htupload-*"}, QDir::Files | QDir::Hidden);
    return found.isEmpty() ? -1 : found.first().size();
}

QStringList column0(ListBox *list)
{
    QStringList out;
    for (int r = 0; r < list->listCount(); ++r)
        out << list->cell(r, 0);
    return out;
}

}

class TransferFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TARNWICK_FTP_STALL_SECONDS", QByteArray::number(kStallSeconds)); }
    void cleanup();

    void slowTransfersFinish_data();
    void slowTransfersFinish();
    void stalledOrKilledServer_data();
    void stalledOrKilledServer();
    void serverDiskFullDuringPut_data();
    void serverDiskFullDuringPut();
    void localDiskFullDuringFetch();
    void stalledPutLeavesNoTemporaryFile();
    void failureStaysAfterALateGoodbye();
};

void TransferFaultsTest::cleanup()
{
    if (!QTest::currentTestFailed())
        return;
    for (FtpPalette *p : std::initializer_list<FtpPalette *>{Window4::existing(), Window7::existing()})
        if (p)
            qInfo().noquote() << p->objectName() << "transcript:\n" << p->OutputField1->toPlainText();
}

void TransferFaultsTest::slowTransfersFinish_data()
{
    QTest::addColumn<FtpServer::Kind>("kind");
    QTest::addColumn<int>("downloadLimit");
    QTest::addColumn<int>("uploadLimit");
    QTest::newRow("download, pure-ftpd") << FtpServer::Kind::PureFtpd << 30000 << 0;
    QTest::newRow("download, pyftpdlib") << FtpServer::Kind::Pyftpdlib << 30000 << 0;
    // pure-ftpd slows uploads by reading slowly, and the kernel's buffers
    // then take most of a file at once: the client sees no progress for
    // longer than a shortened limit. pyftpdlib's slowed uploads look like a
    // slow line. Its limit lets a burst through at the start, so it is set
    // lower to keep the upload well over twice the stall limit.
    QTest::newRow("upload, pyftpdlib") << FtpServer::Kind::Pyftpdlib << 0 << 20000;
}

// Transfers that take twice the stall limit and more, data flowing all the
// while, complete.
void TransferFaultsTest::slowTransfersFinish()
{
    QFETCH(FtpServer::Kind, kind);
    QFETCH(int, downloadLimit);
    QFETCH(int, uploadLimit);
    FtpServer server;
    QVERIFY(server.start(kUser, kPassword, {kind, uploadLimit, downloadLimit}));
    QVERIFY(server.makeFolder("www"));
    const QByteArray site = siteFile(20000);  // about 430 KB: over 14 s when slowed
    QVERIFY(server.putFile("www/.htaccess", site));

    test::StartedApp run;
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText("0");
    test::chooseSiteBookmark(w, server.port(), kUser, kPassword);
    QElapsedTimer timer;
    timer.start();
    w->ToolItemAccess_Action();
    QPointer<Window4> fetch = Window4::existing();
    QTRY_VERIFY_WITH_TIMEOUT(w->listFromCompletedFetch || !fetch || fetch->conversationOver(), kWaitMs);
    if (fetch)
        qInfo().noquote() << fetch->StaticText1->text() << fetch->OutputField1->toPlainText();
    QVERIFY(w->listFromCompletedFetch);
    if (downloadLimit)
        QVERIFY2(timer.elapsed() > 2 * kStallSeconds * 1000, "the download was not slow");
    QCOMPARE(w->Listbox1->listCount(), 20000);

    w->Listbox1->addRow({"192.0.2.1", "", "", "", "", ""});
    timer.restart();
    w->UploadBevel1_Action();
    QPointer<Window7> upload = Window7::existing();
    QVERIFY(upload);
    QTRY_VERIFY_WITH_TIMEOUT(upload.isNull() || upload->conversationOver(), kWaitMs);
    if (upload)
        qInfo().noquote() << upload->StaticText1->text() << upload->OutputField1->toPlainText();
    QVERIFY(upload.isNull());
    if (uploadLimit)
        QVERIFY2(timer.elapsed() > 2 * kStallSeconds * 1000, "the upload was not slow");
    QCOMPARE(test::readFile(server.root() + "/www/.htaccess"), test::readFile(w->workingCopyPath()));
    QVERIFY(test::readFile(server.root() + "/www/.htaccess").endsWith("deny from 192.0.2.1\n"));
    QVERIFY(run.prompts->messages().isEmpty());
}

void TransferFaultsTest::stalledOrKilledServer_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("kill");
    QTest::newRow("download, server stalls") << false << false;
    QTest::newRow("download, server killed") << false << true;
    QTest::newRow("upload, server stalls") << true << false;
    QTest::newRow("upload, server killed") << true << true;
}

// A server that stops mid-transfer: the failure is reported and stays; the
// list and the site's file are as they were.
void TransferFaultsTest::stalledOrKilledServer()
{
    QFETCH(bool, upload);
    QFETCH(bool, kill);
    FtpServer server;
    QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::PureFtpd, 20000, 20000}));
    QVERIFY(server.makeFolder("www"));
    const QByteArray site = siteFile(10000);
    QVERIFY(server.putFile("www/.htaccess", site));

    test::StartedApp run;
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText("0");
    test::chooseSiteBookmark(w, server.port(), kUser, kPassword);
    FtpPalette *palette = nullptr;
    QString download;
    if (upload) {
        test::setFetchedList(w, 10000);
        w->UploadBevel1_Action();
        palette = Window7::existing();
        QTRY_VERIFY_WITH_TIMEOUT(temporaryFileSize(server.root() + "/www") > 0, kWaitMs);
    } else {
        w->Listbox1->addRow({"10.1.1.1", "", "", "", "", ""});
        w->ToolItemAccess_Action();
        palette = Window4::existing();
        download = w->downloadPath();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(download).size() > 0, kWaitMs);
    }
    QVERIFY(palette);
    QPointer<FtpPalette> guard(palette);
    if (kill)
        server.kill();
    else
        server.pause();
    QTRY_VERIFY_WITH_TIMEOUT(guard && guard->conversationOver(), kWaitMs);
    const QString status = upload ? kUnchanged : kDownloadFailed;
    QCOMPARE(palette->StaticText1->text(), status);
    QCOMPARE(palette->ProgressBar1->value(), 0);
    QVERIFY(!palette->shellRunning());
    // Whatever comes later changes nothing.
    server.resume();
    QTest::qWait(600);
    QVERIFY(guard);
    QCOMPARE(palette->StaticText1->text(), status);
    QCOMPARE(test::readFile(server.root() + "/www/.htaccess"), site);
    if (upload) {
        QCOMPARE(w->DoneField2.text(), QString());
        QVERIFY(static_cast<Window7 *>(palette)->failed());
    } else {
        QVERIFY(!w->fetchRunning());
        QVERIFY(!w->Timer1->isActive());
        QCOMPARE(column0(w->Listbox1), QStringList{"10.1.1.1"});
        QVERIFY(!w->listFromCompletedFetch);
        QVERIFY(!QFile::exists(w->workingCopyPath()));
        QVERIFY(!QFile::exists(download));
    }
    if (upload) {
        // The transcript is hidden: the user reads why in a message.
        QCOMPARE(run.prompts->messages().size(), 1);
        // The client's or the server's line, or the stall the palette measured.
        QVERIFY2(run.prompts->messages().first().startsWith(status + "\n\nThe ")
                     || run.prompts->messages().first().startsWith(status + "\n\nNothing moved for "),
                 qPrintable(run.prompts->messages().first()));
    } else {
        QVERIFY(run.prompts->messages().isEmpty());
    }
}

void TransferFaultsTest::serverDiskFullDuringPut_data()
{
    QTest::addColumn<FtpServer::Kind>("kind");
    QTest::newRow("pure-ftpd") << FtpServer::Kind::PureFtpd;
    QTest::newRow("pyftpdlib") << FtpServer::Kind::Pyftpdlib;
}

// The server's disk fills during the put: the live file stays whole and
// the partial temporary file goes.
void TransferFaultsTest::serverDiskFullDuringPut()
{
    QFETCH(FtpServer::Kind, kind);
    FtpServer::Options options{kind};
    options.diskKilobytes = 96;
    FtpServer server;
    QVERIFY(server.start(kUser, kPassword, options));
    QVERIFY(server.makeFolder("www"));
    const QByteArray site = siteFile(200);
    QVERIFY(server.putFile("www/.htaccess", site));

    test::StartedApp run;
    Window1 *w = Window1::existing();
    test::chooseSiteBookmark(w, server.port(), kUser, kPassword);
    test::setFetchedList(w, 20000);  // about 400 KB
    w->UploadBevel1_Action();
    QPointer<Window7> palette = Window7::existing();
    QVERIFY(palette);
    QTRY_VERIFY_WITH_TIMEOUT(palette->failed(), kWaitMs);
    QCOMPARE(palette->StaticText1->text(), kUnchanged);
    QCOMPARE(test::readFile(server.root() + "/www/.htaccess"), site);
    QCOMPARE(temporaryFileSize(server.root() + "/www"), qint64(-1));
    QCOMPARE(w->DoneField2.text(), QString());
}

// The local disk fills during a fetch: the client's write error fails it,
// although the server says the file went whole.
void TransferFaultsTest::localDiskFullDuringFetch()
{
    FtpServer server;
    QVERIFY(server.start(kUser, kPassword));
    QVERIFY(server.makeFolder("www"));
    QVERIFY(server.putFile("www/.htaccess", siteFile(100000)));  // about 2 MB

    test::StartedApp run(false);
    test::TmpfsMount data;
    QVERIFY(data.mount(run.home.dataFolder(), 1024));
    QVERIFY(run.start());
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText("0");
    test::chooseSiteBookmark(w, server.port(), kUser, kPassword);
    w->Listbox1->addRow({"10.1.1.1", "", "", "", "", ""});
    w->DoneField1.set("2");
    w->ToolItemAccess_Action();
    QPointer<Window4> palette = Window4::existing();
    QVERIFY(palette);
    QTRY_VERIFY_WITH_TIMEOUT(!w->fetchRunning(), kWaitMs);
    QVERIFY(palette);
    QCOMPARE(palette->StaticText1->text(), kDownloadFailed);
    QVERIFY(palette->failed());
    QVERIFY(palette->OutputField1->toPlainText().contains("No space left on device"));
    QCOMPARE(column0(w->Listbox1), QStringList{"10.1.1.1"});
    QCOMPARE(w->DoneField1.text(), QString("2"));
    QVERIFY(!w->listFromCompletedFetch);
    QVERIFY(!QFile::exists(w->workingCopyPath()));
    // Nor can that list go to the site now.
    w->UploadBevel1_Action();
    QCOMPARE(run.prompts->messages(), QStringList{"Please access a remote server at first."});
    QVERIFY(!Window7::existing());
}

// The put stalls while the server still answers: it reads slowly, the
// network's buffers take much of the file at once and the client then sees
// no progress for longer than the stall limit. The upload fails, and its
// temporary file goes from the server, however the stall was detected.
void TransferFaultsTest::stalledPutLeavesNoTemporaryFile()
{
    FtpServer server;
    QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::PureFtpd, 20000, 0}));
    QVERIFY(server.makeFolder("www"));
    const QByteArray site = siteFile(200);
    QVERIFY(server.putFile("www/.htaccess", site));

    test::StartedApp run;
    Window1 *w = Window1::existing();
    test::chooseSiteBookmark(w, server.port(), kUser, kPassword);
    test::setFetchedList(w, 50000);  // about 1 MB
    w->UploadBevel1_Action();
    QPointer<Window7> palette = Window7::existing();
    QVERIFY(palette);
    QTRY_VERIFY_WITH_TIMEOUT(temporaryFileSize(server.root() + "/www") > 0, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(palette && palette->failed(), 2 * kWaitMs);
    QCOMPARE(palette->StaticText1->text(), kUnchanged);
    QVERIFY(!palette->shellRunning());
    QCOMPARE(test::readFile(server.root() + "/www/.htaccess"), site);
    QCOMPARE(temporaryFileSize(server.root() + "/www"), qint64(-1));
}

// After "No reply", the client's goodbye drained while it was being ended
// does not turn the status back into "Disconnecting".
void TransferFaultsTest::failureStaysAfterALateGoodbye()
{
    test::StartedApp run;
    Window1 *w = Window1::existing();
    test::chooseSiteBookmark(w, 1, kUser, kPassword);
    w->ToolItemAccess_Action();
    Window4 *palette = Window4::existing();
    QVERIFY(palette);
    palette->Timer1->stop();
    palette->restartShell();
    // A "client" that logs in, then answers nothing until it is told to quit.
    palette->InputField1->setText("printf '230 OK. Current directory is /\\n'; read a; read q; echo '221 Logout.'");
    palette->TextField1->setText("h");
    palette->GoButton1_Action();
    QTRY_VERIFY_WITH_TIMEOUT((palette->Timer1_Action(), palette->stage() == Window4::Stage::Type), 5000);
    for (int i = 0; i < FtpPalette::noReplyTicks() && !palette->failed(); ++i)
        palette->Timer1_Action();
    QCOMPARE(palette->StaticText1->text(), QString("No reply from h"));
    for (int i = 0; i < 8; ++i)
        palette->Timer1_Action();
    QCOMPARE(palette->StaticText1->text(), QString("No reply from h"));
    QCOMPARE(palette->ProgressBar1->maximum(), 100);
    QVERIFY(palette->OutputField1->toPlainText().contains("221 Logout."));
}

QTEST_MAIN(TransferFaultsTest)
#include "test_transfer_faults.moc"
