// A bookmark whose folder is wrong: every command goes into the folder
// first, and the server's refusal of that "cd" names the folder, never the
// file. A file missing from a folder that is there is still the file's.
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/upload_fixture.h"
#include "transfer/delete_palette.h"
#include "transfer/fetch_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QLabel>
#include <QPointer>
#include <QtTest>

#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::test;

Q_DECLARE_METATYPE(FtpServer::Kind)

namespace {

// Stands in an expected message for the palette's reason line.
const QString kReason = QStringLiteral("{reason}");

QString notFound(const QString &folder)
{
    return "The folder '" + folder + "' cannot be found on 127.0.0.1";
}

QString notOpened(const QString &folder)
{
    return "The folder '" + folder + "' cannot be found or opened on 127.0.0.1";
}

// The folder is there and the file is not: Access names the way to make one.
const QString kNoFile = QStringLiteral(
    "Access found no htaccess file at 'Site' (127.0.0.1): www/.htaccess is not on the server.\n\n"
    "To make one: choose Create Blank htaccess in the Create menu and save the file, then Upload Backup htaccess "
    "in the FTP menu and choose that file. Then Access again, add the addresses to the list and Upload.");

}

class MissingFolderTest : public UploadSiteTest
{
    Q_OBJECT

    // Starts the command and waits for its palette to end: closed (true)
    // or failed. `palette` is the one that ran it.
    bool runCommand(const QString &command, QPointer<FtpPalette> *palette)
    {
        Window1 *w = Window1::existing();
        if (command == "Access") {
            w->ToolItemAccess_Action();
            QPointer<Window4> fetch = Window4::existing();
            *palette = fetch.data();
            return QTest::qWaitFor([&] { return !fetch || fetch->failed(); }, kSiteWaitMs) && !fetch;
        }
        if (command == "Delete") {
            run->prompts->yesNoAnswers = {true};
            w->_FTPDelete_Action();
            QPointer<Window8> remove = Window8::existing();
            *palette = remove.data();
            return finished(remove);
        }
        if (command == "Upload") {
            setFetchedList(w, 2);
            w->UploadBevel1_Action();
            QPointer<Window7> upload = Window7::existing();
            *palette = upload.data();
            return finished(upload);
        }
        const QString file = run->home.path() + (command == "Upload File" ? "/index.html" : "/htaccess.txt");
        if (!writeFile(file, "deny from 192.0.2.1\n"))
            return false;
        run->prompts->fileAnswers = {file};
        if (command == "Upload File")
            w->_FTPUpload2_Action();
        else
            w->_FTPUpload_Action();
        QPointer<Window9> upload = Window9::existing();
        *palette = upload.data();
        return finished(upload);
    }

private slots:
    void cleanup() { endSite(); }

    void refusedFolder_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("path");  // the bookmark's
        QTest::addColumn<QString>("status");  // empty: the palette closes
        QTest::addColumn<QString>("message");  // empty: none
        QTest::addColumn<QString>("reply");  // how the reason line starts

        using K = FtpServer::Kind;
        const QString wrong = "public_htm/www/";
        const QString answered550 = "The server answered: 550 ";
        const QStringList all{"Access", "Delete", "Upload Backup htaccess", "Upload File", "Upload"};
        // pure-ftpd and pyftpdlib say that the folder is not there.
        for (const K kind : {K::PureFtpd, K::Pyftpdlib}) {
            for (const QString &command : all)
                QTest::addRow("%s, %s", qPrintable(FtpServer::kindName(kind)), qPrintable(command))
                    << kind << QStringList() << command << wrong << notFound(wrong) << notFound(wrong) + "\n\n" + kReason
                    << answered550;
        }
        // ProFTPD says so too; vsftpd answers every refused cd alike
        // ("Failed to change directory."), whatever the cause.
        for (const QString &command : {"Access", "Delete", "Upload File"}) {
            QTest::addRow("ProFTPD, %s", qPrintable(command))
                << K::Proftpd << QStringList() << command << wrong << notFound(wrong)
                << notFound(wrong) + "\n\n" + kReason << answered550;
            QTest::addRow("vsftpd, %s", qPrintable(command))
                << K::Vsftpd << QStringList() << command << wrong << notOpened(wrong)
                << notOpened(wrong) + "\n\n" + kReason << answered550;
        }
        // A folder the account may not open is there: not "not found".
        for (const QString &command : {"Access", "Upload"})
            QTest::addRow("pure-ftpd, closed folder, %s", qPrintable(command))
                << K::PureFtpd << QStringList() << command << "closed/www/" << notOpened("closed/www/")
                << notOpened("closed/www/") + "\n\n" + kReason << answered550;
        QTest::newRow("ProFTPD, closed folder, Delete")
            << K::Proftpd << QStringList() << "Delete" << "closed/" << notOpened("closed/")
            << notOpened("closed/") + "\n\n" + kReason << answered550;
        // A file of that name is no folder.
        for (const QString &command : {"Access", "Delete"})
            QTest::addRow("pure-ftpd, a file, %s", qPrintable(command))
                << K::PureFtpd << QStringList() << command << "afile/" << notFound("afile/")
                << notFound("afile/") + "\n\n" + kReason << answered550;
        // A cd that fails for now (not 550) is the command's own failure.
        const QStringList busy{"--cwd-answer", "450 Folder busy, try again."};
        QTest::newRow("pyftpdlib, 450 to the cd, Access")
            << K::Pyftpdlib << busy << "Access" << "www/" << "Failing to download htaccess from 127.0.0.1" << QString()
            << "The server answered: 450 ";
        QTest::newRow("pyftpdlib, 450 to the cd, Delete")
            << K::Pyftpdlib << busy << "Delete" << "www/" << "Failing to delete htaccess at 127.0.0.1"
            << "Failing to delete htaccess at 127.0.0.1\n\n" + kReason << "The server answered: 450 ";
        // The folder is there, the file is not: the file is what is missing.
        for (const K kind : {K::PureFtpd, K::Pyftpdlib, K::Proftpd, K::Vsftpd}) {
            QTest::addRow("%s, no file, Access", qPrintable(FtpServer::kindName(kind)))
                << kind << QStringList{"no file"} << "Access" << "www/" << QString() << kNoFile
                << QString();
            QTest::addRow("%s, no file, Delete", qPrintable(FtpServer::kindName(kind)))
                << kind << QStringList{"no file"} << "Delete" << "www/" << "Failing to delete htaccess at 127.0.0.1"
                << "Failing to delete htaccess at 127.0.0.1\n\n" + kReason << answered550;
        }
    }

    void refusedFolder()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QStringList, extra);
        QFETCH(QString, command);
        QFETCH(QString, path);
        QFETCH(QString, status);
        QFETCH(QString, message);
        QFETCH(QString, reply);
        const bool noFile = extra.removeAll("no file") > 0;
        QVERIFY(startSite(kind, extra));
        if (noFile)
            QVERIFY(QFile::remove(www() + "/.htaccess"));
        QVERIFY(server->makeFolder("closed"));
        QVERIFY(server->makeFolder("closed/www"));
        QVERIFY(server->putFile("afile", "a file\n"));
        QVERIFY(setMode(server->root() + "/closed", 0));
        chooseSiteBookmark(Window1::existing(), server->port(), server->user(), kSitePassword, path);

        QPointer<FtpPalette> palette;
        const bool closed = runCommand(command, &palette);
        setMode(server->root() + "/closed", 0755);
        QString transcript = palette ? palette->OutputField1->toPlainText() : QString();
        QCOMPARE(closed, status.isEmpty());
        QString expected = message;
        if (!status.isEmpty()) {
            QCOMPARE(palette->StaticText1->text(), status);
            const QString reason = palette->ReasonText1->text();
            QVERIFY2(reason.startsWith(reply), qPrintable(reason + "\n" + transcript));
            expected.replace(kReason, reason);
        }
        QCOMPARE(run->prompts->messages(), expected.isEmpty() ? QStringList() : QStringList{expected});
        // Nothing was written anywhere, nor a folder made.
        QCOMPARE(filesIn(www()), noFile ? QStringList() : QStringList{".htaccess"});
        if (!noFile)
            QCOMPARE(readFile(www() + "/.htaccess"), kSiteFile);
        QVERIFY(!QFile::exists(server->root() + "/public_htm"));
    }
};

QTEST_MAIN(MissingFolderTest)
#include "test_missing_folder.moc"
