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
        feed(c, listing({kLive + ".htaccess"}));
        feed(c, kPutDone);
        feed(c, {"ftp> 200 Permissions changed"});
        feed(c, listing({kLive + temporary}, "226 1 matches total"));
        QCOMPARE(feed(c, {"ftp> 350 Ready", "250 File renamed"}), TransferConversation::Outcome::Succeeded);
        QCOMPARE(client.sent, QStringList({"binary", "cd x\\[1\\]\\/", "ls \\-la", ftp::putLine("/l/htaccess.txt", temporary),
                                           ftp::chmodLine(0640, temporary), ftp::listLine(temporary, true),
                                           ftp::renameLine(temporary, ".htaccess")}));
    }

    // A folder that cannot be entered fails with the server's reason.
    void folderRefused()
    {
        Recorder client;
        TransferConversation c(client);
        c.begin(TransferConversation::Upload{"/l", "gone/.htaccess", 5});
        feed(c, kLoggedIn);
        const QString refusal = "550 Can't change directory to gone/: No such file or directory";
        QCOMPARE(feed(c, {"ftp> " + refusal}), TransferConversation::Outcome::Failed);
        QCOMPARE(c.failure(), TransferConversation::Failure::Unchanged);
        QCOMPARE(c.reason(), refusal);
        QCOMPARE(client.sent.size(), 2);
    }

    void newFileMode_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("temporaryName");
        QTest::newRow("complete listing without the target") << QStringList{kLive + "index.html"}
                                                             << "226 1 matches total" << true;
        // "Output truncated" proves nothing missing: the target may be
        // there, so it is written over directly and its mode left alone.
        QTest::newRow("listing cut short") << QStringList{kLive + "index.html"}
                                           << "226 Output truncated to 10000 matches" << false;
    }

    // Only a target the listing shows missing is a new file: it gets the
    // mode asked for, before the rename.
    void newFileMode()
    {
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
        feed(c, listing(listed, end));
        QCOMPARE(client.sent.last(), ftp::putLine("/l", temporaryName ? temporary : ".htaccess"));
        feed(c, kPutDone);
        if (!temporaryName) {
            QCOMPARE(c.stage(), TransferConversation::Stage::Ended);
            QCOMPARE(client.sent.size(), 3);
            return;
        }
        QCOMPARE(client.sent.last(), ftp::chmodLine(0644, temporary));
        feed(c, {"ftp> 200 Permissions changed"});
        QCOMPARE(client.sent.last(), ftp::renameLine(temporary, ".htaccess"));
        QCOMPARE(feed(c, {"ftp> 350 Ready", "250 File renamed"}), TransferConversation::Outcome::Succeeded);
        QVERIFY(c.caveat().isEmpty());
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
        feed(c, listing({}, "226 0 matches total"));
        feed(c, kPutDone);
        feed(c, {"ftp> 550 Permission denied."});
        QCOMPARE(feed(c, {"ftp> 350 Ready", "250 Rename successful."}), TransferConversation::Outcome::Succeeded);
        QCOMPARE(c.caveat(), QString("The server refused to set the new file's permissions to 644: 550 Permission denied."));

        c.begin(upload);
        const QString second = c.temporaryName();
        client.sent.clear();
        feed(c, kLoggedIn);
        feed(c, listing({}, "226 0 matches total"));
        feed(c, kPutDone);
        feed(c, {"ftp> 200 Permissions changed"});
        feed(c, {"ftp> 502 RNFR not allowed"});
        feed(c, {"ftp> 250 Deleted"});
        feed(c, kPutDone);
        QCOMPARE(client.sent.last(), ftp::chmodLine(0644, ".htaccess"));
        QCOMPARE(feed(c, {"ftp> 200 Permissions changed"}), TransferConversation::Outcome::Succeeded);
        QVERIFY(c.caveat().isEmpty());
        QCOMPARE(client.sent.mid(5, 2), QStringList({ftp::deleteLine(second), ftp::putLine("/l", ".htaccess")}));
        QVERIFY(temporary != second);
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
