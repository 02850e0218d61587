// The reply handling of the upload, delete and file-upload palettes, driven
// by a shell that prints what a server would say.
#include "core/pending_writes.h"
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
const QString kUnchanged = "Failing to upload htaccess, the site's file is unchanged: example.org";
const QString kIncomplete = "Failing to upload htaccess, the site's file may be incomplete: example.org";

// Starts a conversation whose "client" is the given shell line. For the
// upload palettes the file "/x" (5 bytes) goes to "target" in the login
// folder.
template <class Palette>
Palette *converse(const QString &script)
{
    Palette *p = Palette::instance();
    if (!p->beginScript({"example.org", "u", "pw", "21", "0"}))
        return nullptr;
    if constexpr (!std::is_same_v<Palette, Window8>)
        p->setUpload({"/x", "target", 5});
    p->InputField1->setText(script);
    p->InputField2->setText("the command");
    p->InputField3->setText("quit");
    p->TextField1->setText("example.org");
    p->GoButton1_Action();
    return p;
}

// The listing's data as the client writes it: into the local file the
// last line read names ("ls ... \\|cat\\ \\>\\'PATH\\'"), or on the
// terminal where it names none. The logged line leaves the file out.
const QString kDataWriter = QStringLiteral(
    R"(d() { f=$(printf '%s' "$x" | sed 's/\\\(.\)/\1/g' | sed -n "s/.*|cat >'\(.*\)'\$/\1/p"); )"
    R"(if [ -n "$f" ]; then printf '%b\n' "$1" > "$f"; else printf '%b\n' "$1"; fi; }; )");

// A scripted client for an upload: every line the palette sends is logged
// to `log`; it logs in, answers the type line, says whether "target"
// exists (it does where the listing names it) and lists the login folder
// (`listing`, one entry a line), then goes on with `afterList`, in which
// "r" reads (and logs) the next line and "v ACCESS" answers the listing of
// one file as showing that file with ACCESS (bits, links, owner, group,
// size and time).
QString uploadClient(const QString &log, const QString &listing, const QString &afterList)
{
    return "OUT=" + ftp::shellQuote(log) + "; r() { read -r x; printf '%s\\n' \"$x\" | sed 's/ \\\\|cat.*//' >> \"$OUT\"; }; "
        + kDataWriter
        + "v() { r; n=$(printf '%s' \"$x\" | sed 's/ \\\\|cat.*//; s/^ls \\\\-la\\\\ //; s/\\\\//g'); "
        + "printf 'ftp> 150 Here\\n'; d \"$1 $n\"; printf '226 Done\\n'; }; "
        + "printf '230 OK\\n'; r; printf 'ftp> 200 Type set to I\\n'; r; "
        + (listing.contains(" target") ? "printf 'ftp> 213 5\\n'; r; " : "printf 'ftp> 550 No such file or directory.\\n'; r; ")
        + "printf 'ftp> 229 Entering extended passive mode\\n150 Here it comes\\n'; d "
        + ftp::shellQuote(QString(listing).replace("\n", "\\n")) + "; printf '226 Done\\n'; " + afterList;
}

// The target as the listing shows it: 0644 (so it may be renamed over), 5 bytes.
const QString kTargetAccess = "-rw-r--r--    1 65534      nogroup             5 Dec 13 02:10";
const QString kTargetListed = kTargetAccess + " target";
// The temporary file listed as the target is.
const QString kVerified = "v '" + kTargetAccess + "'";
// The temporary file listed with the 0600 it was given first, the
// target's bits it then gets, and listed with them.
const QString kProbed =
    "v '-rw-------    1 65534      nogroup             5 Dec 13 02:10'; r; printf 'ftp> 200 OK\\n'; " + kVerified;

// A put of 5 bytes that the server took.
const QString kPutDone = "printf 'ftp> local: x remote: tmp\\n150 Go\\n226-File successfully transferred\\n226 Done\\n"
                         "5 bytes sent in 00:00 (1 KiB/s)\\n'";

QStringList sentLines(const QString &log)
{
    return QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
}
}

class UploadRepliesTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        if (!QTest::currentTestFailed())
            return;
        for (FtpPalette *p : std::initializer_list<FtpPalette *>{Window7::existing(), Window9::existing()})
            if (p)
                qInfo().noquote() << p->objectName() << "transcript:\n" << p->OutputField1->toPlainText();
    }

    void successOnlyAfterTheRename()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        // What the palette shows at the moment it reports success.
        int done = 0;
        QString status, quitField;
        int barMax = -1, barValue = -1;
        w->DoneField4.setHandler([&] {
            if (w->DoneField4.text() == "1") {
                ++done;
                Window9 *p = Window9::existing();
                status = p->StaticText1->text();
                quitField = p->InputField3->text();
                barMax = p->ProgressBar1->maximum();
                barValue = p->ProgressBar1->value();
            }
            w->DoneField4_SelChange();
        });
        // A transfer reply among the listing's lines does not count. The put's
        // end sends a mode to see in the listing, then the target's bits,
        // then the rename; its 250 is the success.
        const QString log = run.home.path() + "/sent";
        const QString script = uploadClient(log, kTargetListed + "\n226-File successfully transferred",
                                            "r; " + kPutDone + "; r; printf 'ftp> 200 Permissions changed\\n'; "
                                                + kProbed + "; r; printf 'ftp> 350 Ready\\n250 Renaming ok.\\n'; "
                                                + kVerified + "; r");
        Window9 *p = converse<Window9>(script);
        QVERIFY(p);
        const QString temporary = p->temporaryName();
        QPointer<Window9> guard(p);
        QTRY_VERIFY_WITH_TIMEOUT(done == 1, kWaitMs);
        QCOMPARE(status, QString("Disconnecting example.org"));
        QCOMPARE(barMax, 100);
        QCOMPARE(barValue, 100);
        QCOMPARE(quitField, QString());  // "quit" went out
        QCOMPARE(w->DoneField4.text(), QString());
        QVERIFY(!Window9::existing());
        QTRY_VERIFY_WITH_TIMEOUT(!guard, kWaitMs);
        QCOMPARE(done, 1);
        QTRY_COMPARE_WITH_TIMEOUT(sentLines(log).size(), 11, kWaitMs);
        // Each mode is seen listed before it counts; the written file is
        // listed once more, to compare it with what it was.
        QCOMPARE(sentLines(log), QStringList({"binary", "quote SIZE target", "ls \\-la", ftp::putLine("/x", temporary),
                                              "chmod 600 " + ftp::escapeArgument(temporary),
                                              ftp::listLine(temporary, true),
                                              "chmod 644 " + ftp::escapeArgument(temporary),
                                              ftp::listLine(temporary, true), ftp::renameLine(temporary, "target"),
                                              ftp::listLine("target", true), "quit"}));
    }

    // A transfer error once the data began never puts over the target: the
    // temporary file is deleted and the site's file is unchanged.
    void failedTransferNeverFallsBack_data()
    {
        QTest::addColumn<QString>("put");
        QTest::newRow("count short") << "printf 'ftp> 150 Go\\n226 Done\\n3 bytes sent in 00:00\\n'";
        QTest::newRow("disk full") << "printf 'ftp> 150 Go\\n452 Disk full\\n'";
        QTest::newRow("quota") << "printf 'ftp> 150 Go\\n552 Quota exceeded\\n'";
        QTest::newRow("connection cut") << "printf 'ftp> 150 Go\\n426 Connection closed; transfer aborted.\\n'";
        QTest::newRow("lost") << "printf 'ftp> 150 Go\\nftp: Lost connection to 127.0.0.1\\n'";
        QTest::newRow("out of room before the data") << "printf 'ftp> 452 Disk full\\n'";
    }

    void failedTransferNeverFallsBack()
    {
        QFETCH(QString, put);
        StartedApp run;
        Window1 *w = Window1::existing();
        int done = 0;
        w->DoneField2.setHandler([&] { ++done; });
        const QString log = run.home.path() + "/sent";
        Window7 *p = converse<Window7>(uploadClient(log, kTargetListed, "r; " + put + "; r; r; r"));
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(p->failed(), kWaitMs);
        QCOMPARE(p->StaticText1->text(), kUnchanged);
        QVERIFY(!p->shellRunning());
        QCOMPARE(done, 0);
        const QStringList sent = sentLines(log);
        QCOMPARE(sent.mid(3, 2), QStringList({ftp::putLine("/x", p->temporaryName()),
                                              ftp::deleteLine(p->temporaryName())}));
        for (const QString &line : sent)
            QVERIFY2(!line.endsWith(" target") || line == "quote SIZE target", qPrintable(line));
        // The transcript is hidden: the failure and its reason are told.
        QCOMPARE(run.prompts->messages().size(), 1);
        QVERIFY2(run.prompts->messages().first().startsWith(kUnchanged + "\n\nThe "),
                 qPrintable(run.prompts->messages().first()));
    }

    // Where the server refuses the temporary name, its bits or the rename,
    // or the listing hides the target's bits, the file goes over the target
    // directly, and the transcript says why.
    void refusalsFallBackToAPlainPut_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QString>("beforePlainPut");
        QTest::addColumn<QString>("reason");
        QTest::newRow("name refused") << kTargetListed << "r; printf 'ftp> 553 Prohibited file name\\n'"
                                      << "the server refused the temporary name.";
        QTest::newRow("bits refused")
            << kTargetListed << "r; " + kPutDone + "; r; printf 'ftp> 500 SITE not understood\\n'; r; printf 'ftp> 250 Deleted\\n'"
            << "the server did not give the temporary file its permissions.";
        QTest::newRow("rename unknown")
            << "" << "r; " + kPutDone + "; r; printf 'ftp> 502 RNFR not implemented\\n'; r; printf 'ftp> 250 Deleted\\n'"
            << "the server refused the rename.";
        QTest::newRow("rename onto an existing name refused")
            << kTargetListed
            << "r; " + kPutDone + "; r; printf 'ftp> 200 OK\\n'; " + kProbed
                + "; r; printf 'ftp> 350 Ready\\n550 Cannot create a file when that file already exists.\\n'; r; printf 'ftp> 250 Deleted\\n'"
            << "the server refused the rename.";
        // FTP sets no owner or group: a temporary file that differs in
        // either never replaces the site's file.
        const QString chmodDone = "r; " + kPutDone + "; r; printf 'ftp> 200 OK\\n'; ";
        const QString discarded = "; r; printf 'ftp> 250 Deleted\\n'";
        const QString differs = "a new file would not have the owner and group of the site's file (the site's file is "
                                "listed as 65534 nogroup, a new one as %1).";
        QTest::newRow("another group")
            << kTargetListed << chmodDone + "v '-rw-------    1 65534      ftpusers            5 Dec 13 02:10'" + discarded
            << differs.arg("65534 ftpusers");
        QTest::newRow("another owner")
            << kTargetListed << chmodDone + "v '-rw-------    1 1000       nogroup             5 Dec 13 02:10'" + discarded
            << differs.arg("1000 nogroup");
        // A listing that shows another mode than the one set makes modes up:
        // nothing after the put can be judged by it.
        QTest::newRow("other bits after the chmod")
            << kTargetListed << chmodDone + "v '-rw-r--r--    1 65534      nogroup             5 Dec 13 02:10'" + discarded
            << "the temporary file is listed as 644 after its permissions were set to 600, so the listing does not "
               "show permissions as they are.";
        QTest::newRow("no group shown")
            << kTargetListed << chmodDone + "v '-rw-r--r--    1 65534             5 Dec 13 02:10'" + discarded
            << "the listing does not show the temporary file's owner and group.";
        QTest::newRow("temporary file not listed")
            << kTargetListed << chmodDone + "r; printf 'ftp> 150 Here\\n'; d ''; printf '226 Done\\n'" + discarded
            << "the listing does not show the temporary file's owner and group.";
        QTest::newRow("its listing refused")
            << kTargetListed
            << chmodDone + "r; printf 'ftp> 550 No such file\\n'; r; printf 'ftp> 550 No such file\\n'" + discarded
            << "the listing does not show the temporary file's owner and group.";
        QTest::newRow("listing in another form") << "12-13-24  02:10AM                    5 target" << ""
                                                 << "the folder's listing does not show its permissions.";
        QTest::newRow("target is a link") << "lrwxrwxrwx 1 u g 9 Dec 13 02:10 target -> real/file" << ""
                                          << "the folder's listing does not show its permissions.";
    }

    void refusalsFallBackToAPlainPut()
    {
        QFETCH(QString, listing);
        QFETCH(QString, beforePlainPut);
        QFETCH(QString, reason);
        StartedApp run;
        Window1 *w = Window1::existing();
        int done = 0;
        w->DoneField2.setHandler([&] { ++done; });
        const QString log = run.home.path() + "/sent";
        // The written file's listing follows where the site's file was
        // listed, unless the listing makes modes up.
        const bool madeUp = reason.contains("permissions as they are");
        const QString recheck = listing == kTargetListed && !madeUp ? kVerified + "; " : QString();
        const QString plainPut = "r; printf 'ftp> 150 Go\\n226 Done\\n5 bytes sent in 00:00\\n'; " + recheck + "r";
        Window7 *p = converse<Window7>(
            uploadClient(log, listing, beforePlainPut.isEmpty() ? plainPut : beforePlainPut + "; " + plainPut));
        QVERIFY(p);
        const QString temporary = p->temporaryName();
        QTRY_VERIFY_WITH_TIMEOUT(done == 1 || p->failed(), kWaitMs);
        QCOMPARE(done, 1);
        QVERIFY2(p->OutputField1->toPlainText().contains("Uploading directly over target: " + reason),
                 qPrintable(p->OutputField1->toPlainText()));
        QTRY_VERIFY_WITH_TIMEOUT(sentLines(log).contains("quit"), kWaitMs);
        QStringList sent = sentLines(log);
        QCOMPARE(sent.removeAll(ftp::listLine("target", true)), recheck.isEmpty() ? 0 : 1);
        QCOMPARE(sent.mid(sent.size() - 2), QStringList({ftp::putLine("/x", "target"), "quit"}));
        // A temporary file that was written is gone before the plain put.
        if (sent.contains(ftp::putLine("/x", temporary)) && !reason.contains("temporary name"))
            QCOMPARE(sent.at(sent.size() - 3), ftp::deleteLine(temporary));
        QVERIFY(!sent.contains(ftp::renameLine(temporary, "target")) || reason.contains("rename"));
        if (madeUp) {
            QCOMPARE(run.prompts->messages().size(), 1);
            QVERIFY2(run.prompts->messages().first().startsWith("target was written directly"),
                     qPrintable(run.prompts->messages().first()));
        } else {
            QCOMPARE(run.prompts->messages(), QStringList());
        }
    }

    // A server that takes no options (it reads "-la" as a name) is listed
    // again without them; such a listing hides dot files on most servers,
    // so it may not show a target the server says is there: the file goes
    // over it directly.
    void listingWithoutOptionsProvesNothingMissing()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        int done = 0;
        w->DoneField2.setHandler([&] { ++done; });
        const QString log = run.home.path() + "/sent";
        const QString script = "OUT=" + ftp::shellQuote(log)
            + "; r() { read -r x; printf '%s\\n' \"$x\" | sed 's/ \\\\|cat.*//' >> \"$OUT\"; }; " + kDataWriter
            + "printf '230 OK\\n'; r; printf 'ftp> 200 Type set to I\\n'; r; printf 'ftp> 213 5\\n'; r; "
              "printf 'ftp> 550 No such file or directory.\\n'; r; "
              "printf 'ftp> 150 Here it comes\\n'; d '-rw-r--r--    1 u g 3 Dec 13 02:10 index.html'; "
              "printf '226 Done\\n'; "
              "r; printf 'ftp> 150 Go\\n226 Done\\n5 bytes sent in 00:00\\n'; r";
        Window7 *p = converse<Window7>(script);
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(done == 1 || p->failed(), kWaitMs);
        QCOMPARE(done, 1);
        QVERIFY2(p->OutputField1->toPlainText().contains(
                     "Uploading directly over target: the folder's listing does not show its permissions."),
                 qPrintable(p->OutputField1->toPlainText()));
        QTRY_VERIFY_WITH_TIMEOUT(sentLines(log).contains("quit"), kWaitMs);
        QCOMPARE(sentLines(log),
                 QStringList({"binary", "quote SIZE target", "ls \\-la", "ls \\.", ftp::putLine("/x", "target"), "quit"}));
    }

    // The plain put writes over the site's file: once it may have begun,
    // a failure says the file may be incomplete; a refusal leaves it.
    void plainPutFailures_data()
    {
        QTest::addColumn<QString>("put");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        // The bytes the client counted, as the record of a cut put keeps them.
        QTest::addColumn<qint64>("counted");
        QTest::newRow("refused") << "printf 'ftp> 553 Permission denied\\n'" << kUnchanged
                                 << "The server answered: 553 Permission denied" << qint64(-1);
        QTest::newRow("count short") << "printf 'ftp> 150 Go\\n226 Done\\n3 bytes sent in 00:00\\n'" << kIncomplete
                                     << "The ftp client reported: 3 bytes sent in 00:00" << qint64(3);
        QTest::newRow("disk full") << "printf 'ftp> 150 Go\\n452 Disk full\\n'" << kIncomplete
                                   << "The server answered: 452 Disk full" << qint64(-1);
        QTest::newRow("lost") << "printf 'ftp> 150 Go\\nftp: Lost connection\\n'" << kIncomplete
                              << "The ftp client reported: ftp: Lost connection" << qint64(-1);
        QTest::newRow("data connection refused") << "printf 'ftp> 425 No data connection\\n'" << kIncomplete
                                                 << "The server answered: 425 No data connection" << qint64(-1);
    }

    void plainPutFailures()
    {
        QFETCH(QString, put);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        QFETCH(qint64, counted);
        StartedApp run;
        const QString log = run.home.path() + "/sent";
        // A refused temporary name first.
        Window7 *p = converse<Window7>(
            uploadClient(log, kTargetListed, "r; printf 'ftp> 553 Prohibited\\n'; r; " + put + "; r; r"));
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(p->failed(), kWaitMs);
        QCOMPARE(p->StaticText1->text(), status);
        // What happened to the site's file, and the line that said why.
        const QString what = status == kIncomplete
                                 ? "The upload stopped while it was writing over the file on the server, so that "
                                   "file is cut. To put it back whole, Access this bookmark again, then Upload: the "
                                   "list will show the file that was being written."
                                 : status;
        QCOMPARE(run.prompts->messages(), QStringList{what + "\n\n" + reason});
        QCOMPARE(sentLines(log).at(4), ftp::putLine("/x", "target"));
        // A cut put's record says this run saw it cut, by what, and where.
        const QList<pending_writes::Record> records = pending_writes::read(run.home.dataFolder());
        QCOMPARE(records.size(), status == kIncomplete ? 1 : 0);
        if (status == kIncomplete) {
            QCOMPARE(records.first().ending, pending_writes::Record::Ending::Cut);
            QCOMPARE(records.first().endedBy, reason);
            QCOMPARE(records.first().cutAt, counted);
        }
    }

    // After the upload, the site's earlier temporary files go where they
    // are old by the server's clock (an upload of another copy of the
    // program may still be writing a recent one), and nothing else; a
    // refused delete does not stop the others.
    void oldLeftoversAreDeleted()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        int done = 0;
        w->DoneField2.setHandler([&] { ++done; });
        const QString log = run.home.path() + "/sent";
        const QString listing = kTargetListed + "\n"
            "-rw-------    1 65534      nogroup          4096 Dec 13 02:10 .htupload-0123abcd.tmp\n"
            "-rw-------    1 65534      nogroup          4096 Dec 13 02:10 .htupload-0123ABCD.tmp\n"
            "-rw-------    1 65534      nogroup          4096 Dec 13 10:09 .htupload-0000beef.tmp\n"
            "-rw-------    1 65534      nogroup          4096 Dec 13 02:10 .htupload-0123abc.tmp\n"
            "-rw-------    1 65534      nogroup          4096 Dec 13 02:10 x.htupload-0123abcd.tmp\n"
            "drwx------    2 65534      nogroup          4096 Dec 13 02:10 .htupload-99999999.tmp\n"
            "-rw-r--r--    1 0          0                   0 Jan  1  2023 .htupload-ffffffff.tmp";
        const auto said = [](const QString &name, const QString &time) {
            return "r; printf 'ftp> " + name + "\\tSun, 13 Dec 2026 " + time + " +0000\\n'; ";
        };
        Window7 *p = converse<Window7>(uploadClient(
            log, listing,
            "r; " + kPutDone + "; r; printf 'ftp> 200 OK\\n'; " + kProbed
                + "; r; printf 'ftp> 350 Ready\\n250 Renamed\\n'; " + kVerified + "; " + said("target", "10:10:00")
                + said(".htupload-0123abcd.tmp", "02:10:00") + "r; printf 'ftp> 550 Permission denied\\n'; "
                + said(".htupload-0000beef.tmp", "09:09:30") + said(".htupload-ffffffff.tmp", "02:10:00")
                + "r; printf 'ftp> 250 Deleted\\n'; r"));
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(done == 1 || p->failed(), kWaitMs);
        QCOMPARE(done, 1);
        QTRY_VERIFY_WITH_TIMEOUT(sentLines(log).contains("quit"), kWaitMs);
        QCOMPARE(sentLines(log).mid(10), QStringList({"modtime target", "modtime \\.htupload\\-0123abcd\\.tmp",
                                                     "delete \\.htupload\\-0123abcd\\.tmp",
                                                     "modtime \\.htupload\\-0000beef\\.tmp",
                                                     "modtime \\.htupload\\-ffffffff\\.tmp",
                                                     "delete \\.htupload\\-ffffffff\\.tmp", "quit"}));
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
        QTest::newRow("452 after put") << "ftp> 452 Disk full" << true << kUnchanged;
        QTest::newRow("421 after put") << "ftp> 421 Timeout" << true << kUnchanged;
        QTest::newRow("local file missing") << "ftp: Can't open `/x': No such file or directory" << true << kUnchanged;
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
        // After the login: the reply to the put.
        Window7 *p = converse<Window7>(afterLogin ? uploadClient(run.home.path() + "/sent", "", "r; " + said) : said);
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
