// Upload, delete and file upload through the palettes, against a real FTP server.
#include "core/app.h"
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "transfer/delete_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kUser = "site user";
// The password mixes @, a space, a colon, a quote and $. uploadPutsTheNewFile checks that it never
// appears on the palette's invocation line.
const QString kPassword = "p@ss w:rd'$x";
constexpr int kWaitMs = 20000;

// Adds "My Site" and selects the last PopupMenu1 entry. Each test adds exactly one bookmark, so
// that entry is the one just added.
void addBookmark(int port, const QString &path, const QString &mode = "0", const QString &password = kPassword)
{
    QVERIFY(app()->myDB2->insert("Booksmarks", {{"Name", "My Site"},
                                                {"Server", "127.0.0.1"},
                                                {"UserID", kUser},
                                                {"Password", password},
                                                {"Path", path},
                                                {"Port", QString::number(port)},
                                                {"Mode", mode},
                                                {"theDate", "1/2/24"},
                                                {"theTime", "10:00:00 AM"}}));
    Window1 *w = Window1::existing();
    w->UpdateButton1_Action();
    w->PopupMenu1->setCurrentIndex(w->PopupMenu1->count() - 1);
}

// A folder below the server's root that its user may write into.
bool makeRemoteFolder(const FtpServer &server, const QString &name)
{
    const QString path = server.root() + "/" + name;
    const passwd *nobody = getpwnam("nobody");
    // Returns false if the folder can't be made, there is no "nobody" account, or chown fails.
    // Changing ownership to another user normally needs root, so init fails without it.
    return QDir().mkpath(path) && nobody && ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
}

void flushClosedWindows()
{
    // Dispatches pending deleteLater deletions now, so palettes closed in the previous step are
    // destroyed before the next step opens a new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}

class UploadPalettesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FtpServer> server;

private slots:
    void init()
    {
        // Each test gets a fresh server with a writable www folder. cleanup destroys it, and
        // closedPortFails stops it early on purpose.
        server = std::make_unique<FtpServer>();
        QVERIFY(server->start(kUser, kPassword));
        QVERIFY(makeRemoteFolder(*server, "www"));
    }
    void cleanup() { server.reset(); }

    void uploadPutsTheNewFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("serverOs");
        // An empty path puts .htaccess at the server's root; the folder rows also check that the
        // root gets nothing.
        QTest::newRow("folder, passive, LF") << "www/" << "0" << "0";
        QTest::newRow("folder, active, CRLF") << "www/" << "1" << "2";
        QTest::newRow("login folder, passive, CR") << "" << "0" << "1";
    }

    void uploadPutsTheNewFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, mode);
        QFETCH(QString, serverOs);
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark(server->port(), path, mode);
        // The server already holds a file, so the upload replaces it instead of creating it.
        QVERIFY(server->putFile(path + ".htaccess", "old rules\n"));
        WindowP::instance()->EditFieldC->setText(serverOs);
        // The working copy, the carried line, the address, the download state "2" and the flag
        // together make the same hand-made completed download as in the build tests.
        QVERIFY(writeFile(w->workingCopyPath(), "as fetched\n"));
        w->Listbox4.addRow("# mine\n");
        w->Listbox1->addRow({"10.0.0.1", "", "", "", "", ""});
        w->DoneField1.store("2");
        w->listFromCompletedFetch = true;

        QString transcript;
        // Wraps DoneField2's handler so that the palette's output is copied before the original
        // DoneField2_SelChange runs. The test waits for the palette to close, and the copied
        // transcript then shows which connection mode was used.
        w->DoneField2.setHandler([&] {
            if (Window7 *p = Window7::existing())
                transcript = p->OutputField1->toPlainText();
            w->DoneField2_SelChange();
        });
        w->UploadBevel1_Action();
        QCOMPARE(run.prompts->messages(), QStringList());
        Window7 *palette = Window7::existing();
        QVERIFY(palette);
        QVERIFY(!palette->InputField1->text().contains(kPassword));
        QCOMPARE(palette->InputField3->text(), QString("quit"));
        QCOMPARE(palette->TextField1->text(), QString("127.0.0.1"));
        // Access while the upload runs would replace the file being sent.
        const QByteArray sending = readFile(w->workingCopyPath());
        w->ToolItemAccess_Action();
        QCOMPARE(run.prompts->messages(), QStringList{"Please wait until the upload has finished."});
        // The refusal message and the unchanged bytes show that Access is refused while the upload
        // palette exists.
        QCOMPARE(readFile(w->workingCopyPath()), sending);

        QTRY_VERIFY_WITH_TIMEOUT(!Window7::existing(), kWaitMs);
        const QByteArray written = readFile(w->workingCopyPath());
        QVERIFY(written.contains("deny from 10.0.0.1"));
        // The site's file equals the working copy byte for byte, so the line ends chosen by the
        // Server OS reach the site unconverted.
        QCOMPARE(readFile(server->root() + "/" + path + ".htaccess"), written);
        QCOMPARE(w->DoneField2.text(), QString());
        // The bookmark's connection mode was used.
        QVERIFY2(transcript.contains(mode == "1" ? "PORT command successful" : "Extended Passive mode"),
                 qPrintable(transcript));
        // Nothing went to the server's root when a folder was named.
        if (!path.isEmpty())
            QVERIFY(!QFileInfo::exists(server->root() + "/.htaccess"));
    }

    void deleteRemovesTheRemoteFile()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark(server->port(), "www/");
        QVERIFY(server->putFile("www/.htaccess", "deny from 10.0.0.1\n"));

        // The first confirmation is answered No, which opens no delete palette; the second, Yes,
        // runs the delete.
        run.prompts->yesNoAnswers = {false};
        w->_FTPDelete_Action();
        QCOMPARE(run.prompts->asked.back().text,
                 QString("Are you sure you want to delete an htaccess file at 'My Site'?"));
        QVERIFY(!Window8::existing());

        run.prompts->yesNoAnswers = {true};
        w->_FTPDelete_Action();
        QVERIFY(Window8::existing());
        QTRY_VERIFY_WITH_TIMEOUT(!Window8::existing(), kWaitMs);
        QVERIFY(!QFileInfo::exists(server->root() + "/www/.htaccess"));
        QCOMPARE(w->DoneField3.text(), QString());
    }

    void deleteOfAMissingFileFails()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark(server->port(), "www/");
        run.prompts->yesNoAnswers = {true};
        // No remote file exists. The palette reports failure, its shell stops, the netrc path is
        // cleared and DoneField3's handler never runs. The original handler is put back at the
        // end, because setHandler replaced it.
        int done = 0;
        w->DoneField3.setHandler([&] { ++done; });
        w->_FTPDelete_Action();
        Window8 *palette = Window8::existing();
        QVERIFY(palette);
        QTRY_VERIFY_WITH_TIMEOUT(palette->failed(), kWaitMs);
        QCOMPARE(palette->StaticText1->text(), QString("Failing to delete htaccess at 127.0.0.1"));
        QVERIFY(!palette->shellRunning());
        QVERIFY(palette->netrcPath().isEmpty());
        QCOMPARE(done, 0);
        w->DoneField3.setHandler([w] { w->DoneField3_SelChange(); });
    }

    void uploadBackupAndUploadFile()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark(server->port(), "www/");
        const QString exportFolder = run.home.path() + "/export";
        // A local folder the shell and the client would both read as code.
        const QString dated = exportFolder + "/20240102-101500 \\ 'q' \"$(touch pwned)\";x";
        QVERIFY(QDir().mkpath(dated));
        // DefaultField1 sets the export folder, and the open dialog is asked to start there.
        WindowP::instance()->DefaultField1->setText(exportFolder);
        const QString backup = dated + "/htaccess.txt";
        QVERIFY(writeFile(backup, "backup rules\r\n"));

        // A name without "htaccess" only beeps.
        const QString other = exportFolder + "/rules.txt";
        QVERIFY(writeFile(other, "x"));
        run.prompts->fileAnswers = {other};
        w->_FTPUpload_Action();
        QCOMPARE(run.prompts->kinds(), QStringList({"open", "beep"}));
        QCOMPARE(run.prompts->asked[0].text, QString("Please select a backup htaccess file to upload"));
        QCOMPARE(run.prompts->asked[0].detail, exportFolder);
        QVERIFY(!Window9::existing());

        run.prompts->clear();
        run.prompts->fileAnswers = {backup};
        w->_FTPUpload_Action();
        QTRY_VERIFY_WITH_TIMEOUT(!Window9::existing(), kWaitMs);
        // The backup reaches the site byte for byte, CRLF included.
        QCOMPARE(readFile(server->root() + "/www/.htaccess"), QByteArray("backup rules\r\n"));
        flushClosedWindows();

        // The file name has spaces, a semicolon, $(...) and quotes, and it must arrive on the
        // server under exactly that name.
        const QString name = "a b;$(touch pwned)'\"x.txt";
        QVERIFY(writeFile(run.home.path() + "/" + name, "awkward content\n"));
        run.prompts->clear();
        run.prompts->fileAnswers = {run.home.path() + "/" + name};
        w->_FTPUpload2_Action();
        QCOMPARE(run.prompts->asked[0].text, QString("Please select a file to upload"));
        QTRY_VERIFY_WITH_TIMEOUT(!Window9::existing(), kWaitMs);
        QCOMPARE(readFile(server->root() + "/www/" + name), QByteArray("awkward content\n"));
        // "pwned" must be absent from the current folder, the home, the home's own home folder and
        // the dated folder.
        for (const QString &folder : {QDir::currentPath(), run.home.path(), run.home.path() + "/home", dated})
            QVERIFY2(!QFileInfo::exists(folder + "/pwned"), qPrintable(folder));
        flushClosedWindows();

        // Cancelling does nothing, not even a beep.
        run.prompts->clear();
        // With fileAnswers cleared, both open dialogs return no file.
        w->_FTPUpload_Action();
        w->_FTPUpload2_Action();
        QCOMPARE(run.prompts->kinds(), QStringList({"open", "open"}));
        QVERIFY(!Window9::existing());
    }

    // The server refuses the name (553) when the temporary file is renamed:
    // a failure status, no done signal, the temporary file deleted.
    void refusedUploadFails()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark(server->port(), "www/");
        const QString file = run.home.path() + "/back\\slash.txt";
        QVERIFY(writeFile(file, "x"));
        int done = 0;
        w->DoneField4.setHandler([&] { ++done; });
        run.prompts->fileAnswers = {file};
        w->_FTPUpload2_Action();
        Window9 *palette = Window9::existing();
        QVERIFY(palette);
        QTRY_VERIFY_WITH_TIMEOUT(palette->failed(), kWaitMs);
        QCOMPARE(palette->StaticText1->text(), QString("Failing to upload the selected file, the site's file is unchanged: 127.0.0.1"));
        QVERIFY(palette->OutputField1->toPlainText().contains("\n553 "));
        QVERIFY(!palette->shellRunning());
        // www holds no files, hidden ones included, so the temporary upload file was removed too.
        QCOMPARE(QDir(server->root() + "/www").entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(done, 0);
        w->DoneField4.setHandler([w] { w->DoneField4_SelChange(); });
    }

    void wrongPasswordFailsWithoutDone()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        // The bookmark's password differs from the server's, so the login fails before anything is
        // put.
        addBookmark(server->port(), "www/", "0", "wrong");
        const QString file = run.home.path() + "/htaccess.txt";
        QVERIFY(writeFile(file, "x"));
        int done = 0;
        w->DoneField4.setHandler([&] { ++done; });
        run.prompts->fileAnswers = {file};
        w->_FTPUpload_Action();
        Window9 *palette = Window9::existing();
        QVERIFY(palette);
        QTRY_VERIFY_WITH_TIMEOUT(palette->failed(), kWaitMs);
        QCOMPARE(palette->StaticText1->text(), QString("Failing to connect 127.0.0.1"));
        QVERIFY(!palette->shellRunning());
        QCOMPARE(done, 0);
        QVERIFY(!QFileInfo::exists(server->root() + "/www/.htaccess"));
        w->DoneField4.setHandler([w] { w->DoneField4_SelChange(); });
    }

    void closedPortFails()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        const int port = server->port();
        // The server is stopped before the bookmark is added, so the delete (answered Yes) meets a
        // closed port and reports "Failing to connect".
        server->stop();
        addBookmark(port, "www/");
        run.prompts->yesNoAnswers = {true};
        w->_FTPDelete_Action();
        Window8 *palette = Window8::existing();
        QTRY_VERIFY_WITH_TIMEOUT(palette->failed(), kWaitMs);
        QCOMPARE(palette->StaticText1->text(), QString("Failing to connect 127.0.0.1"));
    }
};

QTEST_MAIN(UploadPalettesTest)
#include "test_upload_palettes.moc"
