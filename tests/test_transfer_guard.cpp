// No quitting away a running transfer, and no upload of a working copy that
// was not written whole: against a real FTP server whose transfers are
// throttled, so that one runs long enough to act while it does.
#include "core/app.h"
#include "core/pending_writes.h"
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "platform/prompter.h"
#include "support/chmod_proxy.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "support/upload_fixture.h"
#include "support/write_limit.h"
#include "transfer/delete_palette.h"
#include "transfer/fetch_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kUser = "site user";
const QString kPassword = "secret pw";
constexpr int kWaitMs = 30000;
// About 40 KB, throttled by the server: a transfer of about three seconds.
constexpr int kAddresses = 2000;
const QStringList kThrottle = {"-T", "100"};
const QString kQuestion = "A transfer to 127.0.0.1 is still running. Stop it?";

void addBookmark(int port)
{
    QVERIFY(app()->myDB2->insert("Booksmarks", {{"Name", "My Site"},
                                                {"Server", "127.0.0.1"},
                                                {"UserID", kUser},
                                                {"Password", kPassword},
                                                {"Path", "www/"},
                                                {"Port", QString::number(port)},
                                                {"Mode", "0"},
                                                {"theDate", "1/2/24"},
                                                {"theTime", "10:00:00 AM"}}));
    Window1 *w = Window1::existing();
    w->UpdateButton1_Action();
    w->PopupMenu1->setCurrentIndex(w->PopupMenu1->count() - 1);
}

// The state a completed download leaves, with a long list.
void completedFetch(Window1 *w, const QByteArray &workingCopy)
{
    QVERIFY(writeFile(w->workingCopyPath(), workingCopy));
    std::vector<QStringList> rows;
    for (int i = 0; i < kAddresses; ++i)
        rows.push_back({QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256), "", "", "", "",
                        ""});
    w->Listbox1->listModel()->setRows(std::move(rows));
    w->DoneField1.store("2");
    w->listFromCompletedFetch = true;
}

bool startServer(FtpServer &server, const QStringList &extra)
{
    server.extraArguments = extra;
    if (!server.start(kUser, kPassword))
        return false;
    const passwd *nobody = getpwnam("nobody");
    const QString folder = server.root() + "/www";
    return QDir().mkpath(folder) && nobody
        && ::chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
}

// A site whose folder the FTP user may not write: an Upload goes straight
// over its file, with no temporary file.
bool startReadOnlySite(FtpServer &server, const QStringList &extra)
{
    return startServer(server, extra) && server.putFile("www/.htaccess", "remote rules\n")
        && ::chown(QFile::encodeName(server.root() + "/www").constData(), 0, 0) == 0;
}

// Uploads a long list to that site; the upload window.
QPointer<Window7> uploadToTheSite(Window1 *w, int port)
{
    addBookmark(port);
    completedFetch(w, "as fetched\n");
    w->UploadBevel1_Action();
    return Window7::existing();
}

void flushClosedWindows()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Waits until the palette has sent its command: the transfer is under way.
bool waitForTransfer(TransferPalette *palette)
{
    return QTest::qWaitFor([&] { return palette->stage() == TransferPalette::Stage::Command; }, kWaitMs);
}
}

class TransferGuardTest : public QObject
{
    Q_OBJECT
private slots:
    void stopQuestion_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("palette");  // "upload" or "file upload"
        QTest::addColumn<bool>("stop");
        for (const QString how : {"File > Quit", "closing the main window", "closing the palette"})
            for (const bool stop : {false, true})
                QTest::addRow("%s, %s", qPrintable(how), stop ? "Yes" : "No") << how << "upload" << stop;
        QTest::newRow("file upload, File > Quit, No") << "File > Quit" << "file upload" << false;
        QTest::newRow("file upload, closing the palette, Yes") << "closing the palette" << "file upload" << true;
    }

    void stopQuestion()
    {
        QFETCH(QString, how);
        QFETCH(QString, palette);
        QFETCH(bool, stop);
        FtpServer server;
        QVERIFY(startServer(server, kThrottle));
        QVERIFY(server.putFile("www/.htaccess", "remote rules\n"));
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark(server.port());

        QPointer<TransferPalette> p;
        QString local;
        QString remote;
        if (palette == "upload") {
            completedFetch(w, "as fetched\n");
            w->UploadBevel1_Action();
            p = Window7::existing();
            local = w->workingCopyPath();
            remote = server.root() + "/www/.htaccess";
        } else {
            local = run.home.path() + "/big.txt";
            QVERIFY(writeFile(local, QByteArray(40000, 'x')));
            run.prompts->fileAnswers = {local};
            w->_FTPUpload2_Action();
            p = Window9::existing();
            remote = server.root() + "/www/big.txt";
        }
        QVERIFY(p);
        QVERIFY(waitForTransfer(p));
        QVERIFY(p->transferInProgress());

        run.prompts->clear();
        run.prompts->yesNoAnswers = {stop};
        if (how == "File > Quit")
            QCOMPARE(w->_FileQuit_Action(), false);
        else if (how == "closing the main window")
            w->close();
        else
            p->close();
        QCOMPARE(run.prompts->kinds(), QStringList{"yesno"});
        QCOMPARE(run.prompts->asked[0].text, kQuestion);
        QCOMPARE(run.prompts->asked[0].detail, QString("The file on the server stays as it was."));

        const bool quits = how != "closing the palette";
        if (!stop) {
            // Everything goes on; the transfer completes whole.
            QVERIFY(p && p->isVisible() && p->shellRunning());
            QVERIFY(!app()->quitRequested());
            QVERIFY(w->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(!p || !p->transferInProgress(), kWaitMs);
            QVERIFY(!p || !p->failed());
            QTRY_COMPARE_WITH_TIMEOUT(readFile(remote), readFile(local), kWaitMs);
        } else {
            // The client is ended at once, and the site's file stays as it was:
            // the cut transfer went to a temporary name.
            QVERIFY(!p || !p->shellRunning());
            QCOMPARE(app()->quitRequested(), quits);
            if (palette == "upload")
                QCOMPARE(readFile(remote), QByteArray("remote rules\n"));
            else
                QVERIFY(!QFile::exists(remote));
            // The server still answers: the stop took its temporary file away.
            const QStringList left = QDir(server.root() + "/www").entryList(QDir::Files | QDir::Hidden);
            QVERIFY2(left == (palette == "upload" ? QStringList{".htaccess"} : QStringList{".htaccess"}),
                     qPrintable(left.join(" ") + "\n" + (p ? p->OutputField1->toPlainText() : QString())));
            // You were told it stays as it was: nothing is left to tell.
            QCOMPARE(pending_writes::read(run.home.dataFolder()).size(), 0);
            if (!quits) {
                flushClosedWindows();
                QVERIFY(!p);
            }
        }
    }

    void stopQuestionDuringAPlainPut_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("goes on") << false;
        QTest::newRow("stopped") << true;
    }

    // A put straight over the site's file (the folder is not writable, so
    // no temporary file): a stop may cut it, and the question says so. Not
    // stopped, the file is written whole; stopped, the user is told at
    // once, and its record says this run cut it.
    void stopQuestionDuringAPlainPut()
    {
        QFETCH(bool, stop);
        FtpServer server;
        QVERIFY(startReadOnlySite(server, kThrottle));
        StartedApp run;
        Window1 *w = Window1::existing();
        QPointer<Window7> p = uploadToTheSite(w, server.port());
        QVERIFY(p);
        QVERIFY(QTest::qWaitFor([&] { return p->stage() == TransferPalette::Stage::PlainPut; }, kWaitMs));
        run.prompts->yesNoAnswers = {stop};
        p->close();
        QCOMPARE(run.prompts->asked[0].text, kQuestion);
        QCOMPARE(run.prompts->asked[0].detail, QString("Stopping it now may leave the site's file cut, and the site "
                                                       "refusing visitors until the file is put back whole."));
        // Told as the stop ends the put, with what the site does now and
        // the way back.
        QCOMPARE(run.prompts->messages(),
                 stop ? QStringList{"The upload was stopped while it was writing over the file on the server, so that "
                                    "file is cut. Until it is put back whole, the web server may answer every "
                                    "visitor with an error (where the cut broke a line), "
                                    "or let in every address the rules after the cut refused. To put it back "
                                    "whole, Access this bookmark again, then "
                                    "Upload: the list will show the file that was being written."}
                      : QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(!p, kWaitMs);
        const QList<pending_writes::Record> records = pending_writes::read(run.home.dataFolder());
        if (!stop) {
            QCOMPARE(readFile(server.root() + "/www/.htaccess"), readFile(w->workingCopyPath()));
            QCOMPARE(records.size(), 0);
            return;
        }
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().ending, pending_writes::Record::Ending::Cut);
        QCOMPARE(records.first().endedBy, QString("The upload was stopped in Tarnwick."));
    }

    void stopDuringTheWrittenFileCheck_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("closing the palette") << "closing the palette";
        QTest::newRow("closing the palette, stopped") << "stopped";
        QTest::newRow("closing the main window") << "closing the main window";
        QTest::newRow("File > Quit") << "File > Quit";
    }

    // The put over the site's file is over and the written file's listing
    // has been sent, its answer not yet read: the file is written, so no
    // question may say it stays as it was. A quit asks nothing and waits
    // for the check; closing the palette asks what a stop now leaves.
    void stopDuringTheWrittenFileCheck()
    {
        QFETCH(QString, how);
        FtpServer server;
        QVERIFY(startReadOnlySite(server, {}));
        StartedApp run;
        Window1 *w = Window1::existing();
        QPointer<Window7> p = uploadToTheSite(w, server.port());
        QVERIFY(p);
        // Ticks by hand: the listing is sent in one, its answer read in a later one.
        QVERIFY(tickUntil(p, TransferPalette::Stage::Recheck));

        run.prompts->clear();
        run.prompts->yesNoAnswers = {how == "stopped"};
        // The record of the put stays until what it wrote is checked.
        QCOMPARE(pending_writes::read(run.home.dataFolder()).size(), 1);
        QCOMPARE(pending_writes::read(run.home.dataFolder()).first().ending, pending_writes::Record::Ending::Written);
        if (how == "stopped") {
            p->close();
            QTRY_VERIFY_WITH_TIMEOUT(!p, kWaitMs);
            // Stopped there, it is told at once and at the next start as the
            // user's stop, with what was known of the file then.
            const QString stopped = "The upload wrote www/.htaccess whole, and its check was stopped by the user in "
                                    "Tarnwick: what the server left of it was not listed yet (before the upload it "
                                    "was listed as 0644)";
            QCOMPARE(run.prompts->messages().size(), 1);
            QVERIFY2(run.prompts->messages().first().startsWith(stopped), qPrintable(run.prompts->messages().first()));
            const QString told = pending_writes::message(run.home.dataFolder());
            QVERIFY2(told.contains(stopped) && !told.contains("Tarnwick ended"), qPrintable(told));
            // Written whole, in place.
            QCOMPARE(readFile(server.root() + "/www/.htaccess"), readFile(w->workingCopyPath()));
            return;
        }
        if (how == "closing the palette")
            p->close();
        else if (how == "closing the main window")
            w->close();
        else
            QCOMPARE(w->_FileQuit_Action(), false);
        QVERIFY(p);
        p->Timer1->start();
        if (how == "closing the palette") {
            QCOMPARE(run.prompts->kinds(), QStringList{"yesno"});
            QCOMPARE(run.prompts->asked[0].text, kQuestion);
            QCOMPARE(run.prompts->asked[0].detail,
                     QString("The file on the server is written, but what the server made of it is still being "
                             "checked: stopped now, the web server may be left unable to read it."));
        } else {
            QCOMPARE(run.prompts->kinds(), QStringList());
            // Nothing quits, nothing closes, until the check is over.
            QVERIFY(!app()->quitRequested());
            QVERIFY(w->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(app()->quitRequested(), kWaitMs);
        }
        // The check ran to its end: the upload succeeded.
        QTRY_VERIFY_WITH_TIMEOUT(!p || !p->transferInProgress(), kWaitMs);
        QVERIFY(!p || !p->failed());
        QCOMPARE(readFile(server.root() + "/www/.htaccess"), readFile(w->workingCopyPath()));
        // Written in place and listed as it was: nothing is left to tell.
        QCOMPARE(pending_writes::read(run.home.dataFolder()).size(), 0);
    }

    // A server that stores every upload as a new file, 0600, and a 0640
    // file (written directly): the check has listed it so and is setting
    // its mode (the server's answer held) when the user closes the upload
    // window and stops it. What the user is told at once and at the next
    // start is what the site's file is.
    void stoppedWhileTheModeIsSetBack()
    {
        FtpServer server;
        QVERIFY(startServer(server, {"-0", "-U", "177:077"}));
        QVERIFY(server.putFile("www/.htaccess", "remote rules\n"));
        const QString site = server.root() + "/www/.htaccess";
        QVERIFY(::chmod(QFile::encodeName(site).constData(), 0640) == 0);
        ChmodProxy proxy;
        QVERIFY(proxy.start(server.port(), {"--hold", "SITE CHMOD"}));
        StartedApp run;
        Window1 *w = Window1::existing();
        QPointer<Window7> p = uploadToTheSite(w, proxy.port());
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(proxy.held().startsWith("held SITE CHMOD"), kWaitMs);
        QCOMPARE(p->stage(), TransferPalette::Stage::Restore);

        run.prompts->clear();
        run.prompts->yesNoAnswers = {true};
        p->close();
        QTRY_VERIFY_WITH_TIMEOUT(!p, kWaitMs);
        QCOMPARE(run.prompts->kinds(), (QStringList{"yesno", "msg"}));
        QCOMPARE(run.prompts->asked[0].detail,
                 QString("The file on the server is written, but what the server made of it is still being "
                         "checked: stopped now, the web server may be left unable to read it."));
        const QString stopped = "The upload wrote www/.htaccess whole, and its check was stopped by the user in "
                                "Tarnwick: it was listed as 0600 after the write (0640 before), and its mode was being "
                                "set to 0644: it may be left 0600.";
        QVERIFY2(run.prompts->messages().first().startsWith(stopped), qPrintable(run.prompts->messages().first()));
        const QString told = pending_writes::message(run.home.dataFolder());
        QVERIFY2(told.contains(stopped) && !told.contains("Tarnwick ended"), qPrintable(told));
        // As told: whole, and 0600.
        QCOMPARE(readFile(site), readFile(w->workingCopyPath()));
        struct stat st{};
        QVERIFY(::stat(QFile::encodeName(site).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
    }

    void questionOutlivesTheUpload_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("File > Quit") << "File > Quit";
        QTest::newRow("closing the main window") << "closing the main window";
    }

    // A stop question asked during a direct put is left open while the put,
    // its check and its message run to their end, and the upload window
    // closes itself behind it. Yes then quits: nothing is left to stop, and
    // no window that has gone is touched.
    void questionOutlivesTheUpload()
    {
        QFETCH(QString, how);
        FtpServer server;
        QVERIFY(startReadOnlySite(server, kThrottle));
        StartedApp run;
        Window1 *w = Window1::existing();
        QPointer<Window7> p = uploadToTheSite(w, server.port());
        QVERIFY(p);
        QVERIFY(QTest::qWaitFor([&] { return p->stage() == TransferPalette::Stage::PlainPut; }, kWaitMs));

        run.prompts->clear();
        run.prompts->yesNoAnswers = {true};
        bool outlived = false;
        run.prompts->onQuestion = [&](const QString &) {
            outlived = QTest::qWaitFor([&] { return !p; }, kWaitMs);
        };
        if (how == "File > Quit")
            QCOMPARE(w->_FileQuit_Action(), false);
        else
            w->close();
        run.prompts->onQuestion = nullptr;
        QVERIFY(outlived);
        QCOMPARE(run.prompts->kinds(), QStringList{"yesno"});
        QVERIFY(app()->quitRequested());
        // The put and its check ran whole: nothing is left to tell.
        QCOMPARE(readFile(server.root() + "/www/.htaccess"), readFile(w->workingCopyPath()));
        QCOMPARE(pending_writes::read(run.home.dataFolder()).size(), 0);
    }

    // The rename is sent and its answer held: the site's file may already be
    // the new one. The question says so, never that it stays as it was, and
    // so does the next start.
    void stopWhileTheRenameIsAnswered()
    {
        FtpServer server;
        QVERIFY(startServer(server, {}));
        QVERIFY(server.putFile("www/.htaccess", "remote rules\n"));
        ChmodProxy proxy;
        QVERIFY(proxy.start(server.port(), {"--hold", "RNTO"}));
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark(proxy.port());
        completedFetch(w, "as fetched\n");
        w->UploadBevel1_Action();
        QPointer<Window7> p = Window7::existing();
        QVERIFY(p);
        QTRY_VERIFY_WITH_TIMEOUT(proxy.held().startsWith("held RNTO"), kWaitMs);
        // The palette has read the server's answer to the old name.
        QTRY_VERIFY_WITH_TIMEOUT(p->OutputField1->toPlainText().contains("350 "), kWaitMs);
        QVERIFY(p->transferInProgress());
        run.prompts->clear();
        run.prompts->yesNoAnswers = {true};
        p->close();
        QCOMPARE(run.prompts->kinds(), QStringList{"yesno"});
        QCOMPARE(run.prompts->asked[0].detail,
                 QString("The new file is being put in place: stopped now, the site's file may be the new one or "
                         "still the one before it. Access that bookmark to see which."));
        QTRY_VERIFY_WITH_TIMEOUT(!p, kWaitMs);
        const QString told = pending_writes::message(run.home.dataFolder());
        QVERIFY2(told.contains("the site's file may be the new one or still the one before it. Please Access that "
                               "bookmark to see which"),
                 qPrintable(told));
    }

    // A delete the server has not answered yet: stopping cannot make the
    // file incomplete, only leave it deleted or not, and the question says so.
    void stopQuestionDuringADelete()
    {
        FtpServer server;
        QVERIFY(startServer(server, {}));
        QVERIFY(server.putFile("www/.htaccess", "remote rules\n"));
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark(server.port());
        run.prompts->yesNoAnswers = {true};
        w->_FTPDelete_Action();
        QPointer<Window8> p = Window8::existing();
        QVERIFY(p);
        QVERIFY(QTest::qWaitFor([&] { return p->stage() == TransferPalette::Stage::Command; }, kWaitMs));
        server.pause();
        QVERIFY(p->transferInProgress());
        run.prompts->clear();
        run.prompts->yesNoAnswers = {false};
        p->close();
        server.resume();
        QCOMPARE(run.prompts->kinds(), QStringList{"yesno"});
        QCOMPARE(run.prompts->asked[0].text, kQuestion);
        QCOMPARE(run.prompts->asked[0].detail, QString("The file on the server may already be deleted."));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(server.root() + "/www/.htaccess"), kWaitMs);
    }

    // A fetch changes nothing on the server: it may be cut without a question.
    void fetchEndsWithoutAQuestion()
    {
        FtpServer server;
        QVERIFY(startServer(server, kThrottle));
        QVERIFY(server.putFile("www/.htaccess", QByteArray("deny from 10.0.0.1\n").repeated(2000)));
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark(server.port());
        w->ToolItemAccess_Action();
        QPointer<Window4> fetch = Window4::existing();
        QVERIFY(fetch);
        QTRY_VERIFY_WITH_TIMEOUT(fetch->OutputField1->toPlainText().contains("150"), kWaitMs);
        QVERIFY(!fetch->transferInProgress());
        w->_FileQuit_Action();
        QVERIFY(run.prompts->asked.empty());
        QVERIFY(app()->quitRequested());
    }

    // A full disk while Upload writes the working copy: the user is told,
    // the old copy stays, and nothing is sent; with room again it is.
    void uploadOnAFullDisk()
    {
        FtpServer server;
        QVERIFY(startServer(server, {}));
        QVERIFY(server.putFile("www/.htaccess", "remote rules\n"));
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark(server.port());
        completedFetch(w, "as fetched\n");
        const QString workingCopy = w->workingCopyPath();
        {
            WriteLimit full(8);
            w->UploadBevel1_Action();
        }
        QCOMPARE(run.prompts->messages(),
                 QStringList{"An error has occurred. The file could not be written.\n\n" + workingCopy
                             + "\nFile too large"});
        QCOMPARE(readFile(workingCopy), QByteArray("as fetched\n"));
        QVERIFY(!Window7::existing());
        QCOMPARE(readFile(server.root() + "/www/.htaccess"), QByteArray("remote rules\n"));

        run.prompts->clear();
        w->UploadBevel1_Action();
        QVERIFY(Window7::existing());
        QTRY_VERIFY_WITH_TIMEOUT(!Window7::existing(), kWaitMs);
        QCOMPARE(run.prompts->messages(), QStringList());
        const QByteArray sent = readFile(workingCopy);
        QVERIFY(sent.contains("deny from 10.0.7.207\n"));
        QCOMPARE(readFile(server.root() + "/www/.htaccess"), sent);
        // The working copy is the user's alone.
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(workingCopy).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }
};

QTEST_MAIN(TransferGuardTest)
#include "test_transfer_guard.moc"
