// Upload: the working copy it writes and the checks made before anything is written.
#include "core/app.h"
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "support/test_env.h"
#include "transfer/ftp_client.h"
#include "transfer/upload_palettes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// This is the working copy every test starts from. The refusal tests compare the file with it
// afterwards, which shows that nothing was written before the refusal.
const QByteArray fetched = "old file as fetched\n";

void addBookmark(const QString &name, const QString &path = "www/", const QString &mode = "0",
                 const QString &server = "127.0.0.1")
{
    // QVERIFY inside a void helper returns only from this helper when it fails, so the calling
    // test carries on, but the failure is still recorded. Every caller runs UpdateButton1_Action
    // afterwards, before it chooses the bookmark in PopupMenu1.
    QVERIFY(app()->myDB2->insert("Booksmarks", {{"Name", name},
                                                {"Server", server},
                                                {"UserID", "user"},
                                                {"Password", "secret"},
                                                {"Path", path},
                                                {"Port", "21"},
                                                {"Mode", mode},
                                                {"theDate", "1/2/24"},
                                                {"theTime", "10:00:00 AM"}}));
}

// Writes column x01 of the 'Default' row in DefaultBK. writesTheNewFile sets "1" to get the <Files
// 403.shtml> wrapper in its expected bytes and "0" to get the plain rules.
void setSwitch403(const QString &value)
{
    QVERIFY(app()->myDB2->execute("UPDATE DefaultBK SET x01=? WHERE Name='Default'", {value}));
}

// The state a completed download leaves: the working copy, the carried-over
// lines, the IP list and the download state "2".
void completedFetch(Window1 *w, const QStringList &carried, const QStringList &addresses)
{
    // The working copy holds `fetched`, so a test can tell whether Upload rewrote it.
    QVERIFY(writeFile(w->workingCopyPath(), fetched));
    w->Listbox4.deleteAllRows();
    // Carried lines go into Listbox4 as given, with their newlines and padding. writesTheNewFile
    // passes "  # mine  \n" and expects "# mine" in the output, so the trimming happens in the
    // upload.
    for (const QString &line : carried)
        w->Listbox4.addRow(line);
    w->Listbox1->deleteAllRows();
    for (const QString &a : addresses)
        w->Listbox1->addRow({a, "", "", "", "", ""});
    w->DoneField1.store("2");
    // refusals clears this flag again to reach "Please access a remote server at first."
    w->listFromCompletedFetch = true;
}

// Adds the single bookmark "Site", reloads the list and selects index 1. refusals selects index 0
// to mean that no bookmark is chosen.
Window1 *readyWindow()
{
    Window1 *w = Window1::existing();
    addBookmark("Site");
    w->UpdateButton1_Action();
    w->PopupMenu1->setCurrentIndex(1);
    return w;
}
}

class UploadBuildTest : public QObject
{
    Q_OBJECT
private slots:
    // Three rows vary the 403 switch and the Server OS code. The expected bytes show that only "2"
    // gives CRLF line ends, while "1" still writes LF.
    void writesTheNewFile_data()
    {
        QTest::addColumn<QString>("switch403");
        QTest::addColumn<QString>("serverOs");
        QTest::addColumn<QByteArray>("expected");
        // The expected file is the order/allow header, then the carried lines with "  # mine  "
        // trimmed, then one deny line per address in list order.
        QTest::newRow("plain, Linux")
            << "0" << "0"
            << QByteArray("\norder allow,deny\nallow from all\n\n# mine\ndeny from 10.0.0.1\ndeny from 10.0.0.2\n");
        // With the switch at "1", the order/allow pair is wrapped in a <Files 403.shtml> block,
        // and every line ends in CRLF.
        QTest::newRow("403 block, Windows")
            << "1" << "2"
            << QByteArray("\r\n<Files 403.shtml>\r\norder allow,deny\r\nallow from all\r\n</Files>\r\n\r\n"
                          "# mine\r\ndeny from 10.0.0.1\r\ndeny from 10.0.0.2\r\n");
        // Apache on a Mac reads lines at LF.
        QTest::newRow("plain, Mac")
            << "0" << "1"
            << QByteArray("\norder allow,deny\nallow from all\n\n# mine\ndeny from 10.0.0.1\ndeny from 10.0.0.2\n");
    }

    void writesTheNewFile()
    {
        QFETCH(QString, switch403);
        QFETCH(QString, serverOs);
        QFETCH(QByteArray, expected);
        StartedApp run;
        Window1 *w = readyWindow();
        setSwitch403(switch403);
        // The switch comes from the default bookmark, not from what the field held.
        WindowP::instance()->FTPField7->setText("garbage");
        WindowP::instance()->EditFieldC->setText(serverOs);
        completedFetch(w, {"\n", "  # mine  \n"}, {"10.0.0.1", " 10.0.0.2 "});
        w->UploadBevel1_Action();
        // An empty prompt list means none of the refusal checks fired.
        QCOMPARE(run.prompts->messages(), QStringList());
        QCOMPARE(readFile(w->workingCopyPath()), expected);
        // Listbox5 gets one row per written line, which is the number of line ends in the expected
        // bytes: 7 for the plain rows and 9 for the Windows row.
        QCOMPARE(w->Listbox5.rowCount(), int(expected.count(serverOs == "2" ? "\r\n" : "\n")));
    }

    void secondUploadWritesOneBuild()
    {
        StartedApp run;
        Window1 *w = readyWindow();
        setSwitch403("0");
        completedFetch(w, {}, {"10.0.0.1", "10.0.0.2"});
        w->UploadBevel1_Action();
        w->Listbox1->removeRow(0);
        w->UploadBevel1_Action();
        QCOMPARE(readFile(w->workingCopyPath()), QByteArray("\norder allow,deny\nallow from all\ndeny from 10.0.0.2\n"));
        QCOMPARE(w->Listbox5.rowCount(), 4);
    }

    // Every refusal happens before the working copy is touched.
    void refusals_data()
    {
        // Each row pairs a setup keyword that refusals switches on with the exact single message
        // expected.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("no bookmark chosen") << "row0" << "Please choose a connection bookmark.";
        QTest::newRow("list not from a completed fetch") << "notFetched" << "Please access a remote server at first.";
        QTest::newRow("fetch running") << "polling" << "Please wait until the download has finished.";
        // "3" and "2 " show that the Server OS code is compared exactly: a trailing space makes
        // the otherwise accepted "2" fail.
        QTest::newRow("server OS outside the table")
            << "badOs" << "The Server OS setting is not valid. Please choose Linux, Mac or Windows in Preferences.";
        QTest::newRow("server OS padded") << "paddedOs"
                                          << "The Server OS setting is not valid. Please choose Linux, Mac or "
                                             "Windows in Preferences.";
    }

    void refusals()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        StartedApp run;
        Window1 *w = readyWindow();
        completedFetch(w, {"# mine\n"}, {"10.0.0.1"});
        // Each situation changes one thing from a ready, fetched state, so the message shows which
        // check fired.
        if (situation == "row0")
            w->PopupMenu1->setCurrentIndex(0);
        else if (situation == "notFetched")
            w->listFromCompletedFetch = false;
        else if (situation == "polling")
            w->Timer1->start();
        else if (situation == "badOs")
            WindowP::instance()->EditFieldC->setText("3");
        else if (situation == "paddedOs")
            WindowP::instance()->EditFieldC->setText("2 ");
        w->UploadBevel1_Action();
        // Stops the polling that the "polling" row started; in the other rows this stops an idle
        // timer.
        w->Timer1->stop();
        QCOMPARE(run.prompts->messages(), QStringList{message});
        // The working copy still holds `fetched` and no Window7 palette exists, so the refusal
        // came before both the write and the transfer.
        QCOMPARE(readFile(w->workingCopyPath()), fetched);
        QVERIFY(!Window7::existing());
    }

    // The bookmark path carries newlines with another command line after them. Upload refuses with
    // ftp::kControlCharacterMessage before it writes the working copy or opens a palette.
    void controlCharactersAreRefused()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark("Site", "www/\ndelete index.html\n");
        w->UpdateButton1_Action();
        w->PopupMenu1->setCurrentIndex(1);
        completedFetch(w, {}, {"10.0.0.1"});
        w->UploadBevel1_Action();
        QCOMPARE(run.prompts->messages(), QStringList{ftp::kControlCharacterMessage});
        QCOMPARE(readFile(w->workingCopyPath()), fetched);
        QVERIFY(!Window7::existing());
    }

    // The question itself follows the fetch of the other site's file, whose
    // lines it counts (test_upload_other_site, against a real server).
    void asksBeforeUploadingToAnotherBookmark()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark("First");
        addBookmark("Second", "www/", "0", "127.0.0.2");
        w->UpdateButton1_Action();
        completedFetch(w, {}, {"10.0.0.1"});
        // Column 11 of Listbox0's first row marks the list as fetched from "First". PopupMenu1
        // index 2 is then "Second".
        w->fetchedBookmarkId = w->Listbox0.cell(0, 11);

        // The other site's file is fetched first; nothing is asked yet.
        w->PopupMenu1->setCurrentIndex(2);
        w->UploadBevel1_Action();
        QCOMPARE(run.prompts->kinds(), QStringList());
        QVERIFY(Window7::existing());
        QCOMPARE(Window7::existing()->TextField1->text(), QString("127.0.0.2"));
        // otherSiteUpload holds the other bookmark's name while that site's file is fetched.
        // Choosing the original bookmark again leaves it empty, as the second upload below shows.
        QCOMPARE(w->otherSiteUpload.value(0), QString("Second"));

        // The bookmark it came from is not asked about.
        run.prompts->clear();
        w->PopupMenu1->setCurrentIndex(1);
        w->UploadBevel1_Action();
        QCOMPARE(run.prompts->kinds(), QStringList());
        QVERIFY(Window7::existing());
        QCOMPARE(Window7::existing()->TextField1->text(), QString("127.0.0.1"));
        QCOMPARE(w->otherSiteUpload, QStringList());
    }

    // One row uses passive mode with a folder; the other uses active mode with an empty path,
    // which is the login folder.
    void scriptFollowsTheBookmark_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mode");
        QTest::newRow("passive, folder") << "public_html/" << "0";
        QTest::newRow("active, no folder") << "" << "1";
    }

    void scriptFollowsTheBookmark()
    {
        QFETCH(QString, path);
        QFETCH(QString, mode);
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark("Site", path, mode);
        w->UpdateButton1_Action();
        w->PopupMenu1->setCurrentIndex(1);
        completedFetch(w, {}, {"10.0.0.1"});
        w->UploadBevel1_Action();
        Window7 *p = Window7::existing();
        QVERIFY(p);
        // The invocation line went out with the push.
        QCOMPARE(p->InputField1->text(), QString());
        // The put goes to a temporary ".ht" name in the target's folder.
        const QString temporary = p->temporaryName();
        // The temporary name must be one that ftp::isUploadLeftover recognises, so a put that is
        // cut off leaves a file it can find.
        QVERIFY2(ftp::isUploadLeftover(temporary), qPrintable(temporary));
        QCOMPARE(p->InputField3->text(), QString("quit"));
        // A netrc file is in place while the transfer runs.
        QVERIFY(!p->netrcPath().isEmpty());
    }

    void workingCopyMissing()
    {
        StartedApp run;
        Window1 *w = readyWindow();
        completedFetch(w, {}, {"10.0.0.1"});
        // The fetch state stays complete but the working copy is gone. Upload reports "Error -
        // 0002" and does not create the file again.
        QVERIFY(QFile::remove(w->workingCopyPath()));
        w->UploadBevel1_Action();
        QCOMPARE(run.prompts->messages(), QStringList{"An error has occurred. Error - 0002"});
        QVERIFY(!QFileInfo::exists(w->workingCopyPath()));
    }

    void workingCopyUnresolvable()
    {
        StartedApp run;
        Window1 *w = readyWindow();
        completedFetch(w, {}, {"10.0.0.1"});
        const QString folder = w->MyFolder;
        // An empty MyFolder leaves the working copy path unresolvable, which gives "Error - 0001".
        // MyFolder is restored before the checks so that workingCopyPath() names the real file
        // again, and that file still holds `fetched`.
        w->MyFolder.clear();
        w->UploadBevel1_Action();
        w->MyFolder = folder;
        QCOMPARE(run.prompts->messages(), QStringList{"An error has occurred. Error - 0001"});
        QCOMPARE(readFile(w->workingCopyPath()), fetched);
    }
};

QTEST_MAIN(UploadBuildTest)
#include "test_upload_build.moc"
