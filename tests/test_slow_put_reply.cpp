// A put whose last bytes still sit in the network's buffers when the
// client's wait for the final reply (60 s) ends: the server still reads
// them, slowly, and holds the whole file in the end. The upload must count
// what the server holds, not the client's lost patience. A program of its
// own, so that its minutes run beside the other tests.
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "transfer/upload_palettes.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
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
        QVERIFY(server.makeFolder("www"));
        QVERIFY(server.putFile("www/.htaccess", "# the site's rules\ndeny from 10.0.0.1\n"));

        test::StartedApp run;
        Window1 *w = Window1::existing();
        test::chooseSiteBookmark(w, server.port(), kUser, kPassword);
        test::setFetchedList(w, kRules);

        w->UploadBevel1_Action();
        QPointer<Window7> upload = Window7::existing();
        QVERIFY(upload);
        QString said;
        connect(upload->OutputField1, &QPlainTextEdit::textChanged, upload,
                [&said, p = upload.data()] { said = p->OutputField1->toPlainText(); });
        (void)QTest::qWaitFor([&] { return upload.isNull() || upload->conversationOver(); }, 200000);
        QVERIFY2(upload.isNull(), qPrintable(said.right(3000)));
        QCOMPARE(test::readFile(server.root() + "/www/.htaccess"), test::readFile(w->workingCopyPath()));
        QVERIFY(run.prompts->messages().isEmpty());
    }
};

QTEST_MAIN(SlowPutReplyTest)
#include "test_slow_put_reply.moc"
