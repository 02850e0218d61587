// A put whose last bytes still sit in the network's buffers for longer
// than the client's usual wait for the final reply (60 s): pure-ftpd,
// limited to 12 KB/s for the user, reads them slowly, and drops the upload
// once the client gives up. The upload must wait for the server. A program
// of its own, so that its minutes run beside the other tests.
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"

#include <QtTest>

using namespace tarnwick;

namespace {
const QString kUser = QStringLiteral("site");
const QString kPassword = QStringLiteral("pa ss");
// About 1.1 MB at 12 KB/s: over a minute and a half of reading.
constexpr int kRules = 55000;
constexpr int kBytesPerSecond = 12000;
}

class SlowPutReplyTest : public QObject
{
    Q_OBJECT

private slots:
    void wholeFileOnTheServerSucceeds()
    {
        qunsetenv("TARNWICK_FTP_STALL_SECONDS");
        FtpServer server;
        QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::PureFtpd, kBytesPerSecond, 0}));
        test::StartedApp run;
        QString transcript;
        QVERIFY2(test::uploadListTo(server, kUser, kPassword, kRules, 200000, &transcript),
                 qPrintable(transcript.right(3000)));
        QCOMPARE(test::readFile(server.root() + "/www/.htaccess"),
                 test::readFile(Window1::existing()->workingCopyPath()));
        QVERIFY(run.prompts->messages().isEmpty());
    }
};

QTEST_MAIN(SlowPutReplyTest)
#include "test_slow_put_reply.moc"
