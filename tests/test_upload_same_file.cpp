// Upload against real FTP servers that list files as sites' servers do:
// the rename is used only where the listing proves the new file is, to
// every reader, the file it replaces; elsewhere the file goes over the
// site's own in place. Whether the site's file exists is asked of the
// server, never read from a listing that hides it.
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/upload_fixture.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QDir>
#include <QPointer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

Q_DECLARE_METATYPE(FtpServer::Kind)

namespace {

// "uid:gid:mode:inode" of a file: what the web server and any other name
// of it see.
QString identity(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return "missing";
    return QStringLiteral("%1:%2:%3:%4").arg(st.st_uid).arg(st.st_gid).arg(st.st_mode & 07777, 0, 8).arg(st.st_ino);
}


}

class UploadSameFileTest : public UploadSiteTest
{
    Q_OBJECT

private slots:
    void cleanup() { endSite(); }

    void directPutWhereARenameWouldChangeIt_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("rootsFile");  // else the FTP user's, as the server makes them
        // Of group www-data, 0644: only the names, not the mode, forbid the rename.
        QTest::addColumn<bool>("webGroup");
        QTest::addColumn<bool>("secondName");
        QTest::addColumn<QString>("reason");
        const QString hidden = "the listing does not show the site's file's real owner and group.";
        const QString links = "the site's file is listed with 2 names (hard links), which a rename would part.";
        // pyftpdlib works as root: the rename would otherwise go ahead over
        // root's files.
        QTest::newRow("pyftpdlib, ACL shown")
            << FtpServer::Kind::Pyftpdlib << QStringList{"--acl", ".htaccess"} << true << false << false
            << "the listing marks the site's file with \"+\" (an ACL or attributes), which a rename would lose.";
        QTest::newRow("pyftpdlib, owners listed as ftp")
            << FtpServer::Kind::Pyftpdlib << QStringList{"--fake-owners"} << true << true << false << hidden;
        QTest::newRow("pyftpdlib, listed read-only")
            << FtpServer::Kind::Pyftpdlib << QStringList{"--list-mode", ".htaccess=444"} << true << false << false
            << "the site's file is listed as 444, read-only to its owner.";
        QTest::newRow("pyftpdlib, second name")
            << FtpServer::Kind::Pyftpdlib << QStringList() << true << false << true << links;
        QTest::newRow("pure-ftpd, second name")
            << FtpServer::Kind::PureFtpd << QStringList() << false << false << true << links;
        QTest::newRow("ProFTPD, DirFakeUser and DirFakeGroup")
            << FtpServer::Kind::Proftpd << QStringList{"DirFakeUser on", "DirFakeGroup on"} << false << true << false
            << hidden;
        QTest::newRow("vsftpd, hide_ids") << FtpServer::Kind::VsftpdLocalUser << QStringList{"hide_ids=YES"} << false
                                          << true << false << hidden;
        // Its anonymous user may not chmod: no rename ever replaces a file.
        QTest::newRow("vsftpd, anonymous, hide_ids")
            << FtpServer::Kind::Vsftpd << QStringList{"hide_ids=YES"} << false << true << false << hidden;
    }

    // The site's file keeps owner, group, mode and every name it has; the
    // transcript says why no rename was used.
    void directPutWhereARenameWouldChangeIt()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QStringList, extra);
        QFETCH(bool, rootsFile);
        QFETCH(bool, webGroup);
        QFETCH(bool, secondName);
        QFETCH(QString, reason);
        QVERIFY(startSite(kind, extra));
        const QString live = www() + "/.htaccess";
        const QString other = server->root() + "/htaccess-shared";
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(live).constData(), &st) == 0);
        if (rootsFile)
            QVERIFY(::chown(QFile::encodeName(live).constData(), 0, 0) == 0);
        if (webGroup) {
            QVERIFY(::chown(QFile::encodeName(live).constData(), rootsFile ? 0 : st.st_uid, ::webGroup()) == 0);
            QVERIFY(setMode(live, 0644));
        }
        if (secondName)
            QVERIFY(::link(QFile::encodeName(live).constData(), QFile::encodeName(other).constData()) == 0);
        const QString before = identity(live);

        Window1 *w = Window1::existing();
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        QString transcript;
        QVERIFY2(upload(w, &transcript), qPrintable(transcript));
        const QByteArray sent = readFile(w->workingCopyPath());
        QVERIFY(sent.contains("deny from 192.0.2.9"));
        QCOMPARE(readFile(live), sent);
        QCOMPARE(identity(live), before);
        if (secondName)
            QCOMPARE(readFile(other), sent);
        QVERIFY2(transcript.contains("Uploading directly over www/.htaccess: " + reason), qPrintable(transcript));
        QCOMPARE(filesIn(www()).filter(".htupload-"), QStringList());
        QCOMPARE(run->prompts->messages(), QStringList());
    }

    void existingFileHiddenFromListings_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QStringList>("extra");
        // The client's "-a" is not heeded.
        QTest::newRow("ProFTPD, strict list options") << FtpServer::Kind::Proftpd
                                                      << QStringList{"ListOptions \"-l\" strict"};
        QTest::newRow("vsftpd, hide_file") << FtpServer::Kind::Vsftpd << QStringList{"hide_file={.*}"};
    }

    // Upload Backup htaccess over a 0640 file of the web server's group
    // that no listing shows: the server says it exists, so it is written
    // over in place, never replaced as a new file.
    void existingFileHiddenFromListings()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QStringList, extra);
        QVERIFY(startSite(kind, extra));
        const QString live = www() + "/.htaccess";
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(live).constData(), &st) == 0);
        QVERIFY(::chown(QFile::encodeName(live).constData(), st.st_uid, webGroup()) == 0);
        QVERIFY(setMode(live, 0640));
        const QString before = identity(live);
        const QByteArray backup = "# restored\ndeny from 10.4.4.4\n";
        QString transcript;
        QVERIFY2(uploadBackup(backup, &transcript), qPrintable(transcript));
        QCOMPARE(readFile(live), backup);
        QCOMPARE(identity(live), before);
        QVERIFY2(transcript.contains("Uploading directly over www/.htaccess: the folder's listing does not show its "
                                     "permissions."),
                 qPrintable(transcript));
        QCOMPARE(run->prompts->messages(), QStringList());
    }

    void newFileReadableWhateverTheListing_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("names");
        // pure-ftpd cuts its listing at 10,000 names.
        QTest::newRow("pure-ftpd, listing cut short, upload umask 077")
            << FtpServer::Kind::PureFtpd << QStringList{"-U", "177:077"} << 10001;
        QTest::newRow("ProFTPD, no listing allowed, umask 077")
            << FtpServer::Kind::Proftpd << QStringList{"Umask 077 077", "<Limit LIST NLST>", "DenyAll", "</Limit>"} << 0;
    }

    // No .htaccess on the server (deleted), and a listing that proves
    // nothing: Upload Backup htaccess still leaves one Apache can read.
    void newFileReadableWhateverTheListing()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QStringList, extra);
        QFETCH(int, names);
        QVERIFY(startSite(kind, extra));
        QVERIFY(QFile::remove(www() + "/.htaccess"));
        QVERIFY(fillFolder(www(), names));
        QString transcript;
        QVERIFY2(uploadBackup(kSiteFile, &transcript), qPrintable(transcript.right(2000)));
        QCOMPARE(readFile(www() + "/.htaccess"), kSiteFile);
        QCOMPARE(QString::number(modeOf(www() + "/.htaccess"), 8), QString("644"));
        QCOMPARE(run->prompts->messages(), QStringList());
    }

    // Another copy of the program uploading to the same folder writes its
    // temporary file meanwhile: the clean-up leaves it, and deletes only
    // one nothing can be writing any more.
    void temporaryFileOfAnotherUploadStays()
    {
        QVERIFY(startSite(FtpServer::Kind::PureFtpd));
        const QString writing = ".htupload-0a1b2c3d.tmp";
        const QString old = ".htupload-4e5f6a7b.tmp";
        QVERIFY(server->putFile("www/" + writing, "deny from 10.7.7.7\n"));
        QVERIFY(server->putFile("www/" + old, "deny from 10.8.8.8\n"));
        QVERIFY(setModified(www() + "/" + old, QDateTime::currentDateTime().addSecs(-2 * 3600)));
        Window1 *w = Window1::existing();
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        QString transcript;
        QVERIFY2(upload(w, &transcript), qPrintable(transcript));
        QCOMPARE(readFile(www() + "/.htaccess"), readFile(w->workingCopyPath()));
        QCOMPARE(filesIn(www()), QStringList({".htaccess", writing}));
        QCOMPARE(readFile(www() + "/" + writing), QByteArray("deny from 10.7.7.7\n"));
    }
};

QTEST_MAIN(UploadSameFileTest)
#include "test_upload_same_file.moc"
