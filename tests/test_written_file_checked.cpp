// What a write leaves on the server, checked against real servers that
// store every upload as a new file (pure-ftpd -0, ProFTPD HiddenStores) or
// give new files 0600: a mode they change is set back, an owner or group
// they change is told without taking a read away from the web server, a
// check cut short is told, and a new page gets a mode the web server can
// read.
#include "core/pending_writes.h"
#include "main_window/main_window.h"
#include "platform/shell.h"
#include "support/apache_server.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "support/upload_fixture.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <csignal>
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
        QTest::newRow("pure-ftpd -0, new files 0644") << FtpServer::Kind::PureFtpd << QStringList{"-0"};
        QTest::newRow("pure-ftpd -0, new files 0600")
            << FtpServer::Kind::PureFtpd << QStringList{"-0", "-U", "177:077"};
        QTest::newRow("pure-ftpd -0, new files 0660")
            << FtpServer::Kind::PureFtpd << QStringList{"-0", "-U", "117:007"};
        QTest::newRow("ProFTPD HiddenStores, Umask 022")
            << FtpServer::Kind::Proftpd << QStringList{"HiddenStores on", "Umask 022 022"};
        QTest::newRow("ProFTPD HiddenStores, Umask 077")
            << FtpServer::Kind::Proftpd << QStringList{"HiddenStores on", "Umask 077 077"};
    }

    // The site's file is 0640 of the web server's group, which Apache reads
    // it through. The server makes a new file of the FTP user's group for
    // the put: the read the old group had goes to everyone else (0644, no
    // write bit added), so Apache goes on deciding by the rules, and the
    // user is told what the file is now and why. The next upload keeps it so.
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
        ApacheServer apache;
        QVERIFY2(apache.start(www(), "www-data"), "apache2 did not start");
        const auto decisions = [&] {
            return QList<int>{apache.status("10.1.2.3", "/index.html"), apache.status("10.9.9.9", "/index.html"),
                              apache.status("192.0.2.9", "/index.html"), apache.status("192.0.2.10", "/index.html")};
        };
        QCOMPARE(decisions(), (QList<int>{403, 200, 200, 200}));

        Window1 *w = Window1::existing();
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        QString transcript;
        QVERIFY2(upload(w, &transcript), qPrintable(transcript));
        QCOMPARE(readFile(live), readFile(w->workingCopyPath()));
        QVERIFY2(decisions() == (QList<int>{403, 200, 403, 200}), apache.errorLog().right(300).constData());
        const gid_t now = groupOf(live);
        QVERIFY2(now != webGroup(), "the server kept the group: this set-up shows nothing");
        QCOMPARE(QString::number(modeOf(live), 8), QString("644"));
        const QStringList messages = run->prompts->messages();
        QCOMPARE(messages.size(), 1);
        // Servers list a group by name or, where they cannot look it up, by
        // number; ProFTPD by the name its own group file gives.
        const QRegularExpression changed(QStringLiteral("its group is now \\S+ \\(it was (%1|%2)\\)")
                                             .arg(groupName(webGroup()))
                                             .arg(webGroup()));
        QVERIFY2(messages.first().contains(changed), qPrintable(messages.first()));
        QVERIFY2(messages.first().contains("FTP cannot set an owner or a group, so its permissions are now 644 (they "
                                           "were 640): it is readable by every user of the server, so that the web "
                                           "server can still read it."),
                 qPrintable(messages.first()));

        // The next upload compares with what the file is now, which Apache reads.
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.10");
        QVERIFY2(upload(w, &transcript), qPrintable(transcript));
        QCOMPARE(readFile(live), readFile(w->workingCopyPath()));
        QCOMPARE(QString::number(modeOf(live), 8), QString("644"));
        QCOMPARE(groupOf(live), now);
        QVERIFY2(decisions() == (QList<int>{403, 200, 403, 403}), apache.errorLog().right(300).constData());
        QCOMPARE(run->prompts->messages().size(), 1);
    }

    // pure-ftpd -0, the site's file 0640 of the web server's group: the
    // upload goes over it directly, and the ftp client is killed while the
    // written file is listed. The upload is written but not checked, and
    // the user is told so and that the client gave up; nothing more is
    // typed into the shell that ran the client.
    void clientKilledWhileWrittenFileListed()
    {
        QVERIFY(startSite(FtpServer::Kind::PureFtpd, {"-0"}));
        const QString live = www() + "/.htaccess";
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(live).constData(), &st) == 0);
        QVERIFY(::chown(QFile::encodeName(live).constData(), st.st_uid, webGroup()) == 0);
        QVERIFY(setMode(live, 0640));
        Window1 *w = Window1::existing();
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        QStringList statuses;
        run->prompts->onMessage = [&statuses](const QString &) {
            statuses << (Window7::existing() ? Window7::existing()->StaticText1->text() : QString());
        };

        w->UploadBevel1_Action();
        QPointer<Window7> palette = Window7::existing();
        QVERIFY(palette);
        // Ticks by hand: the listing's answer waits until the client is gone.
        palette->Timer1->stop();
        QString transcript;
        QObject::connect(palette->OutputField1, &QPlainTextEdit::textChanged, palette,
                         [&transcript, p = palette.data()] { transcript = p->OutputField1->toPlainText(); });
        const auto tick = [&] {
            if (palette)
                palette->Timer1_Action();
            return !palette || palette->conversationOver() || palette->stage() == TransferPalette::Stage::Recheck;
        };
        QVERIFY(QTest::qWaitFor(tick, kSiteWaitMs));
        QVERIFY(palette && palette->stage() == TransferPalette::Stage::Recheck);
        QVERIFY2(transcript.contains("Uploading directly over www/.htaccess"), qPrintable(transcript));
        const QList<int> clients = processIds(QStringLiteral("127.0.0.1:%1").arg(server->port()));
        QCOMPARE(clients.size(), 1);
        QVERIFY(::kill(clients.first(), SIGKILL) == 0);
        // The shell has it back before the next tick reads anything.
        QTRY_VERIFY_WITH_TIMEOUT(!palette->mShell->jobRunning(), kSiteWaitMs);
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (palette && !palette->conversationOver())
                    palette->Timer1_Action();
                return !palette || palette->conversationOver();
            },
            kSiteWaitMs));
        QVERIFY(!palette || !palette->failed());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QCOMPARE(readFile(live), readFile(w->workingCopyPath()));
        QCOMPARE(run->prompts->messages().size(), 1);
        const QString message = run->prompts->messages().first();
        QVERIFY2(message.startsWith("www/.htaccess was written, but what the server left (its permissions, owner and "
                                    "group) was not checked. The ftp client ended unexpectedly: it was killed by "
                                    "signal 9 (Killed)."),
                 qPrintable(message));
        QCOMPARE(statuses, QStringList{"Uploaded, but what the server left was not checked: 127.0.0.1"});
        QVERIFY(pending_writes::read(run->home.dataFolder()).isEmpty());
        QVERIFY2(!transcript.contains("quit"), qPrintable(transcript.right(300)));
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
