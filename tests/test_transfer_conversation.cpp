// The upload's conversation on its own: the lines it sends for the replies
// a server gives, without a client or a palette.
#include "transfer/transfer_conversation.h"

#include <QtTest>

using namespace tarnwick;

namespace {

const QString kLongWait = QStringLiteral("<client with a long reply wait>");
const QString kShortWait = QStringLiteral("<client without>");

struct Recorder;
Recorder *recording = nullptr;

struct Recorder : TransferConversation::Client
{
    Recorder() { recording = this; }
    ~Recorder() { recording = nullptr; }
    QStringList sent;
    bool relaunched = false;  // a new client is to log in
    QStringList notes;
    void sendLine(const QString &line) override { sent << line; }
    void transferring(bool) override {}
    void note(const QString &text) override { notes << text; }
    void loggedIn() override {}
    void sendCommand() override { sent << QStringLiteral("<command>"); }
    void relaunch(bool longReplyWait) override
    {
        sent << (longReplyWait ? kLongWait : kShortWait);
        relaunched = true;
    }
};

// A file no owner or group can matter to: it goes through a temporary name.
const QString kLive = QStringLiteral("-rw-r--r--    1 65534      33                  5 Dec 13 02:10 ");
// The temporary file as listed once it is given 0600 by a listing that
// shows modes as set.
const QString kProbed = QStringLiteral("-rw-------    1 65534      33                  5 Dec 13 02:10 ");

// The old client's goodbye and the new one's login, binary mode and folder.
TransferConversation::Outcome relaunchAnswered(TransferConversation &c)
{
    recording->relaunched = false;
    TransferConversation::Outcome outcome = TransferConversation::Outcome::Going;
    for (const char *line : {"221 Goodbye.", "Connected to 127.0.0.1.", "230 OK. Current directory is /",
                             "ftp> 200 TYPE is now 8-bit binary"})
        outcome = c.read(line);
    if (recording->sent.last().startsWith("cd "))
        outcome = c.read("ftp> 250 OK. Current directory is /www");
    return outcome;
}

// Feeds the lines in order, answering a relaunch as a server does; the
// outcome of the last one.
TransferConversation::Outcome feed(TransferConversation &c, const QStringList &lines)
{
    TransferConversation::Outcome outcome = TransferConversation::Outcome::Going;
    for (const QString &line : lines) {
        outcome = c.read(line);
        if (recording && recording->relaunched)
            outcome = relaunchAnswered(c);
    }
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

// An upload of `size` bytes over a .htaccess with a second name, which
// goes by a direct put; fed until that put is sent. `more` joins the
// folder's listing.
void startDirectPut(TransferConversation &c, qint64 size, const QStringList &more = {})
{
    c.begin(TransferConversation::Upload{"/l", ".htaccess", size});
    feed(c, kLoggedIn);
    feed(c, {kExists});
    feed(c, listing(QStringList{"-rw-r-----    2 65534      33                  5 Dec 13 02:10 .htaccess"} + more));
}

// The listing of the file just written.
QStringList written(const QString &entry)
{
    return listing({entry}, QStringLiteral("226 1 matches total"));
}
const QString kNew = QStringLiteral("-rw-r--r--    1 65534      65534               5 Dec 13 02:10 ");

// A 1.2 MB upload to www/.htaccess, its site file listed as `site`, as far
// as the folder's listing; a relaunch is left to the caller to answer. The
// temporary name.
QString listedForALongPut(TransferConversation &c, const QString &site)
{
    c.begin(TransferConversation::Upload{"/l", "www/.htaccess", 1200000});
    feed(c, kLoggedIn);
    feed(c, {"ftp> 250 OK. Current directory is /www", kExists});
    recording = nullptr;
    for (const QString &line : listing({site + ".htaccess"}))
        c.read(line);
    return c.temporaryName();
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
        feed(c, listing({kProbed + temporary}, "226 1 matches total"));
        feed(c, {"ftp> 200 Permissions changed"});
        feed(c, listing({kLive + temporary}, "226 1 matches total"));
        QCOMPARE(feed(c, {"ftp> 350 Ready", "250 File renamed"}), TransferConversation::Outcome::Going);
        QCOMPARE(feed(c, written(kLive + ".htaccess")), TransferConversation::Outcome::Succeeded);
        QCOMPARE(client.sent, QStringList({"binary", "cd x\\[1\\]\\/", ftp::sizeLine(".htaccess"), "ls \\-la", ftp::putLine("/l/htaccess.txt", temporary),
                                           ftp::chmodLine(0600, temporary), ftp::listLine(temporary, true),
                                           ftp::chmodLine(0644, temporary), ftp::listLine(temporary, true),
                                           ftp::renameLine(temporary, ".htaccess"),
                                           ftp::listLine(".htaccess", true)}));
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
        feed(c, {"ftp> 350 Ready", "250 File renamed"});
        QCOMPARE(feed(c, written(kNew + ".htaccess")), TransferConversation::Outcome::Succeeded);
        QVERIFY(c.caveat().isEmpty());
    }

    void renameOnlyWhereNothingChanges_data()
    {
        QTest::addColumn<QString>("live");
        QTest::addColumn<QString>("reason");
        QTest::newRow("second name") << "-rw-r--r--    2 65534      33                  5 Dec 13 02:10 "
                                     << "the site's file is listed with 2 names (hard links), which a rename would "
                                        "part.";
        for (const char *mark : {"+", "@", "."})
            QTest::addRow("marked %s", mark)
                << QStringLiteral("-rw-r--r--%1   1 65534      33                  5 Dec 13 02:10 ").arg(mark)
                << QStringLiteral("the listing marks the site's file with \"%1\" (an ACL or attributes), which a "
                                  "rename would lose.")
                       .arg(mark);
        QTest::newRow("read-only to its owner") << "-r--r--r--    1 65534      33                  5 Dec 13 02:10 "
                                                << "the site's file is listed as 444, read-only to its owner.";
        const QString hidden = "the listing does not show the site's file's real owner and group.";
        QTest::newRow("hide_ids") << "-rw-r--r--    1 ftp      ftp                 5 Dec 13 02:10 " << hidden;
        QTest::newRow("DirFakeUser alone") << "-rw-r--r--    1 ftp      www-data            5 Dec 13 02:10 " << hidden;
        QTest::newRow("DirFakeGroup alone") << "-rw-r--r--    1 site     ftp                 5 Dec 13 02:10 " << hidden;
        QTest::newRow("no group") << "-rw-r--r--    1 site               5 Dec 13 02:10 " << hidden;
        // Read or written through its group: names that look real prove
        // nothing (ProFTPD DirFakeUser/DirFakeGroup "~").
        for (const char *bits : {"rw-r-----", "rw-------", "rw-rw----", "rw-rw-r--"}) {
            const int mode = ftp::parseListingLine(QStringLiteral("-%1 1 u g 5 Dec 13 02:10 x").arg(bits))->mode;
            QTest::addRow("%s, the login's own names", bits)
                << QStringLiteral("-%1    1 site     site                5 Dec 13 02:10 ").arg(bits)
                << QStringLiteral("the site's file is listed as %1, so a new file of another owner or group "
                                  "could change who may read or write it.")
                       .arg(mode, 3, 8, QLatin1Char('0'));
        }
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
        const TransferConversation::Outcome put = feed(c, kPutDone);
        if (put == TransferConversation::Outcome::Going) {
            QCOMPARE(client.sent.last(), ftp::listLine(".htaccess", true));
            QCOMPARE(feed(c, written(live + ".htaccess")), TransferConversation::Outcome::Succeeded);
        }
        QCOMPARE(c.stage(), TransferConversation::Stage::Ended);
        QVERIFY(c.caveat().isEmpty());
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
        feed(c, listing({"-rw-------+   1 65534      33                  5 Dec 13 02:10 " + temporary}));
        QCOMPARE(client.sent.last(), ftp::deleteLine(temporary));
        feed(c, {"ftp> 250 Deleted"});
        QCOMPARE(client.sent.last(), ftp::putLine("/l", ".htaccess"));
    }

    void modeShownBeforeTheRename_data()
    {
        QTest::addColumn<QString>("temporaryListed");  // the temporary file after its 0600
        QTest::addColumn<QStringList>("putReply");  // to the direct put; empty: none goes
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("caveat");
        const QString madeUp = ".htaccess was written directly, since this server's listing does not show "
                               "permissions as they are (a file given 600 was listed as 644), so it cannot show what "
                               "the upload left. Where the server stores each upload as a new file, the web server "
                               "may no longer be able to read it.";
        QTest::newRow("shown") << kProbed << QStringList() << int(TransferConversation::Outcome::Succeeded) << QString();
        // A server that answers 200 to every chmod and sets nothing, and
        // gives new files 0600: the probe's mode proves nothing, the
        // target's mode is not seen, and the file goes directly.
        QTest::newRow("target's mode answered, not set")
            << kProbed << kPutDone << int(TransferConversation::Outcome::Succeeded) << QString();
        // One mode listed for every file: the target's listed mode proves
        // nothing, and a read-only target refuses the put as it would any.
        QTest::newRow("made up") << kLive << kPutDone
                                 << int(TransferConversation::Outcome::Succeeded) << madeUp;
        QTest::newRow("made up, target read-only") << kLive << QStringList{"ftp> 550 .htaccess: Permission denied"}
                                                   << int(TransferConversation::Outcome::Failed) << QString();
    }

    // The rename trusts the site file's listed mode only once the listing
    // has shown a mode set on the temporary file; otherwise the file goes
    // over the target directly and no mode is set on a guess after it.
    void modeShownBeforeTheRename()
    {
        QFETCH(QString, temporaryListed);
        QFETCH(QStringList, putReply);
        QFETCH(int, outcome);
        QFETCH(QString, caveat);
        Recorder client;
        TransferConversation c(client);
        c.begin(TransferConversation::Upload{"/l", ".htaccess", 5});
        const QString temporary = c.temporaryName();
        feed(c, kLoggedIn);
        feed(c, {kExists});
        feed(c, listing({kLive + ".htaccess"}));
        feed(c, kPutDone);
        QCOMPARE(client.sent.last(), ftp::chmodLine(0600, temporary));
        feed(c, {"ftp> 200 Permissions changed"});
        QCOMPARE(feed(c, listing({temporaryListed + temporary}, "226 1 matches total")),
                 TransferConversation::Outcome::Going);
        TransferConversation::Outcome end;
        if (temporaryListed == kProbed && !putReply.isEmpty()) {
            QCOMPARE(client.sent.last(), ftp::chmodLine(0644, temporary));
            feed(c, {"ftp> 200 Permissions changed"});
            QCOMPARE(client.sent.last(), ftp::listLine(temporary, true));
            feed(c, listing({kProbed + temporary}, "226 1 matches total"));
            QCOMPARE(client.sent.last(), ftp::deleteLine(temporary));
            feed(c, {"ftp> 250 Deleted"});
            QCOMPARE(client.sent.last(), ftp::putLine("/l", ".htaccess"));
            QVERIFY2(client.notes.last().endsWith("the temporary file is listed as 600 after its permissions were "
                                                  "set to 644, so the server did not set them."),
                     qPrintable(client.notes.last()));
            QCOMPARE(feed(c, putReply), TransferConversation::Outcome::Going);
            // What the direct put left is judged and its repair seen.
            QCOMPARE(client.sent.last(), ftp::listLine(".htaccess", true));
            QCOMPARE(feed(c, written(kLive + ".htaccess")), TransferConversation::Outcome::Succeeded);
            QVERIFY(c.writeSound());
            return;
        }
        if (putReply.isEmpty()) {
            QCOMPARE(client.sent.last(), ftp::chmodLine(0644, temporary));
            feed(c, {"ftp> 200 Permissions changed"});
            QCOMPARE(client.sent.last(), ftp::listLine(temporary, true));
            feed(c, listing({kLive + temporary}, "226 1 matches total"));
            QCOMPARE(client.sent.last(), ftp::renameLine(temporary, ".htaccess"));
            feed(c, {"ftp> 350 Ready", "250 File renamed"});
            end = feed(c, written(kLive + ".htaccess"));
        } else {
            QCOMPARE(client.sent.last(), ftp::deleteLine(temporary));
            feed(c, {"ftp> 250 Deleted"});
            QCOMPARE(client.sent.last(), ftp::putLine("/l", ".htaccess"));
            QVERIFY2(client.notes.last().endsWith("the temporary file is listed as 644 after its permissions were "
                                                  "set to 600, so the listing does not show permissions as they are."),
                     qPrintable(client.notes.last()));
            // A program that ends mid-put lists nothing on such a server.
            const std::optional<TransferConversation::WriteCheck> check = c.writeCheck();
            QVERIFY(check && check->unprovable.contains("does not show permissions as they are"));
            end = feed(c, putReply);
            // Nothing after the put: no listing, no chmod.
            QCOMPARE(client.sent.last(), ftp::putLine("/l", ".htaccess"));
            QCOMPARE(client.sent.filter("chmod").size(), 1);
        }
        QCOMPARE(int(end), outcome);
        QCOMPARE(c.caveat(), caveat);
        if (!caveat.isEmpty())
            QCOMPARE(c.caveatKind(), TransferConversation::Caveat::Unchecked);
        if (end == TransferConversation::Outcome::Failed)
            QCOMPARE(c.failure(), TransferConversation::Failure::Unchanged);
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
        feed(c, listing({kProbed + temporary}, "226 1 matches total"));
        feed(c, {"ftp> 200 Permissions changed"});
        feed(c, listing({kLive + temporary}, "226 1 matches total"));
        feed(c, {"ftp> 350 Ready", "250 File renamed"});
        QCOMPARE(feed(c, written(kLive + ".htaccess")), TransferConversation::Outcome::Going);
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
        feed(c, {"ftp> 350 Ready", "250 Rename successful."});
        // The refusal is told once, not again for the mode the listing shows.
        const QString umask077 = "-rw-------    1 65534      65534               5 Dec 13 02:10 .htaccess";
        QCOMPARE(feed(c, written(umask077)), TransferConversation::Outcome::Succeeded);
        QCOMPARE(c.caveat(), QString("The server refused to set the new file's permissions to 644: 550 Permission denied."));
        QCOMPARE(c.caveatKind(), TransferConversation::Caveat::NewFileMode);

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
        feed(c, {"ftp> 200 Permissions changed"});
        QCOMPARE(feed(c, written(kNew + ".htaccess")), TransferConversation::Outcome::Succeeded);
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

    void writtenFileChecked_data()
    {
        QTest::addColumn<QString>("after");  // the written file's listing entry; empty: listing refused
        QTest::addColumn<QString>("refusal");  // the listing's refusal, twice
        QTest::addColumn<int>("restored");  // the mode set; -1: no chmod expected
        QTest::addColumn<QString>("chmodReply");
        QTest::addColumn<int>("caveat");
        QTest::addColumn<QString>("told");
        const QString site = "-rw-r-----    2 65534      33                  5 Dec 13 02:10 ";
        // A server that answers 200 to a chmod and changes nothing: the
        // listing after it shows the mode it had.
        QTest::newRow("group changed, 600, chmod answered but not done")
            << "-rw-------    2 65534      65534               5 Dec 13 02:10 " << QString() << 0644
            << "200 Permissions changed (not really)" << int(TransferConversation::Caveat::Owners)
            << "its group is listed as 65534 (it was listed as 33). FTP cannot set an owner or a group, and the "
               "server answered that it set its permissions to 644, but the file is listed as 600 after it: the "
               "server did not set them, so the web server may refuse every visitor.";
        const int none = int(TransferConversation::Caveat::None);
        const int owners = int(TransferConversation::Caveat::Owners);
        const QString readable = "FTP cannot set an owner or a group, so its permissions are now 644 (listed as "
                                 "640 before): it is readable by every user of the server, so that the web server "
                                 "can still read it.";
        const QString groupUnknown = "The server stored the upload of .htaccess as a new file (the listing shows its "
                                     "permissions changed). Its group may then be new, whatever name the listing "
                                     "shows, and " + readable;
        QTest::newRow("as it was") << site << QString() << -1 << QString() << none << QString();
        // A new file: its group may be another whatever the listing shows.
        QTest::newRow("mode changed") << "-rw-------    2 65534      33                  5 Dec 13 02:10 "
                                      << QString() << 0644 << "200 Permissions changed" << owners << groupUnknown;
        QTest::newRow("mode changed, not set")
            << "-rw-r--r--    2 65534      33                  5 Dec 13 02:10 " << QString() << 0644
            << "550 Permission denied" << owners
            << "FTP cannot set an owner or a group, and its permissions could not be set to 644, which every user of "
               "the server could read, the web server too (they are listed as 644). The server answered: 550 "
               "Permission denied";
        // The web server read the file through its group: it now reads it
        // as everyone else, and no write bit is added.
        QTest::newRow("group changed, 600") << "-rw-------    2 65534      65534               5 Dec 13 02:10 "
                                            << QString() << 0644 << "200 Permissions changed" << owners
                                            << "its group is listed as 65534 (it was listed as 33). " + readable;
        QTest::newRow("group changed, 660") << "-rw-rw----    2 65534      65534               5 Dec 13 02:10 "
                                            << QString() << 0644 << "200 Permissions changed" << owners
                                            << "its group is listed as 65534 (it was listed as 33). " + readable;
        // Set all the same: a listing may show one mode for every file.
        QTest::newRow("group changed, 644 listed") << "-rw-r--r--    2 65534      65534               5 Dec 13 02:10 "
                                                   << QString() << 0644 << "200 Permissions changed" << owners
                                                   << "its group is listed as 65534 (it was listed as 33). " + readable;
        QTest::newRow("group changed, mode refused")
            << "-rw-------    2 65534      65534               5 Dec 13 02:10 " << QString() << 0644
            << "550 Permission denied" << owners
            << "its permissions could not be set to 644, which every user of the server could read, the web server "
               "too (they are listed as 600), so the web server may now refuse every visitor. The server answered: "
               "550 Permission denied";
        QTest::newRow("owner changed") << "-rw-r-----    2 site       33                  5 Dec 13 02:10 "
                                       << QString() << 0644 << "200 Permissions changed" << owners
                                       << "its owner is listed as site (it was listed as 65534). Its group may then be new, whatever "
                                          "name the listing shows, and " + readable;
        // Owners listed as "ftp" say nothing of who owns the file.
        QTest::newRow("owners hidden") << "-rw-r-----    2 ftp        ftp                 5 Dec 13 02:10 "
                                       << QString() << -1 << QString() << none << QString();
        QTest::newRow("owners hidden, mode changed") << "-rw-r--r--    2 ftp        ftp                 5 Dec 13 02:10 "
                                                     << QString() << 0644 << "200 Permissions changed" << owners
                                                     << groupUnknown;
        QTest::newRow("listing refused")
            << QString() << "550 Permission denied" << -1 << QString() << int(TransferConversation::Caveat::Unchecked)
            << ".htaccess was written, but what the server left (its permissions, owner and group) was not "
               "checked. The server answered: 550 Permission denied";
        // A server that hides the name: a note in the transcript.
        QTest::newRow("not shown") << QString() << "550 No such file or directory" << -1 << QString() << none
                                   << QString();
    }

    // After a direct put the written file is listed: a mode the server
    // changed is set back, an owner or group it changed is told, and a
    // check that could not be made is told.
    void writtenFileChecked()
    {
        QFETCH(QString, after);
        QFETCH(QString, refusal);
        QFETCH(int, restored);
        QFETCH(QString, chmodReply);
        QFETCH(int, caveat);
        QFETCH(QString, told);
        Recorder client;
        TransferConversation c(client);
        startDirectPut(c, 5);
        QCOMPARE(client.sent.last(), ftp::putLine("/l", ".htaccess"));
        QCOMPARE(feed(c, kPutDone), TransferConversation::Outcome::Going);
        QCOMPARE(client.sent.last(), ftp::listLine(".htaccess", true));
        TransferConversation::Outcome outcome;
        if (after.isEmpty())
            outcome = feed(c, {"ftp> " + refusal, "ftp> " + refusal});
        else
            outcome = feed(c, written(after + ".htaccess"));
        bool seenSet = restored < 0;
        if (restored >= 0) {
            QCOMPARE(outcome, TransferConversation::Outcome::Going);
            QCOMPARE(client.sent.last(), ftp::chmodLine(restored, ".htaccess"));
            outcome = feed(c, {"ftp> " + chmodReply});
            if (chmodReply.startsWith("200")) {
                // Believed only once listed.
                QCOMPARE(outcome, TransferConversation::Outcome::Going);
                QCOMPARE(client.sent.last(), ftp::listLine(".htaccess", true));
                seenSet = !chmodReply.contains("not really");
                const QString mode = seenSet ? "-rw-r--r--" : after.left(10);
                outcome = feed(c, written(mode + after.mid(10) + ".htaccess"));
            }
        }
        QCOMPARE(outcome, TransferConversation::Outcome::Succeeded);
        QCOMPARE(int(c.caveatKind()), caveat);
        QVERIFY2(told.isEmpty() ? c.caveat().isEmpty() : c.caveat().contains(told), qPrintable(c.caveat()));
        // The record of the write goes only where the file was seen readable.
        QCOMPARE(c.writeSound(), seenSet && (!after.isEmpty() || refusal.contains("No such")));
        QVERIFY2(!c.caveat().contains("now 644") || seenSet, qPrintable(c.caveat()));
        if (after.isEmpty() && caveat == int(TransferConversation::Caveat::None))
            QVERIFY(client.notes.last().contains("were not checked after the upload"));
    }

    void checkGivenUp_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("told");
        QTest::newRow("client ended") << "ended" << "The ftp client ended unexpectedly: it was killed by signal 9.";
        QTest::newRow("no reply") << "silence" << "The server no longer answered.";
        QTest::newRow("connection lost") << "ftp: Lost connection to 127.0.0.1"
                                         << "The ftp client reported: ftp: Lost connection to 127.0.0.1";
        QTest::newRow("server ended the session") << "421 Timeout." << "The server answered: 421 Timeout.";
    }

    // The written file is being listed when the check is given up: the
    // upload succeeds with what was not checked and whose doing that was,
    // and nothing more is sent.
    void checkGivenUp()
    {
        QFETCH(QString, how);
        QFETCH(QString, told);
        Recorder client;
        TransferConversation c(client);
        startDirectPut(c, 5, {"-rw-------    1 65534      33                  5 Dec 13 02:10 .htupload-0123abcd.tmp"});
        feed(c, kPutDone);
        QCOMPARE(client.sent.last(), ftp::listLine(".htaccess", true));
        const qsizetype sent = client.sent.size();
        TransferConversation::Outcome outcome;
        if (how == "ended")
            outcome = c.clientEnded("The ftp client ended unexpectedly: it was killed by signal 9.");
        else if (how == "silence")
            outcome = c.noReply();
        else
            outcome = c.read(how);
        QCOMPARE(outcome, TransferConversation::Outcome::Succeeded);
        QCOMPARE(c.caveatKind(), TransferConversation::Caveat::Unchecked);
        QCOMPARE(c.caveat(), ".htaccess was written, but what the server left (its permissions, owner and group) "
                             "was not checked. " + told);
        QCOMPARE(client.sent.size(), sent);
    }

    // A direct put cut short: the reason is the client's line, not its
    // progress meter's last states before it.
    void meterIsNoReason()
    {
        Recorder client;
        TransferConversation c(client);
        startDirectPut(c, 500000);
        QCOMPARE(client.sent.last(), ftp::putLine("/l", ".htaccess"));
        const QString meter = "  0% |                                   |  1024      207.98 KiB/s    --:-- ETA"
                              " 12% |****                               | 61440      180.01 KiB/s    00:02 ETA"
                              " 12% |****                               | 61440        3.20 KiB/s - stalled -";
        QCOMPARE(feed(c, {"ftp> 150 Accepted data connection",
                          meter + "ftp: Writing to network: Connection reset by peer"}),
                 TransferConversation::Outcome::Failed);
        QCOMPARE(c.failure(), TransferConversation::Failure::Incomplete);
        QCOMPARE(c.reason(), QString("ftp: Writing to network: Connection reset by peer"));
        QCOMPARE(ftp::reasonText(meter + "452 Disk full"), QString("The server answered: 452 Disk full"));
    }

    // A put the network's buffers may hold past the client's 60 s wait for
    // its final reply runs in a client started to wait as long as the
    // stall limit; the listings after it in one started without.
    void longPutInAClientThatWaits()
    {
        Recorder client;
        TransferConversation c(client);
        const QString temporary = listedForALongPut(c, kLive);
        QCOMPARE(client.sent.last(), kLongWait);
        for (const char *line : {"221 Goodbye.", "230 OK. Current directory is /"})
            c.read(line);
        QCOMPARE(client.sent.last(), QString("binary"));
        c.read("ftp> 200 TYPE is now 8-bit binary");
        QCOMPARE(client.sent.last(), ftp::cdLine("www/"));
        c.read("ftp> 250 OK. Current directory is /www");
        QCOMPARE(client.sent.last(), ftp::putLine("/l", temporary));
        for (const char *line : {"ftp> 150 Accepted data connection", "226 File successfully transferred",
                                 "1200000 bytes sent in 01:40 (11.72 KiB/s)"})
            c.read(line);
        QCOMPARE(client.sent.last(), ftp::chmodLine(0600, temporary));
        c.read("ftp> 200 Permissions changed");
        QCOMPARE(client.sent.last(), kShortWait);
        for (const char *line : {"221 Goodbye.", "230 OK. Current directory is /", "ftp> 200 TYPE is now 8-bit binary",
                                 "ftp> 250 OK. Current directory is /www"})
            c.read(line);
        QCOMPARE(client.sent.last(), ftp::listLine(temporary, true));
        recording = &client;
    }

    void relaunchRefused_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("before the put, login refused") << false << "530 Login authentication failed";
        QTest::newRow("before the put, folder gone") << false << "ftp> 550 Can't change directory to www/";
        QTest::newRow("after a direct put, login refused") << true << "530 Login authentication failed";
    }

    // A new client that cannot log in or enter the folder fails the upload
    // before anything is written; after a direct put only the check of the
    // written file is left undone.
    void relaunchRefused()
    {
        QFETCH(bool, direct);
        QFETCH(QString, refusal);
        Recorder client;
        TransferConversation c(client);
        // A second name: the put goes over the site's file.
        listedForALongPut(c, direct ? QString(kLive).replace("    1 ", "    2 ") : kLive);
        QCOMPARE(client.sent.last(), kLongWait);
        TransferConversation::Outcome outcome = TransferConversation::Outcome::Going;
        QStringList lines{"221 Goodbye.", "230 OK. Current directory is /", "ftp> 200 TYPE is now 8-bit binary"};
        if (direct) {
            lines << "ftp> 250 OK. Current directory is /www" << "ftp> 150 Accepted data connection"
                  << "226 File successfully transferred" << "1200000 bytes sent in 01:40 (11.72 KiB/s)"
                  << "221 Goodbye.";
        } else if (refusal.startsWith("530")) {
            lines = QStringList{"221 Goodbye."};
        }
        for (const QString &line : lines + QStringList{refusal})
            outcome = c.read(line);
        if (direct) {
            QCOMPARE(outcome, TransferConversation::Outcome::Succeeded);
            QCOMPARE(c.caveatKind(), TransferConversation::Caveat::Unchecked);
            QVERIFY2(c.caveat().endsWith("was not checked. The server answered: " + refusal), qPrintable(c.caveat()));
        } else {
            QCOMPARE(outcome, TransferConversation::Outcome::Failed);
            QCOMPARE(c.failure(), TransferConversation::Failure::Unchanged);
            QCOMPARE(c.reason(), QString(refusal).remove("ftp> "));
            QVERIFY(client.sent.filter("put ").isEmpty());
        }
        recording = &client;
    }
};

QTEST_MAIN(TransferConversationTest)
#include "test_transfer_conversation.moc"
