// Upload against real FTP servers set up as sites are: the site's file
// keeps its permission bits (a web server running as another user still
// reads it), and the upload works wherever a plain put does.
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "support/apache_server.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/upload_fixture.h"
#include "transfer/delete_palette.h"
#include "transfer/fetch_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

Q_DECLARE_METATYPE(FtpServer::Kind)

class UploadServersTest : public UploadSiteTest
{
    Q_OBJECT

private slots:
    void cleanup() { endSite(); }

    void modesAreKept_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("mode");
        for (const int mode : {0644, 0640, 0604, 0600}) {
            QTest::addRow("pure-ftpd, %o", mode) << FtpServer::Kind::PureFtpd << QStringList() << mode;
            QTest::addRow("pure-ftpd, upload umask 077, %o", mode)
                << FtpServer::Kind::PureFtpd << QStringList{"-U", "177:077"} << mode;
        }
        QTest::newRow("chrooted pure-ftpd, upload umask 077, 644")
            << FtpServer::Kind::PureFtpdChrooted << QStringList{"-U", "177:077"} << 0644;
        QTest::newRow("pyftpdlib, 640") << FtpServer::Kind::Pyftpdlib << QStringList() << 0640;
        // Its user (root) may write a read-only file: the put goes over it.
        QTest::newRow("pyftpdlib, 444") << FtpServer::Kind::Pyftpdlib << QStringList() << 0444;
        // New files get 0600 there and the anonymous user may not chmod:
        // where the bits would differ, the put goes over the site's file.
        for (const int mode : {0644, 0640, 0600})
            QTest::addRow("vsftpd, %o", mode) << FtpServer::Kind::Vsftpd << QStringList() << mode;
    }

    // The site's file gets the new rules and nothing else: its bits stay,
    // whatever the server gives new files.
    void modesAreKept()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QStringList, extra);
        QFETCH(int, mode);
        QVERIFY(startSite(kind, extra));
        const QString live = www() + "/.htaccess";
        QVERIFY(setMode(live, mode));
        Window1 *w = Window1::existing();
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        QVERIFY(upload(w));
        const QByteArray sent = readFile(w->workingCopyPath());
        QVERIFY(sent.contains("deny from 10.1.2.3") && sent.contains("deny from 192.0.2.9"));
        QCOMPARE(readFile(live), sent);
        QCOMPARE(QString::number(modeOf(live), 8), QString::number(mode, 8));
        QCOMPARE(filesIn(www()), QStringList{".htaccess"});
        QCOMPARE(run->prompts->messages(), QStringList());
    }

    void apacheStillServesTheSite_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("pure-ftpd, upload umask 077") << FtpServer::Kind::PureFtpd << QStringList{"-U", "177:077"};
        QTest::newRow("vsftpd") << FtpServer::Kind::Vsftpd << QStringList();
    }

    // Apache runs as another user than the FTP server's files: the site
    // answers as before the upload, and refuses the address added.
    void apacheStillServesTheSite()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QStringList, extra);
        QVERIFY(startSite(kind, extra));
        const QString live = www() + "/.htaccess";
        QVERIFY(setMode(live, 0644));
        ApacheServer apache;
        QVERIFY2(apache.start(www(), "www-data"), "apache2 did not start");
        const auto decisions = [&] {
            return QList<int>{apache.status("10.1.2.3", "/index.html"), apache.status("10.9.9.9", "/index.html"),
                              apache.status("192.0.2.9", "/index.html")};
        };
        QCOMPARE(decisions(), (QList<int>{403, 200, 200}));
        Window1 *w = Window1::existing();
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        QVERIFY(upload(w));
        QCOMPARE(readFile(live), readFile(w->workingCopyPath()));
        QVERIFY2(decisions() == (QList<int>{403, 200, 403}), apache.errorLog().constData());
    }

    void plainPutWhereNoTemporaryFileWorks_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("folderWritable");
        QTest::addColumn<QString>("reason");
        using K = FtpServer::Kind;
        QTest::newRow("folder not writable") << K::PureFtpd << QStringList() << false
                                             << "the server refused the temporary name.";
        QTest::newRow("vsftpd, folder not writable") << K::Vsftpd << QStringList() << false
                                                     << "the server refused the temporary name.";
        QTest::newRow("no rename") << K::PureFtpd << QStringList{"-G"} << true << "the server refused the rename.";
        QTest::newRow("no rename, umask 077") << K::PureFtpd << QStringList{"-G", "-U", "177:077"} << true
                                              << "the server refused the rename.";
    }

    // Where a plain put works, Upload works, and the transcript says how.
    void plainPutWhereNoTemporaryFileWorks()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QStringList, extra);
        QFETCH(bool, folderWritable);
        QFETCH(QString, reason);
        QVERIFY(startSite(kind, extra));
        const QString live = www() + "/.htaccess";
        // Not the server's own mode, and one the rename is tried for.
        QVERIFY(setMode(live, 0604));
        if (!folderWritable)
            QVERIFY(::chown(QFile::encodeName(www()).constData(), 0, 0) == 0);
        Window1 *w = Window1::existing();
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        QString transcript;
        QVERIFY(upload(w, &transcript));
        QVERIFY2(transcript.contains("Uploading directly over www/.htaccess: " + reason), qPrintable(transcript));
        QCOMPARE(readFile(live), readFile(w->workingCopyPath()));
        QVERIFY(readFile(live).contains("deny from 192.0.2.9"));
        // A put over a file keeps its bits.
        QCOMPARE(QString::number(modeOf(live), 8), QString("604"));
        QCOMPARE(filesIn(www()), QStringList{".htaccess"});
    }

    // Without rename, Delete and then Upload Backup still put the site's
    // file back.
    void backupGoesBackWithoutRename()
    {
        QVERIFY(startSite(FtpServer::Kind::PureFtpd, {"-G"}));
        Window1 *w = Window1::existing();
        run->prompts->yesNoAnswers = {true};
        w->_FTPDelete_Action();
        QVERIFY(finished(QPointer<Window8>(Window8::existing())));
        QVERIFY(!QFileInfo::exists(www() + "/.htaccess"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const QString backup = run->home.path() + "/htaccess.txt";
        QVERIFY(writeFile(backup, kSiteFile));
        run->prompts->fileAnswers = {backup};
        w->_FTPUpload_Action();
        QString transcript;
        QVERIFY(finished(QPointer<Window9>(Window9::existing()), &transcript));
        QVERIFY2(transcript.contains("the server refused the rename."), qPrintable(transcript));
        QCOMPARE(readFile(www() + "/.htaccess"), kSiteFile);
        QCOMPARE(filesIn(www()), QStringList{".htaccess"});
    }

    // A server that refuses every dot file takes Upload File of index.html.
    void uploadFileWhereDotFilesAreRefused()
    {
        QVERIFY(startSite(FtpServer::Kind::PureFtpd, {"-x"}));
        QVERIFY(server->putFile("www/index.html", "old page\n"));
        Window1 *w = Window1::existing();
        const QString page = run->home.path() + "/index.html";
        QVERIFY(writeFile(page, "new page\n"));
        run->prompts->fileAnswers = {page};
        w->_FTPUpload2_Action();
        QString transcript;
        QVERIFY(finished(QPointer<Window9>(Window9::existing()), &transcript));
        QVERIFY2(transcript.contains("the server refused the temporary name."), qPrintable(transcript));
        QCOMPARE(readFile(www() + "/index.html"), QByteArray("new page\n"));
        QCOMPARE(filesIn(www()), QStringList({".htaccess", "index.html"}));
    }

};

QTEST_MAIN(UploadServersTest)
#include "test_upload_servers.moc"
