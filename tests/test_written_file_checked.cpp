// What a write leaves on the server, checked against real servers that
// store every upload as a new file (pure-ftpd -0, ProFTPD HiddenStores) or
// give new files 0600: a mode they change is set back, an owner or group
// they change is told, and a new page gets a mode the web server can read.
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "support/upload_fixture.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QPointer>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

Q_DECLARE_METATYPE(FtpServer::Kind)

namespace {

gid_t groupOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_gid : gid_t(-1);
}

QString groupName(gid_t gid)
{
    const group *g = getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

}

class WrittenFileCheckedTest : public UploadSiteTest
{
    Q_OBJECT

private slots:
    void cleanup() { endSite(); }

    void newFileForEveryUpload_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("pure-ftpd -0, new files 0600")
            << FtpServer::Kind::PureFtpd << QStringList{"-0", "-U", "177:077"};
        QTest::newRow("pure-ftpd -0, new files 0644") << FtpServer::Kind::PureFtpd << QStringList{"-0"};
        QTest::newRow("ProFTPD HiddenStores, Umask 077")
            << FtpServer::Kind::Proftpd << QStringList{"HiddenStores on", "Umask 077 077"};
    }

    // The site's file is 0640 of the web server's group. The server makes
    // a new file of the FTP user's group for the put: its mode is set back,
    // and the user is told that its group changed, from what to what.
    void newFileForEveryUpload()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QStringList, extra);
        QVERIFY(startSite(kind, extra));
        const QString live = www() + "/.htaccess";
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(live).constData(), &st) == 0);
        QVERIFY(::chown(QFile::encodeName(live).constData(), st.st_uid, webGroup()) == 0);
        QVERIFY(setMode(live, 0640));

        Window1 *w = Window1::existing();
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        QString transcript;
        QVERIFY2(upload(w, &transcript), qPrintable(transcript));
        QCOMPARE(readFile(live), readFile(w->workingCopyPath()));
        const gid_t now = groupOf(live);
        QVERIFY2(now != webGroup(), "the server kept the group: this set-up shows nothing");
        QCOMPARE(QString::number(modeOf(live), 8), QString("640"));
        const QStringList messages = run->prompts->messages();
        QCOMPARE(messages.size(), 1);
        // Servers list a group by name or, where they cannot look it up, by
        // number; ProFTPD by the name its own group file gives.
        const QRegularExpression changed(QStringLiteral("its group is now \\S+ \\(it was (%1|%2)\\)")
                                             .arg(groupName(webGroup()))
                                             .arg(webGroup()));
        QVERIFY2(messages.first().contains(changed), qPrintable(messages.first()));
        QVERIFY2(messages.first().contains("the web server may no longer be able to read the file"),
                 qPrintable(messages.first()));

        // The next upload compares with 0640, not with what the server made.
        QVERIFY(::chown(QFile::encodeName(live).constData(), st.st_uid, webGroup()) == 0);
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.10");
        QVERIFY2(upload(w, &transcript), qPrintable(transcript));
        QCOMPARE(QString::number(modeOf(live), 8), QString("640"));
    }

    void newPageReadable_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("pure-ftpd -U 177:077") << FtpServer::Kind::PureFtpd << QStringList{"-U", "177:077"};
        QTest::newRow("vsftpd, default local_umask") << FtpServer::Kind::VsftpdLocalUser << QStringList();
        QTest::newRow("ProFTPD Umask 077") << FtpServer::Kind::Proftpd << QStringList{"Umask 077 077"};
    }

    // Upload File of an error page the site does not have yet: the web
    // server must be able to serve it, whatever the server's umask.
    void newPageReadable()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QStringList, extra);
        QVERIFY(startSite(kind, extra));
        const QString page = run->home.path() + "/404.shtml";
        QVERIFY(writeFile(page, "<html><body>Not here.</body></html>\n"));
        run->prompts->fileAnswers = {page};
        Window1::existing()->_FTPUpload2_Action();
        QString transcript;
        QVERIFY2(finished(QPointer<Window9>(Window9::existing()), &transcript), qPrintable(transcript));
        QCOMPARE(readFile(www() + "/404.shtml"), readFile(page));
        QCOMPARE(QString::number(modeOf(www() + "/404.shtml"), 8), QString("644"));
        QCOMPARE(run->prompts->messages(), QStringList());
    }
};

QTEST_MAIN(WrittenFileCheckedTest)
#include "test_written_file_checked.moc"
