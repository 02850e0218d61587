// The upload's conversation on its own: the lines it sends for the replies
// a server gives, without a client or a palette.
#include "transfer/transfer_conversation.h"

#include <QtTest>

using namespace tarnwick;

namespace {

struct Recorder : TransferConversation::Client
{
    QStringList sent;
    QStringList notes;
    void sendLine(const QString &line) override { sent << line; }
    void transferring(bool) override {}
    void note(const QString &text) override { notes << text; }
    void loggedIn() override {}
    void sendCommand() override { sent << QStringLiteral("<command>"); }
};

const QString kLive = QStringLiteral("-rw-r-----    1 65534      33                  5 Dec 13 02:10 ");

// Feeds the lines in order; the outcome of the last one.
TransferConversation::Outcome feed(TransferConversation &c, const QStringList &lines)
{
    TransferConversation::Outcome outcome = TransferConversation::Outcome::Going;
    for (const QString &line : lines)
        outcome = c.read(line);
    return outcome;
}

const QStringList kLoggedIn{"230 OK. Current directory is /", "ftp> 200 TYPE is now 8-bit binary"};
// The answers to "quote SIZE NAME" as pure-ftpd gives them.
const QString kExists = QStringLiteral("ftp> 213 5");
const QString kMissing = QStringLiteral("ftp> 550 Can't check for file existence");
const QStringList kPutDone{"ftp> 150 Accepted data connection", "226 File successfully transferred",
                           "5 bytes sent in 00:00 (1 KiB/s)"};

QStringList listing(const QStringList &entries, const QString &end = QStringLiteral("226 3 matches total"))
{
    return QStringList{"ftp> 150 Accepted data connection"} + entries + QStringList{end};
}

}

class TransferConversationTest : public QObject
{
    Q_OBJECT
private slots:
    // A folder whose name is a pattern is entered with "cd"; the listing
    // names no path, and every later line a plain name.
    void worksInTheFolderByPlainNames()
    {
        Recorder client;
        TransferConversation c(client);
        c.begin(TransferConversation::Upload{"/l/htaccess.txt", "x[1]/.htaccess", 5});
        const QString temporary = c.temporaryName();
        QVERIFY(!temporary.contains('/'));
        QCOMPARE(feed(c, kLoggedIn), TransferConversation::Outcome::Going);
        QCOMPARE(feed(c, {"ftp> 250 OK. Current directory is /x[1]"}), TransferConversation::Outcome::Going);
        feed(c, {kExists});
        feed(c, listing({kLive + ".htaccess"}));
        feed(c, kPutDone);
        feed(c, {"ftp> 200 Permissions changed"});
        feed(c, listing({kLive + temporary}, "226 1 matches total"));
        QCOMPARE(feed(c, {"ftp> 350 Ready", "250 File renamed"}), TransferConversation::Outcome::Succeeded);
        QCOMPARE(client.sent, QStringList({"binary", "cd x\\[1\\]\\/", ftp::sizeLine(".htaccess"), "ls \\-la", ftp::putLine("/l/htaccess.txt", temporary),
                                           ftp::chmodLine(0640, temporary), ftp::listLine(temporary, true),
                                           ftp::renameLine(temporary, ".htaccess")}));
    }

    // A folder that cannot be entered fails with the server's reason, as
    // the folder's failure, not the file's.
    void folderRefused()
    {
        Recorder client;
        TransferConversation c(client);
        c.begin(TransferConversation::Upload{"/l", "gone/.htaccess", 5});
        feed(c, kLoggedIn);
        const QString refusal = "550 Can't change directory to gone/: No such file or directory";
        QCOMPARE(feed(c, {"ftp> " + refusal}), TransferConversation::Outcome::Failed);
        QCOMPARE(c.failure(), TransferConversation::Failure::Folder);
        QCOMPARE(c.reason(), refusal);
        QCOMPARE(c.folder(), QString("gone/"));
        QCOMPARE(client.sent.size(), 2);
    }

    void newFileMode_data()
    {
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("temporaryName");
        QTest::newRow("missing, complete listing") << kMissing << QStringList{kLive + "index.html"}
                                                   << "226 1 matches total" << true;
        // The listing's cut says nothing of the name the server said is
        // missing.
        QTest::newRow("missing, listing cut short") << kMissing << QStringList{kLive + "index.html"}
                                                    << "226 Output truncated to 10000 matches" << true;
        QTest::newRow("missing, listing refused") << kMissing << QStringList() << "550 Permission denied" << true;
        // Nothing says whether it exists: written over directly, its mode
        // left alone, and the user told.
        QTest::newRow("size not understood, complete listing")
            << "ftp> 500 SIZE not understood" << QStringList{kLive + "index.html"} << "226 1 matches total" << false;
        QTest::newRow("size refused, complete listing")
            << "ftp> 550 .htaccess: Permission denied" << QStringList{kLive + "index.html"} << "226 1 matches total"
            << false;
        QTest::newRow("size refused in ASCII mode") << "ftp> 550 SIZE not allowed in ASCII mode"
                                              << QStringList{kLive + "index.html"} << "226 1 matches total" << false;
    }

    // Only a target the server says is missing is a new file: it gets the
    // mode asked for, before the rename.
    void newFileMode()
    {
        QFETCH(QString, probe);
        QFETCH(QStringList, listed);
        QFETCH(QString, end);
        QFETCH(bool, temporaryName);
        Recorder client;
        TransferConversation c(client);
        TransferConversation::Upload upload{"/l", ".htaccess", 5};
        upload.newFileMode = 0644;
        c.begin(upload);
        const QString temporary = c.temporaryName();
        feed(c, kLoggedIn);
        QCOMPARE(client.sent.last(), QString(ftp::sizeLine(".htaccess")));
        feed(c, {probe});
        if (end.startsWith("550"))
            feed(c, {"ftp> " + end, "ftp> " + end});  // with and without options
        else
            feed(c, listing(listed, end));
        QCOMPARE(client.sent.last(), ftp::putLine("/l", temporaryName ? temporary : ".htaccess"));
        const TransferConversation::Outcome put = feed(c, kPutDone);
        if (!temporaryName) {
            QCOMPARE(put, TransferConversation::Outcome::Succeeded);
            QCOMPARE(client.sent.size(), 4);
            QCOMPARE(c.caveat(), QString("The server did not say whether the file existed before the upload, so if it "
                                         "is new, its permissions were not set to 644."));
            return;
        }
        QCOMPARE(client.sent.last(), ftp::chmodLine(0644, temporary));
        feed(c, {"ftp> 200 Permissions changed"});
        QCOMPARE(client.sent.last(), ftp::renameLine(temporary, ".htaccess"));
        QCOMPARE(feed(c, {"ftp> 350 Ready", "250 File renamed"}), TransferConversation::Outcome::Succeeded);
        QVERIFY(c.caveat().isEmpty());
    }

    void renameOnlyWhereNothingChanges_data()
    {
        QTest::addColumn<QString>("live");
        QTest::addColumn<QString>("reason");
        QTest::newRow("second name") << "-rw-r-----    2 65534      33                  5 Dec 13 02:10 "
                                     << "the site's file has 2 names (hard links), which a rename would part.";
        for (const char *mark : {"+", "@", "."})
            QTest::addRow("marked %s", mark)
                << QStringLiteral("-rw-r-----%1   1 65534      33                  5 Dec 13 02:10 ").arg(mark)
                << QStringLiteral("the listing marks the site's file with \"%1\" (an ACL or attributes), which a "
                                  "rename would lose.")
                       .arg(mark);
        QTest::newRow("read-only to its owner") << "-r--r--r--    1 65534      33                  5 Dec 13 02:10 "
                                                << "the site's file is read-only to its owner.";
        const QString hidden = "the listing does not show the site's file's real owner and group.";
        QTest::newRow("hide_ids") << "-rw-r-----    1 ftp      ftp                 5 Dec 13 02:10 " << hidden;
        QTest::newRow("DirFakeUser alone") << "-rw-r-----    1 ftp      www-data            5 Dec 13 02:10 " << hidden;
        QTest::newRow("DirFakeGroup alone") << "-rw-r-----    1 site     ftp                 5 Dec 13 02:10 " << hidden;
        QTest::newRow("no group") << "-rw-r-----    1 site               5 Dec 13 02:10 " << hidden;
        QTest::newRow("a folder") << "drw-r-----    2 site     www-data         4096 Dec 13 02:10 "
                                  << "the folder's listing does not show its permissions.";
    }

    // What the listing shows of the site's file decides the rename before
    // anything is written: otherwise the file goes over it directly.
    void renameOnlyWhereNothingChanges()
    {
        QFETCH(QString, live);
        QFETCH(QString, reason);
        Recorder client;
        TransferConversation c(client);
        c.begin(TransferConversation::Upload{"/l", ".htaccess", 5});
        feed(c, kLoggedIn);
        feed(c, {kExists});
        feed(c, listing({live + ".htaccess"}));
        QCOMPARE(client.sent.last(), ftp::putLine("/l", ".htaccess"));
        QCOMPARE(client.notes, QStringList{"Uploading directly over .htaccess: " + reason});
        QCOMPARE(feed(c, kPutDone), TransferConversation::Outcome::Succeeded);
    }

    // The temporary file, renamed, must carry no mark the site's file lacks.
    void temporaryFileWithAMarkIsNotRenamed()
    {
        Recorder client;
        TransferConversation c(client);
        c.begin(TransferConversation::Upload{"/l", ".htaccess", 5});
        const QString temporary = c.temporaryName();
        feed(c, kLoggedIn);
        feed(c, {kExists});
        feed(c, listing({kLive + ".htaccess"}));
        feed(c, kPutDone);
        feed(c, {"ftp> 200 Permissions changed"});
        feed(c, listing({"-rw-r-----+   1 65534      33                  5 Dec 13 02:10 " + temporary}));
        QCOMPARE(client.sent.last(), ftp::deleteLine(temporary));
        feed(c, {"ftp> 250 Deleted"});
        QCOMPARE(client.sent.last(), ftp::putLine("/l", ".htaccess"));
    }

    void oldLeftoversOnly_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QStringList>("deleted");
        const QString a = ".htupload-0000000a.tmp", b = ".htupload-0000000b.tmp";
        // Written 70 and 71 minutes before the site's file: a's upload may
        // still be waiting for a stalled put, b's has ended.
        QTest::newRow("server's time") << ".htaccess\tSun, 13 Dec 2026 10:10:00 +0000" << QStringList{b};
        QTest::newRow("no server time") << "550 Could not get file modification time." << QStringList();
    }

    // After the upload, earlier temporary files go only when nothing can be
    // writing them any more, by the server's own clock.
    void oldLeftoversOnly()
    {
        QFETCH(QString, now);
        QFETCH(QStringList, deleted);
        Recorder client;
        TransferConversation c(client);
        c.begin(TransferConversation::Upload{"/l", ".htaccess", 5});
        const QString temporary = c.temporaryName();
        feed(c, kLoggedIn);
        feed(c, {kExists});
        feed(c, listing({kLive + ".htaccess", kLive + ".htupload-0000000a.tmp", kLive + ".htupload-0000000b.tmp"}));
        feed(c, kPutDone);
        feed(c, {"ftp> 200 Permissions changed"});
        feed(c, listing({kLive + temporary}, "226 1 matches total"));
        QCOMPARE(feed(c, {"ftp> 350 Ready", "250 File renamed"}), TransferConversation::Outcome::Going);
        QCOMPARE(client.sent.last(), ftp::modtimeLine(".htaccess"));
        TransferConversation::Outcome outcome = feed(c, {"ftp> " + now});
        if (deleted.isEmpty()) {
            QCOMPARE(outcome, TransferConversation::Outcome::Succeeded);
            return;
        }
        QCOMPARE(client.sent.last(), ftp::modtimeLine(".htupload-0000000a.tmp"));
        feed(c, {"ftp> .htupload-0000000a.tmp\tSun, 13 Dec 2026 09:00:00 +0000"});
        QCOMPARE(client.sent.last(), ftp::modtimeLine(".htupload-0000000b.tmp"));
        feed(c, {"ftp> .htupload-0000000b.tmp\tSun, 13 Dec 2026 08:59:00 +0000"});
        QCOMPARE(client.sent.last(), ftp::deleteLine(deleted.first()));
        QCOMPARE(feed(c, {"ftp> 250 Deleted"}), TransferConversation::Outcome::Succeeded);
        QCOMPARE(client.sent.filter("delete").size(), 1);
    }

    // A new file whose mode the server will not set is still uploaded, and
    // the caveat says so; where no rename works, the direct put's new file
    // gets the mode.
    void newFileModeRefusedOrAfterADirectPut()
    {
        Recorder client;
        TransferConversation c(client);
        TransferConversation::Upload upload{"/l", ".htaccess", 5};
        upload.newFileMode = 0644;
        c.begin(upload);
        const QString temporary = c.temporaryName();
        feed(c, kLoggedIn);
        feed(c, {kMissing});
        feed(c, listing({}, "226 0 matches total"));
        feed(c, kPutDone);
        feed(c, {"ftp> 550 Permission denied."});
        QCOMPARE(feed(c, {"ftp> 350 Ready", "250 Rename successful."}), TransferConversation::Outcome::Succeeded);
        QCOMPARE(c.caveat(), QString("The server refused to set the new file's permissions to 644: 550 Permission denied."));

        c.begin(upload);
        const QString second = c.temporaryName();
        client.sent.clear();
        feed(c, kLoggedIn);
        feed(c, {kMissing});
        feed(c, listing({}, "226 0 matches total"));
        feed(c, kPutDone);
        feed(c, {"ftp> 200 Permissions changed"});
        feed(c, {"ftp> 502 RNFR not allowed"});
        feed(c, {"ftp> 250 Deleted"});
        feed(c, kPutDone);
        QCOMPARE(client.sent.last(), ftp::chmodLine(0644, ".htaccess"));
        QCOMPARE(feed(c, {"ftp> 200 Permissions changed"}), TransferConversation::Outcome::Succeeded);
        QVERIFY(c.caveat().isEmpty());
        QCOMPARE(client.sent.mid(6, 2), QStringList({ftp::deleteLine(second), ftp::putLine("/l", ".htaccess")}));
        QVERIFY(temporary != second);
    }

    // The SIZE before the comparison's get also says whether the file is
    // there: a get that brings nothing asks no second time.
    void oneSizeBeforeTheComparison_data()
    {
        QTest::addColumn<QString>("size");
        QTest::newRow("there, not sent") << kExists;
        QTest::newRow("gone") << kMissing;
    }

    void oneSizeBeforeTheComparison()
    {
        QFETCH(QString, size);
        QTemporaryDir dir;
        Recorder client;
        TransferConversation c(client);
        TransferConversation::Upload upload{"/l", ".htaccess", 5};
        upload.expected = QByteArray("deny");
        upload.checkCopy = dir.filePath("htaccess-site.txt");
        c.begin(upload);
        feed(c, kLoggedIn);
        QCOMPARE(client.sent.last(), ftp::sizeLine(".htaccess"));
        feed(c, {size});
        QCOMPARE(client.sent.last(), ftp::getLine(".htaccess", upload.checkCopy));
        feed(c, {"ftp> 550 Failed to open file."});
        QCOMPARE(client.sent.last(), ftp::listLine(QString(), true));
        QCOMPARE(client.sent.count(ftp::sizeLine(".htaccess")), 1);
        QCOMPARE(feed(c, {"ftp> 150 Here comes the directory listing."}), TransferConversation::Outcome::Failed);
        QCOMPARE(c.failure(), TransferConversation::Failure::SiteChanged);
    }

    // A failure leaves the temporary file to the palette's end of the
    // conversation, which deletes it while the server answers; a put no
    // line ended (silence, a stall measured by the palette) is still
    // sending and is interrupted first.
    void failureLeavesTheTemporaryFileToTheStop_data()
    {
        QTest::addColumn<QStringList>("lines");  // after the put went out; none: no reply
        QTest::addColumn<bool>("interrupt");
        QTest::newRow("no reply mid-put") << QStringList{"ftp> 150 Accepted data connection"} << true;
        QTest::newRow("no reply before the data") << QStringList{} << true;
        QTest::newRow("client's stall") << QStringList{"ftp> 150 Accepted data connection", "",
                                                        "ftp: transfer aborted because stalled for 3 sec."}
                                        << false;
        QTest::newRow("client's timeout")
            << QStringList{"ftp> 150 Accepted data connection",
                           "421 Service not available, remote server timed out. Connection closed."}
            << false;
        QTest::newRow("disk full") << QStringList{"ftp> 150 Accepted data connection", "452 Disk full"} << false;
    }

    void failureLeavesTheTemporaryFileToTheStop()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, interrupt);
        Recorder client;
        TransferConversation c(client);
        c.begin(TransferConversation::Upload{"/l", ".htaccess", 5});
        const QString temporary = c.temporaryName();
        feed(c, kLoggedIn);
        feed(c, {kExists});
        feed(c, listing({kLive + ".htaccess"}));
        QCOMPARE(client.sent.last(), ftp::putLine("/l", temporary));
        const TransferConversation::Outcome outcome = lines.isEmpty() ? c.noReply() : feed(c, lines);
        if (!lines.isEmpty() && outcome == TransferConversation::Outcome::Going)
            QCOMPARE(c.noReply(), TransferConversation::Outcome::Failed);
        else
            QCOMPARE(outcome, TransferConversation::Outcome::Failed);
        QVERIFY(c.failure() != TransferConversation::Failure::Incomplete);
        // Nothing typed at a client that may still be sending.
        QCOMPARE(client.sent.last(), ftp::putLine("/l", temporary));
        QCOMPARE(c.interruptFirst(), interrupt);
        QCOMPARE(c.discardLine(), ftp::deleteLine(temporary));
        QCOMPARE(c.discardLine(), QString());
    }
};

QTEST_MAIN(TransferConversationTest)
#include "test_transfer_conversation.moc"
