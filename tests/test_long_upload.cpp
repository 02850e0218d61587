// An upload that takes over a minute with the default stall limit: the
// server reads slowly, the network buffers take much of the file at once,
// and the client then waits for the server's final reply for over a minute.
// A plain client gives such a wait up after 60 s ("421 ... timed out"),
// leaving a healthy upload failed. A program of its own, so that its minute
// runs beside the other tests.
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
// About 1.1 MB at 12 KB/s: a minute and a half, of which the wait for the
// final reply alone is over a minute.
constexpr int kRules = 50000;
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
        QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::PureFtpd, kBytesPerSecond, 0}));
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
