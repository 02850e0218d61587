// What a write leaves on the server, checked against real servers that
// store every upload as a new file (pure-ftpd -0, ProFTPD HiddenStores),
// give new files 0600 or list made-up names: the web server keeps its read,
// no new group gets write, what changed is told, a check cut short is told,
// and a new page gets a mode the web server can read.
#include "core/pending_writes.h"
#include "main_window/main_window.h"
#include "platform/shell.h"
#include "support/apache_server.h"
#include "support/chmod_proxy.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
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
#include <pwd.h>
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

// The file is the FTP user's (nobody), of the web server's group, `mode`.
bool toWebGroup(const QString &path, int mode)
{
    const passwd *ftpUser = getpwnam("nobody");
    return ftpUser && ::chown(QFile::encodeName(path).constData(), ftpUser->pw_uid, webGroup()) == 0
        && setMode(path, mode);
}

// Nobody but the file's owner and the web server's group may write it.
bool othersCannotWrite(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return !(st.st_mode & S_IWOTH) && (!(st.st_mode & S_IWGRP) || st.st_gid == webGroup());
}

}

class WrittenFileCheckedTest : public UploadSiteTest
{
    Q_OBJECT

private slots:
    void cleanup() { endSite(); }

    void webServerKeepsReading_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("siteMode");  // of group www-data
        QTest::addColumn<bool>("newFile");  // the server stores every upload as a new file
        QTest::addColumn<int>("endMode");
        QTest::addColumn<QStringList>("told");  // what the one message says; none: no message
        const auto pure = FtpServer::Kind::PureFtpd;
        const auto proftpd = FtpServer::Kind::Proftpd;
        // Servers list a group by name or, where they cannot look it up, by
        // number; ProFTPD by the name its own group file gives.
        const QString groupChanged = QStringLiteral("its group is listed as \\S+ \\(it was listed as (%1|%2)\\)")
                                         .arg(groupName(webGroup()))
                                         .arg(webGroup());
        const auto readable = [](int was) {
            return QStringLiteral("FTP cannot set an owner or a group, so its permissions are now 644 \\(listed as "
                                  "%1 before\\): it is readable by every user of the server, so that the web "
                                  "server can still read it\\.")
                .arg(was, 0, 8);
        };
        const QString groupUnknown = QStringLiteral("Its group may then be new, whatever name the listing shows");
        const QString writeTaken = QStringLiteral("The group it had could also write it; that group can no longer "
                                                  "write it, only its owner can\\.");
        QTest::newRow("pure-ftpd -0, new files 0644")
            << pure << QStringList{"-0"} << 0640 << true << 0644 << QStringList{groupChanged, readable(0640)};
        QTest::newRow("pure-ftpd -0, new files 0600")
            << pure << QStringList{"-0", "-U", "177:077"} << 0640 << true << 0644
            << QStringList{groupChanged, readable(0640)};
        QTest::newRow("pure-ftpd -0, new files 0660")
            << pure << QStringList{"-0", "-U", "117:007"} << 0640 << true << 0644
            << QStringList{groupChanged, readable(0640)};
        // Software on the site that writes the file through the web
        // server's group: a new group gets no write.
        QTest::newRow("pure-ftpd -0, site file 0660")
            << pure << QStringList{"-0"} << 0660 << true << 0644 << QStringList{groupChanged, readable(0660), writeTaken};
        QTest::newRow("pure-ftpd -0, site file 0664")
            << pure << QStringList{"-0"} << 0664 << true << 0644 << QStringList{groupChanged, readable(0664), writeTaken};
        // Written in place by a user outside the file's group: the system
        // clears set-group-id, and no new file was stored.
        QTest::newRow("pure-ftpd, site file 2640")
            << pure << QStringList() << 02640 << false << 0644
            << QStringList{"The set-group-id bit is gone from www/\\.htaccess: it is listed as 640 after the upload "
                           "\\(it was listed as 2640\\)\\.",
                           "So its permissions are now 644: it is readable by every user of the server"};
        QTest::newRow("ProFTPD HiddenStores, Umask 022")
            << proftpd << QStringList{"HiddenStores on", "Umask 022 022"} << 0640 << true << 0644
            << QStringList{groupChanged, readable(0640)};
        QTest::newRow("ProFTPD HiddenStores, Umask 077")
            << proftpd << QStringList{"HiddenStores on", "Umask 077 077"} << 0640 << true << 0644
            << QStringList{groupChanged, readable(0640)};
        // Every file listed under the login's own names, which look real.
        const QStringList madeUp{"DirFakeUser on ~", "DirFakeGroup on ~"};
        QTest::newRow("ProFTPD made-up names") << proftpd << madeUp << 0640 << false << 0640 << QStringList();
        QTest::newRow("ProFTPD made-up names, HiddenStores, Umask 022")
            << proftpd << madeUp + QStringList{"HiddenStores on", "Umask 022 022"} << 0640 << true << 0644
            << QStringList{groupUnknown, readable(0640)};
        QTest::newRow("ProFTPD made-up names, HiddenStores, Umask 077")
            << proftpd << madeUp + QStringList{"HiddenStores on", "Umask 077 077"} << 0640 << true << 0644
            << QStringList{groupUnknown, readable(0640)};
        // Every group listed as "ftp".
        QTest::newRow("ProFTPD hidden groups, HiddenStores, Umask 022")
            << proftpd << QStringList{"HiddenStores on", "DirFakeGroup on", "Umask 022 022"} << 0640 << true << 0644
            << QStringList{groupUnknown, readable(0640)};
    }

    // The site's file is of the web server's group, which Apache reads it
    // through, and which site software may write it through. Whether the
    // server overwrites in place or stores a new file of its own group, and
    // whatever names its listing shows, Apache goes on deciding by the rules
    // after each of two uploads, and nobody but the owner and the web
    // server's group may write the file. Where a new file was stored, the
    // read the old group had goes to everyone else and the user is told
    // what the file is now; the next upload keeps it so.
    void webServerKeepsReading()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QStringList, extra);
        QFETCH(int, siteMode);
        QFETCH(bool, newFile);
        QFETCH(int, endMode);
        QFETCH(QStringList, told);
        QVERIFY(startSite(kind, extra));
        const QString live = www() + "/.htaccess";
        QVERIFY(toWebGroup(live, siteMode));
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
        QVERIFY2(othersCannotWrite(live), qPrintable(transcript));
        const gid_t now = groupOf(live);
        QVERIFY2((now != webGroup()) == newFile, qPrintable(groupName(now)));
        QCOMPARE(QString::number(modeOf(live), 8), QString::number(endMode, 8));
        const QStringList messages = run->prompts->messages();
        QCOMPARE(messages.size(), told.isEmpty() ? 0 : 1);
        for (const QString &pattern : told)
            QVERIFY2(messages.first().contains(QRegularExpression(pattern)), qPrintable(messages.first()));
        // A file written in place is no new file, and its owner and group
        // are the same.
        if (!newFile && !messages.isEmpty())
            QVERIFY2(!messages.first().contains("The server stored") && !messages.first().contains("owner and group back"),
                     qPrintable(messages.first()));

        // The next upload compares with what the file is now, which Apache reads.
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.10");
        QVERIFY2(upload(w, &transcript), qPrintable(transcript));
        QCOMPARE(readFile(live), readFile(w->workingCopyPath()));
        QCOMPARE(QString::number(modeOf(live), 8), QString::number(endMode, 8));
        QCOMPARE(groupOf(live), now);
        QVERIFY2(othersCannotWrite(live), qPrintable(transcript));
        QVERIFY2(decisions() == (QList<int>{403, 200, 403, 403}), apache.errorLog().right(300).constData());
        QCOMPARE(run->prompts->messages().size(), messages.size());
    }

    void madeUpModes_data()
    {
        QTest::addColumn<int>("siteMode");
        QTest::addColumn<bool>("uploaded");
        // A security plugin's lock: the server refuses a put over it.
        QTest::newRow("0444") << 0444 << false;
        QTest::newRow("0604") << 0604 << true;
    }

    // ProFTPD DirFakeMode lists every file as 0644, whatever its mode. The
    // site's file, the FTP user's own, keeps its real mode: the upload goes
    // as a plain put does, refused over a read-only file, written in place
    // over a writable one, and the user is told that what it left cannot be
    // seen.
    void madeUpModes()
    {
        QFETCH(int, siteMode);
        QFETCH(bool, uploaded);
        QVERIFY(startSite(FtpServer::Kind::Proftpd, {"DirFakeMode 0644", "Umask 077 077"}));
        const QString live = www() + "/.htaccess";
        QVERIFY(setMode(live, siteMode));
        ApacheServer apache;
        QVERIFY2(apache.start(www(), "www-data"), "apache2 did not start");
        Window1 *w = Window1::existing();
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        w->UploadBevel1_Action();
        QPointer<Window7> palette = Window7::existing();
        QString transcript;
        QCOMPARE(finished(palette, &transcript), uploaded);
        QCOMPARE(QString::number(modeOf(live), 8), QString::number(siteMode, 8));
        QVERIFY2(transcript.contains("Uploading directly over www/.htaccess: the temporary file is listed as 644 "
                                     "after its permissions were set to 600"),
                 qPrintable(transcript));
        QVERIFY(!filesIn(www()).join(' ').contains(".htupload-"));
        const QStringList messages = run->prompts->messages();
        QCOMPARE(messages.size(), 1);
        if (!uploaded) {
            QCOMPARE(palette->StaticText1->text(),
                     QString("Failing to upload htaccess, the site's file is unchanged: 127.0.0.1"));
            QCOMPARE(readFile(live), kSiteFile);
            QCOMPARE(apache.status("192.0.2.9", "/index.html"), 200);
            return;
        }
        QCOMPARE(readFile(live), readFile(w->workingCopyPath()));
        QCOMPARE(apache.status("192.0.2.9", "/index.html"), 403);
        QCOMPARE(apache.status("10.9.9.9", "/index.html"), 200);
        QVERIFY2(messages.first().startsWith("www/.htaccess was written directly, since this server's listing does not "
                                             "show permissions as they are (a file given 600 was listed as 644), so it "
                                             "cannot show what the upload left."),
                 qPrintable(messages.first()));
    }

    void chmodAnsweredNotDone_data()
    {
        QTest::addColumn<bool>("webGroup");  // the site's file is 0640 of www-data; else 0644 of the FTP user's group
        QTest::newRow("a file the rename route would take") << false;
        QTest::newRow("a file that goes by a direct put") << true;
    }

    // Behind a proxy that answers SITE CHMOD with 200 and changes nothing,
    // a server that stores every upload as a new 0600 file: no mode is
    // believed until a listing shows it. The rename never puts a 0600 file
    // in place of the site's; the direct put's repair is seen not done,
    // and the message says the web server may refuse every visitor, never
    // that the file is now 644. The record stays, told at the next start.
    void chmodAnsweredNotDone()
    {
        QFETCH(bool, webGroup);
        QVERIFY(startSite(FtpServer::Kind::PureFtpd, {"-0", "-U", "177:077"}));
        const QString live = www() + "/.htaccess";
        QVERIFY(webGroup ? toWebGroup(live, 0640) : setMode(live, 0644));
        ChmodProxy proxy;
        QVERIFY(proxy.start(server->port()));
        Window1 *w = Window1::existing();
        chooseSiteBookmark(w, proxy.port(), server->user(), kSitePassword);
        ApacheServer apache;
        QVERIFY2(apache.start(www(), "www-data"), "apache2 did not start");
        QCOMPARE(apache.status("10.9.9.9", "/index.html"), 200);

        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        QString transcript;
        QVERIFY2(upload(w, &transcript), qPrintable(transcript));
        QCOMPARE(readFile(live), readFile(w->workingCopyPath()));
        QCOMPARE(QString::number(modeOf(live), 8), QString("600"));
        if (!webGroup)
            QVERIFY2(transcript.contains("Uploading directly over www/.htaccess: the temporary file is listed as 600 "
                                         "after its permissions were set to 644, so the server did not set them."),
                     qPrintable(transcript));
        QVERIFY(!filesIn(www()).join(' ').contains(".htupload-"));
        QVERIFY(apache.status("10.9.9.9", "/index.html") != 200);
        const QStringList messages = run->prompts->messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains(" to 644, but the file is listed as 600 after it: the server did not set "
                                           "them, so the web server may refuse every visitor."),
                 qPrintable(messages.first()));
        QVERIFY2(!messages.first().contains("now 644"), qPrintable(messages.first()));
        const QList<pending_writes::Record> records = pending_writes::read(run->home.dataFolder());
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().ending, pending_writes::Record::Ending::Unchecked);
        QCOMPARE(records.first().before.mode, webGroup ? 0640 : 0644);
    }

    // Upload File over the site's 403 page, 0640 of the web server's group,
    // on a server that stores a new file and lists every group as "ftp":
    // the page is still served, not refused.
    void errorPageKeepsServing()
    {
        QVERIFY(startSite(FtpServer::Kind::Proftpd, {"HiddenStores on", "DirFakeGroup on", "Umask 022 022"}));
        ApacheServer apache;
        QVERIFY2(apache.start(www(), "www-data"), "apache2 did not start");
        const QString served = www() + "/403.shtml";
        QVERIFY(toWebGroup(served, 0640));
        QCOMPARE(apache.status("10.9.9.9", "/403.shtml"), 200);

        const QString page = run->home.path() + "/403.shtml";
        QVERIFY(writeFile(page, "<html><body>Refused.</body></html>\n"));
        run->prompts->fileAnswers = {page};
        Window1::existing()->_FTPUpload2_Action();
        QString transcript;
        QVERIFY2(finished(QPointer<Window9>(Window9::existing()), &transcript), qPrintable(transcript));
        QCOMPARE(readFile(served), readFile(page));
        QVERIFY2(apache.status("10.9.9.9", "/403.shtml") == 200, apache.errorLog().right(300).constData());
        QVERIFY2(othersCannotWrite(served), qPrintable(transcript));
        QCOMPARE(run->prompts->messages().size(), 1);
        QVERIFY2(run->prompts->messages().first().contains("so its permissions are now 644 (listed as 640 before): it "
                                                           "is readable by every user of the server"),
                 qPrintable(run->prompts->messages().first()));
    }

    // pure-ftpd -0, the site's file 0640 of the web server's group: the
    // upload goes over it directly, and the ftp client is killed while the
    // written file is listed. The upload is written but not checked, and
    // the user is told so and that the client gave up; nothing more is
    // typed into the shell that ran the client. The record of the put
    // stays, so that the next start tells it too.
    void clientKilledWhileWrittenFileListed()
    {
        QVERIFY(startSite(FtpServer::Kind::PureFtpd, {"-0"}));
        const QString live = www() + "/.htaccess";
        QVERIFY(toWebGroup(live, 0640));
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
        // Its record stays, told at every start, until a check sees the file readable.
        const QList<pending_writes::Record> records = pending_writes::read(run->home.dataFolder());
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().ending, pending_writes::Record::Ending::Unchecked);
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
