// An upload that takes over a minute with the default stall limit: data
// flows slowly all the while, on a slow line (pyftpdlib reads 12 KB/s
// through a small receive buffer), and the upload still completes: progress
// is what counts, not the time. The client's own stall limit, which once
// kept it waiting longer for the final reply, is not used (it cuts slow
// listings); the client waits 60 s at most for that reply, and its small
// socket buffers keep little in the network when it has written all. A
// program of its own, so that its minute runs beside the other tests.
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "transfer/ftp_client.h"
#include "transfer/upload_palettes.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QtTest>

using namespace tarnwick;

namespace {
const QString kUser = QStringLiteral("site");
const QString kPassword = QStringLiteral("pa ss");
// About 880 KB at 12 KB/s: over a minute.
constexpr int kRules = 40000;
constexpr int kBytesPerSecond = 12000;
}

class LongUploadTest : public QObject
{
    Q_OBJECT

private slots:
    void overAMinuteWithTheDefaultLimit()
    {
        qunsetenv("TARNWICK_FTP_STALL_SECONDS");
        QCOMPARE(ftp::stallSeconds(), 600);
        FtpServer server;
        QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::Pyftpdlib, kBytesPerSecond, 0}));
        QVERIFY(server.makeFolder("www"));
        QVERIFY(server.putFile("www/.htaccess", "# the site's rules\ndeny from 10.0.0.1\n"));

        test::StartedApp run;
        Window1 *w = Window1::existing();
        test::chooseSiteBookmark(w, server.port(), kUser, kPassword);
        test::setFetchedList(w, kRules);

        QElapsedTimer timer;
        timer.start();
        w->UploadBevel1_Action();
        QPointer<Window7> upload = Window7::existing();
        QVERIFY(upload);
        QTRY_VERIFY_WITH_TIMEOUT(upload.isNull() || upload->conversationOver(), 240000);
        const qint64 elapsed = timer.elapsed();
        if (upload)
            qInfo().noquote() << upload->StaticText1->text() << upload->OutputField1->toPlainText();
        qInfo("upload of %lld bytes took %lld ms", qint64(test::readFile(w->workingCopyPath()).size()), elapsed);
        QVERIFY2(upload.isNull(), "the upload did not succeed");
        QVERIFY2(elapsed > 60000, "the upload was not over a minute");
        QCOMPARE(test::readFile(server.root() + "/www/.htaccess"), test::readFile(w->workingCopyPath()));
        QVERIFY(run.prompts->messages().isEmpty());
    }
};

QTEST_MAIN(LongUploadTest)
#include "test_long_upload.moc"
