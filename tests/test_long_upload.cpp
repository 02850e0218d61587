// An upload that takes over a minute with the default stall limit: data
// flows slowly all the while, on a slow line (pyftpdlib reads 12 KB/s
// through a small receive buffer), and the upload still completes: progress
// is what counts, not the time. A program of its own, so that its minute
// runs beside the other tests.
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "transfer/ftp_client.h"

#include <QElapsedTimer>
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
        test::StartedApp run;
        QElapsedTimer timer;
        timer.start();
        QString transcript;
        const bool uploaded = test::uploadListTo(server, kUser, kPassword, kRules, 240000, &transcript);
        const qint64 elapsed = timer.elapsed();
        Window1 *w = Window1::existing();
        qInfo("upload of %lld bytes took %lld ms", qint64(test::readFile(w->workingCopyPath()).size()), elapsed);
        QVERIFY2(uploaded, qPrintable(transcript.right(3000)));
        QVERIFY2(elapsed > 60000, "the upload was not over a minute");
        QCOMPARE(test::readFile(server.root() + "/www/.htaccess"), test::readFile(w->workingCopyPath()));
        QVERIFY(run.prompts->messages().isEmpty());
    }
};

QTEST_MAIN(LongUploadTest)
#include "test_long_upload.moc"
