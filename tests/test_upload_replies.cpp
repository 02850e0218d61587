// The reply handling of the upload, delete and file-upload palettes, driven
// by a shell that prints what a server would say.
#include "main_window/main_window.h"
#include "platform/shell.h"
#include "support/test_env.h"
#include "transfer/delete_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/ftp_client.h"
#include "transfer/upload_palettes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QtTest>

#include <type_traits>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
constexpr int kWaitMs = 10000;

// Starts a conversation whose "client" is the given shell line. For the
// upload palettes the command is a put to "tmp" that is then renamed to
// "target".
template <class Palette>
Palette *converse(const QString &script)
{
    Palette *p = Palette::instance();
    if (!p->beginScript({"example.org", "u", "pw", "21", "0"}))
        return nullptr;
    if constexpr (!std::is_same_v<Palette, Window8>)
        p->setUploadTarget("tmp", "target", 5);
    p->InputField1->setText(script);
    p->InputField2->setText("the command");
    p->InputField3->setText("quit");
    p->TextField1->setText("example.org");
    p->GoButton1_Action();
    return p;
}

// The client's lines for a put of 5 bytes that the server took.
const QString kPutDone = "printf 'ftp> local: x remote: tmp\\n226-File successfully transferred\\n226 Done\\n"
                         "5 bytes sent in 00:00 (1 KiB/s)\\n'";
}

class UploadRepliesTest : public QObject
{
    Q_OBJECT
private slots:
    void successOnlyAfterTheRename()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        // What the palette shows at the moment it reports success.
        int done = 0;
        QString status, transcript, quitField;
        int barMax = -1, barValue = -1;
        w->DoneField4.setHandler([&] {
            if (w->DoneField4.text() == "1") {
                ++done;
                Window9 *p = Window9::existing();
                status = p->StaticText1->text();
                transcript = p->OutputField1->toPlainText();
                quitField = p->InputField3->text();
                barMax = p->ProgressBar1->maximum();
                barValue = p->ProgressBar1->value();
            }
            w->DoneField4_SelChange();
        });
        // The login and a transfer reply in one chunk: only the login counts.
        // The put's end sends the rename; its 250 is the success.
        Window9 *p = converse<Window9>("printf '230 Login successful.\\n226-File successfully transferred\\n'; "
                                       "read c; printf 'ftp> got %s\\n' \"$c\"; " + kPutDone + "; "
                                       "read r; printf 'ftp> 350 Ready\\nrenamed by: %s\\n250 Renaming ok.\\n' \"$r\"");
        QVERIFY(p);
        QPointer<Window9> guard(p);
        QTRY_VERIFY_WITH_TIMEOUT(done == 1, kWaitMs);
        QVERIFY(transcript.contains("renamed by: rename tmp target"));
        QCOMPARE(status, QString("Disconnecting example.org"));
        QCOMPARE(barMax, 100);
        QCOMPARE(barValue, 100);
        QCOMPARE(quitField, QString());  // "quit" went out
        QCOMPARE(w->DoneField4.text(), QString());
        QVERIFY(!Window9::existing());
        QTRY_VERIFY_WITH_TIMEOUT(!guard, kWaitMs);
        QCOMPARE(done, 1);
    }

    // The server refuses the rename, or the put's count falls short: the
    // site's file is unchanged and the temporary file is deleted.
    void failedUploadRemovesTheTemporaryFile_data()
    {
        QTest::addColumn<QString>("afterPut");
        QTest::newRow("rename refused")
            << kPutDone + "; read r; printf 'ftp> 350 Ready\\n553 Rename refused\\n'; read d; echo \"$d\" > \"$OUT\"";
        QTest::newRow("count short")
            << "printf 'ftp> local: x remote: tmp\\n226 Done\\n3 bytes sent in 00:00\\n'; read d; echo \"$d\" > \"$OUT\"";
        QTest::newRow("disk full")
            << "printf 'ftp> local: x remote: tmp\\n451 Disk full\\n'; read d; echo \"$d\" > \"$OUT\"";
    }

    void failedUploadRemovesTheTemporaryFile()
    {
        QFETCH(QString, afterPut);
        StartedApp run;
        Window1 *w = Window1::existing();
        int done = 0;
        w->DoneField2.setHandler([&] { ++done; });
        const QString out = run.home.path() + "/sent-after-failure";
        Window7 *p = converse<Window7>("OUT=" + ftp::shellQuote(out) + "; printf '230 OK\\n'; read c; " + afterPut
                                       );
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(p->failed(), kWaitMs);
        QCOMPARE(p->StaticText1->text(), QString("Failing to upload htaccess, the site's file is unchanged: example.org"));
        QCOMPARE(readFile(out), QByteArray("delete tmp\n"));
        QVERIFY(!p->shellRunning());
        QCOMPARE(done, 0);
    }

    void deletedInABannerOrAnErrorIsNotSuccess()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        int done = 0;
        w->DoneField3.setHandler([&] { ++done; });
        Window8 *p = converse<Window8>("printf '220 Old files are deleted nightly\\n'; sleep 0.5; "
                                       "printf '230 OK. Current directory is /\\n'; read c; "
                                       "printf 'ftp> 550 That file was deleted already\\n'");
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(p->failed(), kWaitMs);
        QCOMPARE(p->StaticText1->text(), QString("Failing to delete htaccess at example.org"));
        QCOMPARE(p->ProgressBar1->value(), 0);
        QVERIFY(!p->shellRunning());
        QVERIFY(p->netrcPath().isEmpty());
        QCOMPARE(done, 0);
        QVERIFY(Window8::existing());
    }

    void failureRepliesEndTheShell_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("afterLogin");
        QTest::addColumn<QString>("status");
        QTest::newRow("login failed") << "ftp: Login failed" << false << "Failing to connect example.org";
        // The client's summary once no address is left ("...: Connection
        // refused" alone names one address; the client may try another).
        QTest::newRow("refused") << "ftp: Can't connect to `example.org:21'" << false
                                 << "Failing to connect example.org";
        QTest::newRow("530") << "530 Login authentication failed" << false << "Failing to connect example.org";
        QTest::newRow("553 after put") << "ftp> 553 Prohibited file name: x" << true
                                       << "Failing to upload htaccess, the site's file is unchanged: example.org";
        QTest::newRow("452 after put") << "ftp> 452 Disk full" << true << "Failing to upload htaccess, the site's file is unchanged: example.org";
        QTest::newRow("local file missing") << "ftp: Can't open `/x': No such file or directory" << true
                                            << "Failing to upload htaccess, the site's file is unchanged: example.org";
    }

    void failureRepliesEndTheShell()
    {
        QFETCH(QString, reply);
        QFETCH(bool, afterLogin);
        QFETCH(QString, status);
        StartedApp run;
        Window1 *w = Window1::existing();
        int done = 0;
        w->DoneField2.setHandler([&] { ++done; });
        const QString said = "printf '%s\\n' '" + QString(reply).replace("'", "'\\''") + "'";
        Window7 *p = converse<Window7>(
            afterLogin ? "printf '230 OK. Current directory is /\\n'; read c; " + said : said);
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(p->failed(), kWaitMs);
        QCOMPARE(p->StaticText1->text(), status);
        QVERIFY(!p->shellRunning());
        QCOMPARE(done, 0);
    }

    // A transfer reply before any login, then silence: no success, and after
    // 60 s of silence the palette gives up.
    void silenceFails()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        int done = 0;
        w->DoneField2.setHandler([&] { ++done; });
        Window7 *p = converse<Window7>("printf '226-File successfully transferred\\n'");
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(p->OutputField1->toPlainText().contains("File successfully"), kWaitMs);
        QCOMPARE(p->stage(), TransferPalette::Stage::Login);
        QVERIFY(!p->failed());
        for (int i = 0; i < FtpPalette::noReplyTicks() && !p->failed(); ++i)
            p->Timer1_Action();
        QVERIFY(p->failed());
        QCOMPARE(p->StaticText1->text(), QString("No reply from example.org"));
        QVERIFY(!p->shellRunning());
        QCOMPARE(done, 0);
    }

    void doneFieldsCloseOnlyOnExactlyOne_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("DoneField2") << 2;
        QTest::newRow("DoneField3") << 3;
        QTest::newRow("DoneField4") << 4;
    }

    void doneFieldsCloseOnlyOnExactlyOne()
    {
        QFETCH(int, which);
        StartedApp run;
        Window1 *w = Window1::existing();
        SignalField &field = which == 2 ? w->DoneField2 : which == 3 ? w->DoneField3 : w->DoneField4;
        const auto open = [which] {
            return which == 2 ? static_cast<QWidget *>(Window7::existing())
                 : which == 3 ? static_cast<QWidget *>(Window8::existing())
                              : static_cast<QWidget *>(Window9::existing());
        };
        if (which == 2)
            Window7::instance();
        else if (which == 3)
            Window8::instance();
        else
            Window9::instance();
        for (const QString text : {"1 ", "2", " 1"}) {
            field.set(text);
            QCOMPARE(field.text(), text);
            QVERIFY(open());
        }
        field.set("1");
        QCOMPARE(field.text(), QString());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!open());
        // With no palette open, "1" only empties the field.
        field.set("1");
        QCOMPARE(field.text(), QString());
        QVERIFY(!open());
    }
};

QTEST_MAIN(UploadRepliesTest)
#include "test_upload_replies.moc"
