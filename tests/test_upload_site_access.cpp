// Upload against real FTP servers leaves the site's file as its owner set it
// up: owner and group too, the folder the bookmark names whatever its name
// holds, any folder size; a new access file is readable by the web server,
// and every failure says what happened to the file and why.
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "support/apache_server.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/upload_fixture.h"
#include "transfer/delete_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

Q_DECLARE_METATYPE(FtpServer::Kind)

namespace {

const QString kCutMessage =
    "The upload stopped while it was writing over the file on the server, so that file is cut. ";
const QString kUploadAgain = "Please upload the file again.";

// "uid:gid:mode" of a file, as the web server sees it.
QString access(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return "missing";
    return QStringLiteral("%1:%2:%3").arg(st.st_uid).arg(st.st_gid).arg(st.st_mode & 07777, 0, 8);
}

bool setOwner(const QString &path, uid_t uid, gid_t gid)
{
    return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
}


}

class UploadSiteAccessTest : public UploadSiteTest
{
    Q_OBJECT

    // Upload File of `name` holding `content`, to the end.
    bool uploadFile(const QString &name, const QByteArray &content)
    {
        const QString file = run->home.path() + "/" + name;
        if (!writeFile(file, content))
            return false;
        run->prompts->fileAnswers = {file};
        Window1::existing()->_FTPUpload2_Action();
        return finished(QPointer<Window9>(Window9::existing()));
    }

private slots:
    void cleanup() { endSite(); }

    void groupOfTheWebServerIsKept_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("pure-ftpd") << FtpServer::Kind::PureFtpd << QStringList();
        QTest::newRow("pure-ftpd, upload umask 077") << FtpServer::Kind::PureFtpd << QStringList{"-U", "177:077"};
        QTest::newRow("chrooted pure-ftpd") << FtpServer::Kind::PureFtpdChrooted << QStringList();
        QTest::newRow("vsftpd") << FtpServer::Kind::Vsftpd << QStringList();
    }

    // A 0640 file of the web server's group, the FTP user's own group
    // another: Upload and Upload Backup keep owner, group and mode, and
    // Apache running as www-data still serves the site by its rules.
    void groupOfTheWebServerIsKept()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QStringList, extra);
        QVERIFY(startSite(kind, extra));
        const QString live = www() + "/.htaccess";
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(live).constData(), &st) == 0);
        QVERIFY(setOwner(live, st.st_uid, webGroup()));
        QVERIFY(setMode(live, 0640));
        const QString before = access(live);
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
        QString transcript;
        QVERIFY2(upload(w, &transcript), qPrintable(transcript));
        QCOMPARE(readFile(live), readFile(w->workingCopyPath()));
        QCOMPARE(access(live), before);
        QVERIFY2(decisions() == (QList<int>{403, 200, 403}), apache.errorLog().constData());

        QVERIFY2(uploadBackup(kSiteFile, &transcript), qPrintable(transcript));
        QCOMPARE(readFile(live), kSiteFile);
        QCOMPARE(access(live), before);
        QVERIFY2(decisions() == (QList<int>{403, 200, 200}), apache.errorLog().constData());
        // Apache's pages beside it, and no temporary file.
        QCOMPARE(filesIn(www()), QStringList({".htaccess", "403.shtml", "index.html", "wp-config.php"}));
        QCOMPARE(run->prompts->messages(), QStringList());
    }

    void fileTheUserMayNotWriteStays_data()
    {
        QTest::addColumn<bool>("rootsFile");
        QTest::newRow("root's") << true;
        // As security plugins lock it.
        QTest::newRow("set read-only by its own user") << false;
    }

    // A read-only file in a folder the FTP user may write: no rename
    // replaces it with a new file; the server refuses the put over it, and
    // the user is told so and why.
    void fileTheUserMayNotWriteStays()
    {
        QFETCH(bool, rootsFile);
        QVERIFY(startSite(FtpServer::Kind::PureFtpd));
        const QString live = www() + "/.htaccess";
        if (rootsFile)
            QVERIFY(setOwner(live, 0, 0));
        QVERIFY(setMode(live, 0444));
        const QString before = access(live);
        Window1 *w = Window1::existing();
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        w->UploadBevel1_Action();
        QPointer<Window7> palette = Window7::existing();
        QString transcript;
        QVERIFY(!finished(palette, &transcript));
        QVERIFY(palette && palette->failed());
        QCOMPARE(palette->StaticText1->text(), QString("Failing to upload htaccess, the site's file is unchanged: 127.0.0.1"));
        QVERIFY2(transcript.contains("Uploading directly over www/.htaccess: the site's file is listed as 444, read-only to "
                                     "its owner."),
                 qPrintable(transcript));
        QCOMPARE(readFile(live), kSiteFile);
        QCOMPARE(access(live), before);
        QCOMPARE(filesIn(www()), QStringList{".htaccess"});
        // The server's refusal reaches the user.
        QCOMPARE(run->prompts->messages().size(), 1);
        const QString message = run->prompts->messages().first();
        QVERIFY2(message.startsWith("Failing to upload htaccess, the site's file is unchanged: 127.0.0.1\n\n"
                                    "The server answered: 553 "),
                 qPrintable(message));
    }

    void folderNamesThatLookLikePatterns_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("sibling");
        for (const auto kind : {FtpServer::Kind::PureFtpd, FtpServer::Kind::Vsftpd}) {
            const QString server = FtpServer::kindName(kind);
            QTest::addRow("%s, x[1] beside x1", qPrintable(server)) << kind << "x[1]" << "x1";
            QTest::addRow("%s, a*b beside a!b", qPrintable(server)) << kind << "a*b" << "a!b";
            QTest::addRow("%s, a?c beside abc", qPrintable(server)) << kind << "a?c" << "abc";
            QTest::addRow("%s, spaces", qPrintable(server)) << kind << "my site" << "my";
        }
    }

    // The bits, owner and group come from the bookmark's own folder, never
    // from a folder a server's pattern matched instead.
    void folderNamesThatLookLikePatterns()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QString, folder);
        QFETCH(QString, sibling);
        QVERIFY(startSite(kind));
        for (const QString &name : {folder, sibling}) {
            QVERIFY(server->makeFolder(name));
            QVERIFY(server->putFile(name + "/.htaccess", kSiteFile));
        }
        const QString live = server->root() + "/" + folder + "/.htaccess";
        const QString other = server->root() + "/" + sibling + "/.htaccess";
        QVERIFY(setMode(live, 0644));
        QVERIFY(setMode(other, 0600));
        const QString otherBefore = access(other);
        Window1 *w = Window1::existing();
        chooseSiteBookmark(w, server->port(), server->user(), kSitePassword, folder + "/");
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        QString transcript;
        QVERIFY2(upload(w, &transcript), qPrintable(transcript));
        QCOMPARE(readFile(live), readFile(w->workingCopyPath()));
        QVERIFY(readFile(live).contains("deny from 192.0.2.9"));
        QCOMPARE(QString::number(modeOf(live), 8), QString("644"));
        QCOMPARE(readFile(other), kSiteFile);
        QCOMPARE(access(other), otherBefore);
        QCOMPARE(filesIn(server->root() + "/" + folder), QStringList{".htaccess"});
        QCOMPARE(filesIn(server->root() + "/" + sibling), QStringList{".htaccess"});
    }

    void anyFolderSize_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::newRow("pure-ftpd") << FtpServer::Kind::PureFtpd;
        QTest::newRow("vsftpd") << FtpServer::Kind::Vsftpd;
    }

    // 100,000 names beside the site's file (pure-ftpd cuts its listing at
    // 10,000): every upload goes through, with the file's mode kept.
    void anyFolderSize()
    {
        QFETCH(FtpServer::Kind, kind);
        QVERIFY(startSite(kind));
        const QString live = www() + "/.htaccess";
        QVERIFY(setMode(live, 0640));
        QVERIFY(fillFolder(www(), 100000));
        Window1 *w = Window1::existing();
        QVERIFY(fetch(w));
        for (const QString address : {"192.0.2.9", "192.0.2.10", "192.0.2.11"}) {
            addAddress(w, address);
            QString transcript;
            QVERIFY2(upload(w, &transcript), qPrintable(transcript.right(3000)));
            QVERIFY(readFile(live).contains("deny from " + address.toUtf8()));
            QCOMPARE(QString::number(modeOf(live), 8), QString("640"));
        }
        QCOMPARE(QDir(www()).entryList(QDir::Files | QDir::Hidden).size(), 100001);
        QCOMPARE(run->prompts->messages(), QStringList());
    }

    void cutDirectPutIsTold_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::newRow("Upload Backup htaccess") << true;
        QTest::newRow("Upload File") << false;
    }

    // A folder the FTP user cannot write: the file goes over the site's
    // directly, and the disk fills part way. The palette says the file is
    // cut (an access file: what the web server may do now), and why.
    void cutDirectPutIsTold()
    {
        QFETCH(bool, backup);
        server = nullptr;
        site.server = std::make_unique<FtpServer>();
        site.run = std::make_unique<StartedApp>();
        server = site.server.get();
        run = site.run.get();
        FtpServer::Options options{FtpServer::Kind::PureFtpd};
        options.diskKilobytes = 256;
        QVERIFY(openSite(*server, options));
        const QString name = backup ? ".htaccess" : "page.html";
        const QString target = www() + "/" + name;
        QVERIFY(server->putFile("www/" + name, QByteArray(100000, 'a')));
        QVERIFY(setOwner(www(), 0, 0));
        QByteArray big;
        for (int i = 0; big.size() < 320000; ++i)
            big += QStringLiteral("deny from 10.%1.%2.%3\n").arg(i / 65536).arg(i / 256 % 256).arg(i % 256).toUtf8();
        const bool done = backup ? uploadBackup(big) : uploadFile(name, big);
        QVERIFY(!done);
        Window9 *palette = Window9::existing();
        QVERIFY(palette && palette->failed());
        QCOMPARE(palette->StaticText1->text(),
                 QString("Failing to upload the selected file, the site's file may be incomplete: 127.0.0.1"));
        QVERIFY(readFile(target) != big);
        QCOMPARE(run->prompts->messages().size(), 1);
        // A cut access file may make the web server refuse every visitor.
        const QString told = kCutMessage
            + (backup ? "Until it is put back whole, the web server may answer every visitor with an error (where "
                        "the cut broke a line), "
                        "or let in every address the rules after the cut refused. " : "")
            + kUploadAgain;
        QVERIFY2(run->prompts->messages().first().startsWith(told + "\n\nThe "),
                 qPrintable(run->prompts->messages().first()));
    }

    void restoredFileIsReadable_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("mode");
        QTest::newRow("pure-ftpd, upload umask 077") << FtpServer::Kind::PureFtpd << QStringList{"-U", "177:077"} << 0644;
        QTest::newRow("pure-ftpd, no rename, upload umask 077")
            << FtpServer::Kind::PureFtpd << QStringList{"-G", "-U", "177:077"} << 0644;
        // The anonymous user may not chmod: the file stays as the server
        // made it, and the user is told.
        QTest::newRow("vsftpd") << FtpServer::Kind::Vsftpd << QStringList() << 0600;
    }

    // Delete, then Upload Backup htaccess: the new file is one a web server
    // running as another user can read, or the user hears that it is not.
    void restoredFileIsReadable()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QStringList, extra);
        QFETCH(int, mode);
        QVERIFY(startSite(kind, extra));
        Window1 *w = Window1::existing();
        run->prompts->yesNoAnswers = {true};
        w->_FTPDelete_Action();
        QVERIFY(finished(QPointer<Window8>(Window8::existing())));
        QVERIFY(!QFileInfo::exists(www() + "/.htaccess"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QString transcript;
        QVERIFY2(uploadBackup(kSiteFile, &transcript), qPrintable(transcript));
        QCOMPARE(readFile(www() + "/.htaccess"), kSiteFile);
        QCOMPARE(QString::number(modeOf(www() + "/.htaccess"), 8), QString::number(mode, 8));
        QCOMPARE(filesIn(www()), QStringList{".htaccess"});
        if (mode == 0644) {
            QCOMPARE(run->prompts->messages(), QStringList());
        } else {
            QCOMPARE(run->prompts->messages().size(), 1);
            QVERIFY2(run->prompts->messages().first().startsWith(
                         "The server refused to set the new file's permissions to 644: 550 "),
                     qPrintable(run->prompts->messages().first()));
        }
    }
};

QTEST_MAIN(UploadSiteAccessTest)
#include "test_upload_site_access.moc"
