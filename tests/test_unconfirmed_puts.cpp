// A put straight over the site's file that the program could not see to
// its end (a kill, a crash, power lost) leaves a record in the data folder,
// and every start tells of it until an upload to that file succeeds.
// The program that is killed runs as a child of this test (this program
// again, through the start-up path the application itself runs).
#include "core/app.h"
#include "core/pending_writes.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "support/cut_put.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/upload_child.h"
#include "support/upload_fixture.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kUser = "site user";
const QString kPassword = "secret pw";
constexpr int kWaitMs = 30000;
constexpr int kAddresses = 2000;
const QString kOneSite = QStringLiteral(
    "An upload that wrote directly over the file on the server was not seen to its end:\n\n"
    "'My Site' (127.0.0.1): www/.htaccess\n\n"
    "The site's file may be cut: until it is put back whole, the web server may answer every visitor with an error "
    "(where the cut broke a line), "
    "or let in every address the rules after the cut refused. "
    "To put it back whole, choose that bookmark, Access it, then Upload.");
const QString kAdded = QStringLiteral("192.0.2.77");

// The child: uploads a long list to the bookmark "My Site" at `port`;
// prints "transferring" once the put over the site's file runs. With
// "fetched", the list is the site's file as Access fetched it, and one
// address more.
int childMain(int argc, char **argv, int port, bool fetched)
{
    QApplication application(argc, argv);
    ScriptedPrompterGuard prompts;
    return runInApplication([port, fetched] {
        if (fetched)
            startChildFetchedUpload(Window1::existing(), port, kUser, kPassword, kAdded,
                                    TransferPalette::Stage::PlainPut);
        else
            startChildUpload(Window1::existing(), port, kUser, kPassword, kAddresses, TransferPalette::Stage::PlainPut);
    });
}

// A start in the current home, undone however the test leaves.
struct Start
{
    ScriptedPrompterGuard prompts;
    bool started = startUp();
    ~Start() { shutDown(); }
};

// The child uploads the site's file as fetched, and one address more, over
// `site` in www/ (a folder the FTP user may not write: the file goes over
// the site's), slowly; once the server holds the beginning of the new file.
void cutMidPut(QProcess &child, const FtpServer &server, const QByteArray &site)
{
    QByteArray out;
    QVERIFY2(childTransferring(child, {QString::number(server.port()), "fetched"}, &out, kWaitMs), out.constData());
    const QString file = server.root() + "/www/.htaccess";
    QTRY_VERIFY_WITH_TIMEOUT(!readFile(file).isEmpty() && readFile(file) != site, kWaitMs);
}

// The child is killed, and its ftp client is gone.
void killChild(QProcess &child, const FtpServer &server)
{
    QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
    QVERIFY(child.waitForFinished(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(processIds(QStringLiteral("127.0.0.1:%1").arg(server.port())), QList<int>(), kWaitMs);
}

// The site's file has an ACL, which a new file would not have: it is
// written over directly, at 10 KB/s, for seconds, and the program is killed
// mid-put.
void killMidPut(FtpServer &server)
{
    server.extraArguments = {"--acl", ".htaccess"};
    QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::Pyftpdlib, 10000}));
    QVERIFY(server.makeFolder("www"));
    QVERIFY(server.putFile("www/.htaccess", "remote rules\n"));
    QProcess child;
    QByteArray out;
    QVERIFY2(childTransferring(child, {QString::number(server.port())}, &out, kWaitMs), out.constData());
    QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
    QVERIFY(child.waitForFinished(kWaitMs));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
}

}

class UnconfirmedPutsTest : public UploadSiteTest
{
    Q_OBJECT
private slots:
    void cleanup() { endSite(); }
    void killedDuringDirectPutIsToldAtNextStart();
    void recordsOfSeveralSites();
    void cutPutIsPutBackWhole_data();
    void cutPutIsPutBackWhole();
    void cutPutIsPutBackWithoutItsRecord_data();
    void cutPutIsPutBackWithoutItsRecord();
    void fetchedBesideTheKeptFile_data();
    void fetchedBesideTheKeptFile();
    void refusedPutKeepsTheEarlierRecord();
    void manyRecordsToldInShort();
    void uncheckedRecordNamesItsFileOnce_data();
    void uncheckedRecordNamesItsFileOnce();
    void strangerAtTheRecordFileNameIsTold_data();
    void strangerAtTheRecordFileNameIsTold();
};

// The program is killed while it writes over the site's file: the next
// start names the bookmark, its host and the file; a later upload of that
// file ends the telling.
void UnconfirmedPutsTest::killedDuringDirectPutIsToldAtNextStart()
{
    TestHome home;
    const QString folder = home.dataFolder();
    FtpServer server;
    killMidPut(server);
    if (QTest::currentTestFailed())
        return;
    // The record, whole and private to the user.
    QCOMPARE(modeOf(pending_writes::path(folder)), 0600);

    {
        Start start;
        QVERIFY(start.started);
        QCOMPARE(start.prompts->messages(), QStringList{kOneSite});
    }
    // Told again at each start until an upload to that file succeeds.
    Start start;
    QVERIFY(start.started);
    QCOMPARE(start.prompts->messages(), QStringList{kOneSite});
    // Upload Backup htaccess to that bookmark's file, to its end.
    const pending_writes::Record record{"My Site", "127.0.0.1", QString::number(server.port()), kUser,
                                        "www/.htaccess"};
    const QString copy = keptPath(folder, record);
    Window1 *w = Window1::existing();
    w->PopupMenu1->setCurrentIndex(w->PopupMenu1->findText("My Site"));
    const QString backup = home.path() + "/htaccess-backup.txt";
    QVERIFY(writeFile(backup, "deny from 192.0.2.9\n"));
    start.prompts->fileAnswers = {backup};
    w->_FTPUpload_Action();
    QPointer<Window9> palette = Window9::existing();
    QVERIFY(palette);
    QTRY_VERIFY_WITH_TIMEOUT(!palette || palette->failed(), kWaitMs);
    QVERIFY(!palette);
    QCOMPARE(readFile(server.root() + "/www/.htaccess"), QByteArray("deny from 192.0.2.9\n"));
    QVERIFY(!QFileInfo::exists(pending_writes::path(folder)));
    // What the cut put was writing never reached the server: it stays, as
    // a backup no longer compared.
    const QString kept = keptAsBackupMessage("My Site", backupOf(copy));
    QVERIFY(!QFileInfo::exists(copy));
    QVERIFY(QFileInfo::exists(backupOf(copy)));
    shutDown();
    QVERIFY(startUp());
    QCOMPARE(start.prompts->messages(), (QStringList{kOneSite, kept}));
}

// Records of two sites: the start names both; the record of one goes with
// that site's upload, the other's stays. A link standing where the file
// belongs is replaced, never written through.
void UnconfirmedPutsTest::recordsOfSeveralSites()
{
    TestHome home;
    const QString folder = home.dataFolder();
    QVERIFY(QDir().mkpath(folder));
    const QString elsewhere = home.path() + "/elsewhere.json";
    QVERIFY(writeFile(elsewhere, "left alone"));
    QVERIFY(QFile::link(elsewhere, pending_writes::path(folder)));

    const pending_writes::Record first{"Shop", "shop.example", "21", "shop", "public_html/.htaccess"};
    const pending_writes::Record second{"Blog", "blog.example", "2121", "me", "www/.htaccess"};
    QCOMPARE(pending_writes::add(folder, first, QByteArray("deny from 10.0.0.1\n")), QString());
    QCOMPARE(pending_writes::add(folder, second, QByteArray("deny from 10.0.0.2\n")), QString());
    // The same file again is one record.
    QCOMPARE(pending_writes::add(folder, first, QByteArray("deny from 10.0.0.1\n")), QString());
    QCOMPARE(readFile(elsewhere), QByteArray("left alone"));
    QVERIFY(!QFileInfo(pending_writes::path(folder)).isSymLink());
    QCOMPARE(modeOf(pending_writes::path(folder)), 0600);

    {
        Start start;
        QVERIFY(start.started);
        QCOMPARE(start.prompts->messages(),
                 QStringList{"Uploads that wrote directly over files on these servers were not seen to their end:\n\n"
                             "'Blog' (blog.example): www/.htaccess\n"
                             "'Shop' (shop.example): public_html/.htaccess\n\n"
                             "The sites' files may be cut: until each is put back whole, its web server may answer "
                             "every visitor with an error (where the cut broke a line), "
                             "or let in every address the rules after the cut refused. To put an htaccess file "
                             "back whole, choose its bookmark, "
                             "Access it, then Upload."});
    }
    // One of them this run saw cut: each is told as its run saw it.
    QCOMPARE(pending_writes::mark(folder, first, pending_writes::Record::Ending::Cut,
                                  "The server answered: 426 Transfer aborted", 7),
             QString());
    {
        Start start;
        QVERIFY(start.started);
        QCOMPARE(start.prompts->messages(),
                 QStringList{"An upload that wrote directly over the file on the server was not seen to its end:\n\n"
                             "'Blog' (blog.example): www/.htaccess\n\n"
                             "An upload that wrote directly over the file on the server was cut before its end:\n\n"
                             "'Shop' (shop.example): public_html/.htaccess, cut at 7 of 19 bytes. The server "
                             "answered: 426 Transfer aborted.\n\n"
                             "The sites' files may be cut: until each is put back whole, its web server may answer "
                             "every visitor with an error (where the cut broke a line), "
                             "or let in every address the rules after the cut refused. To put an htaccess file "
                             "back whole, choose its bookmark, "
                             "Access it, then Upload."});
    }
    // Another file of that server, or the same path on another port, is not that file.
    QCOMPARE(pending_writes::remove(folder, {"Shop", "shop.example", "21", "shop", "public_html/403.shtml"}), QString());
    QCOMPARE(pending_writes::remove(folder, {"Blog", "blog.example", "21", "me", "www/.htaccess"}), QString());
    QCOMPARE(pending_writes::read(folder).size(), 2);
    // A bookmark renamed since still names the same file.
    QCOMPARE(pending_writes::remove(folder, {"Old shop", "SHOP.example", "21", "shop", "public_html/.htaccess"}),
             QString());
    const QList<pending_writes::Record> left = pending_writes::read(folder);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().bookmark, QString("Blog"));
    QCOMPARE(pending_writes::remove(folder, second), QString());
    QVERIFY(!QFileInfo::exists(pending_writes::path(folder)));
}

void UnconfirmedPutsTest::cutPutIsPutBackWhole_data()
{
    QTest::addColumn<FtpServer::Kind>("kind");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("deletesCutFile");
    // Empty: the program is killed, and no run sees the put end. Else the
    // ftp client is killed, and the program, which sees it, tells this.
    QTest::addColumn<QString>("cutBy");
    const QStringList deletesAborted{"DirFakeUser on", "DirFakeGroup on", "DeleteAbortedStores on",
                                     "TransferRate STOR 100"};
    const QString clientKilled = QStringLiteral("The ftp client ended unexpectedly: it was killed by signal 9 (Killed).");
    // Slow, and longer than the network's buffers hold: the kill cuts the
    // put. A folder the FTP user may not write: the file goes over the
    // site's.
    QTest::newRow("pure-ftpd") << FtpServer::Kind::PureFtpd << QStringList() << false << QString();
    // Owners it makes up: the file goes over the site's. The server deletes
    // a cut upload: nothing is left of the site's file.
    QTest::newRow("ProFTPD, DeleteAbortedStores") << FtpServer::Kind::Proftpd << deletesAborted << true << QString();
    QTest::newRow("pure-ftpd, client killed") << FtpServer::Kind::PureFtpd << QStringList() << false << clientKilled;
    QTest::newRow("ProFTPD, DeleteAbortedStores, client killed")
        << FtpServer::Kind::Proftpd << deletesAborted << true << clientKilled;
}

// Cut mid-put over the site's file: the start says how (not seen to its
// end, or cut and by what) and what to do, and doing it (Access, then
// Upload) puts back every rule of the file the put was writing, the added
// address too, also where the server deleted the cut file (then as a new
// file, 0644); the start after that is silent.
void UnconfirmedPutsTest::cutPutIsPutBackWhole()
{
    QFETCH(FtpServer::Kind, kind);
    QFETCH(QStringList, extra);
    QFETCH(bool, deletesCutFile);
    QFETCH(QString, cutBy);
    FtpServer server;
    server.extraArguments = extra;
    QVERIFY(server.start(kUser, kPassword, {kind, kind == FtpServer::Kind::PureFtpd ? 100000 : 0, 0}));
    const QString www = server.root() + "/www";
    QVERIFY(deletesCutFile ? server.makeFolder("www") : QDir().mkpath(www));
    const QByteArray site = siteRules(8000);
    QVERIFY(server.putFile("www/.htaccess", site));

    TestHome home;
    const QString folder = home.dataFolder();
    QProcess child;
    cutMidPut(child, server, site);
    if (QTest::currentTestFailed())
        return;
    const QString clientLine = QStringLiteral("127.0.0.1:%1").arg(server.port());
    const pending_writes::Record record{"My Site", "127.0.0.1", QString::number(server.port()), kUser,
                                        "www/.htaccess"};
    if (!cutBy.isEmpty()) {
        const QList<int> clients = processIds(clientLine);
        QCOMPARE(clients.size(), 1);
        QVERIFY(::kill(pid_t(clients.first()), SIGKILL) == 0);
        // The program saw it: the record, read back, says so.
        const auto marked = [&folder, &record] {
            const std::optional<pending_writes::Standing> found = pending_writes::standing(folder, record);
            return found ? found->record : pending_writes::Record{};
        };
        QTRY_VERIFY_WITH_TIMEOUT(marked().ending == pending_writes::Record::Ending::Cut, kWaitMs);
        QCOMPARE(marked().endedBy, cutBy);
        // The killed client counted nothing.
        QCOMPARE(marked().cutAt, qint64(-1));
    }
    killChild(child, server);
    if (deletesCutFile)
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(www + "/.htaccess"), kWaitMs);

    const std::optional<QByteArray> kept = pending_writes::keptCopy(folder, record);
    QVERIFY(kept);
    const QString copy = keptPath(folder, record);
    QCOMPARE(modeOf(copy), 0600);
    QVERIFY(holdsEveryRule(*kept, site, kAdded));
    const QByteArray cut = readFile(www + "/.htaccess");
    QVERIFY2(cut.size() < kept->size() && kept->startsWith(cut),
             qPrintable(QStringLiteral("%1 of %2").arg(cut.size()).arg(kept->size())));

    const QString atStart = cutBy.isEmpty()
        ? kOneSite
        : "An upload that wrote directly over the file on the server was cut before its end:\n\n"
          "'My Site' (127.0.0.1): www/.htaccess. "
            + cutBy
            + "\n\nThe site's file is cut: until it is put back whole, the web server may answer every visitor with an "
              "error (where the cut broke a line), "
              "or let in every address the rules after the cut refused. To put it back whole, choose that "
              "bookmark, Access it, then Upload.";
    const QString ended = cutBy.isEmpty() ? QStringLiteral("was not seen to its end")
                                          : QStringLiteral("was cut before its end");
    const QString said = cutBy.isEmpty() ? QString() : " " + cutBy;
    {
        Start start;
        QVERIFY(start.started);
        QCOMPARE(start.prompts->messages(), QStringList{atStart});
        // What the message says: that bookmark, Access, then Upload.
        Window1 *w = Window1::existing();
        w->PopupMenu1->setCurrentIndex(w->PopupMenu1->findText("My Site"));
        QVERIFY(fetch(w));
        const QString told = deletesCutFile
            ? "The htaccess file on 'My Site' is gone from the server: an upload that wrote directly over it " + ended
                + ", and the server removed what it had written." + said
                + " Until it is put back, the site refuses none of the addresses it denied. The list shows the file "
                  "that upload was writing; Upload writes it to the site whole."
            : QStringLiteral("The htaccess file on 'My Site' was cut at %1 of %2 bytes by an upload that ")
                    .arg(cut.size())
                    .arg(kept->size())
                + ended + "." + said
                + " Until it is put back whole, the web server may answer every visitor with an error (where the "
                  "cut broke a line), "
                  "or let in every address the rules after the cut refused. The list shows "
                  "the file that upload was writing; Upload writes it to the site whole.";
        QCOMPARE(start.prompts->messages().last(), told);
        QCOMPARE(listed(w).size(), 8001);
        QVERIFY(listed(w).contains(kAdded));
        // Told until the upload is confirmed.
        QVERIFY(pending_writes::keptCopy(folder, record));
        QVERIFY(upload(w));
        const QByteArray now = readFile(www + "/.htaccess");
        QVERIFY(holdsEveryRule(now, site, kAdded));
        QCOMPARE(now, *kept);
        if (deletesCutFile)
            QCOMPARE(modeOf(www + "/.htaccess"), 0644);
        QVERIFY(!QFileInfo::exists(pending_writes::path(folder)));
        QVERIFY(!QFileInfo::exists(copy));
    }
    Start start;
    QVERIFY(start.started);
    QCOMPARE(start.prompts->messages(), QStringList());
}

void UnconfirmedPutsTest::cutPutIsPutBackWithoutItsRecord_data()
{
    QTest::addColumn<QString>("record");  // what became of the record file after the crash
    QTest::addColumn<QString>("command");  // what puts the site's file back
    QTest::newRow("a link") << "link" << "Upload";
    QTest::newRow("garbage") << "garbage" << "Upload";
    QTest::newRow("removed") << "removed" << "Upload";
    QTest::newRow("garbage, Upload Backup of the kept file") << "garbage" << "Upload Backup";
}

// Cut by a crash mid-put over the site's file, and the record of that put
// is then a link, garbage or gone: the kept file is still the way back.
// The start sets aside what cannot be used and names the kept file; Access
// finds the cut file the beginning of it and, answered yes, lists it; the
// Upload (or the Upload Backup of the file the start named) leaves every
// rule and the added address on the server.
void UnconfirmedPutsTest::cutPutIsPutBackWithoutItsRecord()
{
    QFETCH(QString, record);
    QFETCH(QString, command);
    FtpServer server;
    QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::PureFtpd, 100000, 0}));
    const QString www = server.root() + "/www";
    // A folder the FTP user may not write: the file goes over the site's.
    QVERIFY(QDir().mkpath(www));
    const QByteArray site = siteRules(8000);
    QVERIFY(server.putFile("www/.htaccess", site));

    TestHome home;
    const QString folder = home.dataFolder();
    QProcess child;
    cutMidPut(child, server, site);
    killChild(child, server);
    if (QTest::currentTestFailed())
        return;
    const pending_writes::Record site1{"My Site", "127.0.0.1", QString::number(server.port()), kUser,
                                       "www/.htaccess"};
    const QString copy = keptPath(folder, site1);
    const QByteArray kept = readFile(copy);
    QVERIFY(holdsEveryRule(kept, site, kAdded));
    const QByteArray cut = readFile(www + "/.htaccess");
    QVERIFY(cut.size() < kept.size() && kept.startsWith(cut));

    const QString recordFile = pending_writes::path(folder);
    if (record == "link") {
        QVERIFY(QFile::rename(recordFile, home.path() + "/elsewhere.json"));
        QVERIFY(QFile::link(home.path() + "/elsewhere.json", recordFile));
    } else if (record == "garbage") {
        QVERIFY(writeFile(recordFile, "\x01\x02 not a record"));
    } else {
        QVERIFY(QFile::remove(recordFile));
    }

    {
        Start start;
        QVERIFY(start.started);
        const QStringList told = start.prompts->messages();
        if (record == "removed") {
            // The kept file alone tells that the site's file may be cut.
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().startsWith("A file an upload was writing directly over a site's htaccess file is "
                                             "kept, and that site's file has not been seen whole since:\n'My Site' "
                                             "(127.0.0.1): "
                                             + copy + " ("),
                     qPrintable(told.first()));
        } else {
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().contains("moved aside") && told.first().contains("\n" + copy + " ("),
                     qPrintable(told.first()));
        }
        Window1 *w = Window1::existing();
        w->PopupMenu1->setCurrentIndex(w->PopupMenu1->findText("My Site"));
        if (command == "Upload") {
            start.prompts->yesNoAnswers = {true};
            QVERIFY(fetch(w));
            // Cut inside a line, it is the cut; at a line end, it may be a
            // whole shorter file, and the user says which.
            QCOMPARE(start.prompts->kinds().count("yesno"), cut.endsWith('\n') ? 1 : 0);
            QCOMPARE(listed(w).size(), 8001);
            QVERIFY(listed(w).contains(kAdded));
            QVERIFY(upload(w));
        } else {
            start.prompts->fileAnswers = {copy};
            w->_FTPUpload_Action();
            QVERIFY(finished(QPointer<Window9>(Window9::existing())));
        }
        const QByteArray now = readFile(www + "/.htaccess");
        QVERIFY(holdsEveryRule(now, site, kAdded));
        QCOMPARE(now, kept);
        // Its content is on the server: the kept file goes.
        QVERIFY(!QFileInfo::exists(copy));
        QVERIFY(!QFileInfo::exists(recordFile));
    }
    Start start;
    QVERIFY(start.started);
    QCOMPARE(start.prompts->messages(), QStringList());
}

void UnconfirmedPutsTest::fetchedBesideTheKeptFile_data()
{
    QTest::addColumn<QByteArray>("onServer");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<bool>("copyStays");
    const QStringList beingWritten{"10.7.0.1", "10.7.0.2", "192.0.2.77"};
    // Cut before its first byte, or emptied on purpose: the user says
    // which, and Yes puts it back.
    QTest::newRow("empty") << QByteArray() << QString() << beingWritten << false;
    // Cut inside a line: the cut, whatever any clock says.
    QTest::newRow("inside a line")
        << kBeingWritten.left(kBeingWritten.indexOf("10.7.0.2") + 4)
        << QStringLiteral("The htaccess file on 'Site' was cut at %1 of %2 bytes by an upload that was not seen to "
                          "its end. Until it is put back whole, the web server may answer every visitor with an "
                          "error (where the cut broke a line), or let in every address the rules after the cut "
                          "refused. The list shows the file that upload was writing; Upload writes it to the site "
                          "whole.")
               .arg(kBeingWritten.indexOf("10.7.0.2") + 4)
               .arg(kBeingWritten.size())
        << beingWritten << false;
    // Someone wrote the file since (or the server kept the old one): what
    // the server holds is never overwritten unasked.
    QTest::newRow("changed since") << kSiteFile
                                   << "An upload to 'Site' that wrote directly over the htaccess file was not seen to "
                                      "its end, and the file on the server is neither the file that upload was "
                                      "writing nor its beginning: it may be the file as it was before, or someone "
                                      "changed it since. The list shows the file on the server. The file that upload "
                                      "was writing is kept in COPY; Upload Backup writes it to the site."
                                   << QStringList{"10.1.2.3"} << true;
    QTest::newRow("whole") << kBeingWritten << QString() << beingWritten << false;
}

// Access of a site with a record of a cut put: a cut copy of the kept file
// lists the kept file, and Upload writes it whole over what the server
// holds now; another file is listed as it is. The record goes with the
// upload's success, never before; the kept file goes with it only where
// the server now holds it, else it stays as a backup.
void UnconfirmedPutsTest::fetchedBesideTheKeptFile()
{
    QFETCH(QByteArray, onServer);
    QFETCH(QString, told);
    QFETCH(QStringList, list);
    QFETCH(bool, copyStays);
    QVERIFY(startSite());
    QVERIFY(server->putFile("www/.htaccess", onServer));
    const QString folder = run->home.dataFolder();
    const pending_writes::Record record = siteRecord(*server);
    QCOMPARE(pending_writes::add(folder, record, kBeingWritten), QString());
    const QString copy = keptPath(folder, record);
    told.replace("COPY", copy);

    Window1 *w = Window1::existing();
    run->prompts->yesNoAnswers = {true};
    QVERIFY(fetch(w));
    QCOMPARE(run->prompts->kinds().count("yesno"), onServer.isEmpty() ? 1 : 0);
    QCOMPARE(run->prompts->messages(), told.isEmpty() ? QStringList() : QStringList{told});
    QCOMPARE(listed(w), list);
    QCOMPARE(pending_writes::read(folder).size(), 1);
    QCOMPARE(pending_writes::keptCopy(folder, record), std::optional<QByteArray>(kBeingWritten));
    QVERIFY(upload(w));
    QCOMPARE(denied(readFile(www() + "/.htaccess")), list);
    QVERIFY(!QFileInfo::exists(pending_writes::path(folder)));
    QVERIFY(!QFileInfo::exists(copy));
    QCOMPARE(readFile(backupOf(copy)), copyStays ? kBeingWritten : QByteArray());
}

// An upload whose put over the cut file the server turns down before
// writing changes nothing there: the earlier record and its copy stand.
void UnconfirmedPutsTest::refusedPutKeepsTheEarlierRecord()
{
    QVERIFY(startSite());
    QVERIFY(server->putFile("www/.htaccess", kBeingWritten.left(20)));
    // Read-only to its owner: the file goes by a put over it, which the
    // server refuses.
    QVERIFY(setMode(www() + "/.htaccess", 0444));
    const QString folder = run->home.dataFolder();
    const pending_writes::Record record = siteRecord(*server);
    QCOMPARE(pending_writes::add(folder, record, kBeingWritten), QString());

    Window1 *w = Window1::existing();
    QVERIFY(fetch(w));
    addAddress(w, "192.0.2.200");
    QVERIFY(!upload(w));
    QCOMPARE(readFile(www() + "/.htaccess"), kBeingWritten.left(20));
    const QList<pending_writes::Record> records = pending_writes::read(folder);
    QCOMPARE(records.size(), 1);
    QVERIFY(records.first().sameFile(record));
    QCOMPARE(pending_writes::keptCopy(folder, record), std::optional<QByteArray>(kBeingWritten));
}

// A record file of 50,000 entries: the start names a handful and counts
// the rest. A copy no record names stays (the put it was written for may
// have gone ahead without its record); a link at a record's copy goes,
// never what it leads to.
void UnconfirmedPutsTest::manyRecordsToldInShort()
{
    TestHome home;
    const QString folder = home.dataFolder();
    QVERIFY(QDir().mkpath(folder));
    QJsonArray entries;
    for (int i = 0; i < 50000; ++i)
        entries.append(QJsonObject{{"bookmark", QStringLiteral("Site %1").arg(i)},
                                   {"host", QStringLiteral("host%1.example").arg(i)},
                                   {"port", "21"},
                                   {"user", "me"},
                                   {"target", i == 2 ? "www/403.shtml" : "www/.htaccess"}});
    QVERIFY(writeFile(pending_writes::path(folder), QJsonDocument(entries).toJson()));
    const pending_writes::Record first{"Site 0", "host0.example", "21", "me", "www/.htaccess"};
    const pending_writes::Record gone{"Gone", "gone.example", "21", "me", "www/.htaccess"};
    const QString elsewhere = home.path() + "/elsewhere.txt";
    QVERIFY(writeFile(elsewhere, "left alone"));
    QVERIFY(QFile::link(elsewhere, pending_writes::copyPath(folder, first)));
    QVERIFY(writeFile(pending_writes::copyPath(folder, gone), kBeingWritten));
    const QString unnamed = folder + "/direct-put-notours.txt";
    QVERIFY(writeFile(unnamed, "not ours"));

    // None of the access files' copies is there: those are named in short too.
    // A link stood where one was kept: told so, with where it led.
    QString missing = QStringLiteral("'Site 0' (host0.example): A symbolic link stood where the file that upload was "
                                     "writing is kept (%1), leading to %2; Tarnwick never follows one, so it was "
                                     "removed, and the file itself is not there. The file it led to may be the file "
                                     "that upload was writing, whole: if you know it to be, choose this bookmark, "
                                     "then Upload Backup htaccess of %2 writes it to the site as it is.\n")
                          .arg(pending_writes::copyPath(folder, first), elsewhere);
    for (const int i : {1, 3, 4, 5})
        missing += QStringLiteral("'Site %1' (host%1.example): The file that upload was writing is missing from the "
                                  "data folder: %2.\n")
                       .arg(i)
                       .arg(pending_writes::copyPath(
                           folder, {"", QStringLiteral("host%1.example").arg(i), "21", "me", "www/.htaccess"}));
    // The copy no record names is told until its site's file is seen whole;
    // an older version's name holds no hash, so it is told as not verified.
    const QString goneCopy = datedKeptCopy(pending_writes::copyPath(folder, gone));

    Start start;
    QVERIFY(start.started);
    QCOMPARE(start.prompts->messages(),
             QStringList{"Uploads that wrote directly over files on these servers were not seen to their end:\n\n"
                         "'Site 0' (host0.example): www/.htaccess\n"
                         "'Site 1' (host1.example): www/.htaccess\n"
                         "'Site 2' (host2.example): www/403.shtml\n"
                         "'Site 3' (host3.example): www/.htaccess\n"
                         "'Site 4' (host4.example): www/.htaccess\n"
                         "and 49995 more.\n\n"
                         "The sites' files may be cut: until each is put back whole, its web server may answer "
                         "every visitor with an error (where the cut broke a line), "
                         "or let in every address the rules after the cut refused. Please upload the other files "
                         "again with Upload File.\n\n"
                         + missing
                         + "and 49994 more.\nWhere such an upload was cut, the end of the site's file is lost, and "
                           "Access lists what the server holds. What remains: Upload Backup of an earlier backup of "
                           "the site's file, or the addresses Tarnwick's IP profiles still hold, added to the list "
                           "again.\n\n"
                         + kUnverified + goneCopy + ": it holds 135 bytes, 9 lines, the last \"deny from 192.0.2.77\"."});
    QCOMPARE(readFile(pending_writes::copyPath(folder, gone)), kBeingWritten);
    QVERIFY(!QFileInfo(pending_writes::copyPath(folder, first)).isSymLink());
    QCOMPARE(readFile(elsewhere), QByteArray("left alone"));
    QCOMPARE(readFile(unnamed), QByteArray("not ours"));
    QCOMPARE(pending_writes::read(folder).size(), 50000);
}

void UnconfirmedPutsTest::uncheckedRecordNamesItsFileOnce_data()
{
    QTest::addColumn<QString>("endedBy");
    QTest::addColumn<QString>("told");  // the record's line in the start message
    const QString caveat = "www/.htaccess was written, but what the server left (its permissions, owner and group) "
                           "was not checked: the ftp client ended.";
    QTest::newRow("the reason names the file") << caveat << "'My Site' (127.0.0.1): " + caveat;
    const QString within = "The server stored the upload of www/.htaccess as a new file: its group is listed as "
                           "nogroup (it was listed as 33).";
    QTest::newRow("the reason names it within") << within << "'My Site' (127.0.0.1): " + within;
    QTest::newRow("the reason does not")
        << "The program ended while it connected again to check it."
        << "'My Site' (127.0.0.1): www/.htaccess. The program ended while it connected again to check it.";
}

// A put seen whole but not checked before the program ended: the start
// names its file once, whether or not the reason names it.
void UnconfirmedPutsTest::uncheckedRecordNamesItsFileOnce()
{
    QFETCH(QString, endedBy);
    QFETCH(QString, told);
    TestHome home;
    const QString folder = home.dataFolder();
    QVERIFY(QDir().mkpath(folder));
    pending_writes::Record record{"My Site", "127.0.0.1", "21", "me", "www/.htaccess"};
    record.ending = pending_writes::Record::Ending::Unchecked;
    record.endedBy = endedBy;
    QCOMPARE(pending_writes::add(folder, record), QString());

    Start start;
    QVERIFY(start.started);
    QCOMPARE(start.prompts->messages().size(), 1);
    const QString message = start.prompts->messages().first();
    QVERIFY2(message.contains(":\n\n" + told + "\n\n"), qPrintable(message));
    QVERIFY2(message.count("www/.htaccess") == 1, qPrintable(message));
}

void UnconfirmedPutsTest::strangerAtTheRecordFileNameIsTold_data()
{
    QTest::addColumn<QString>("stranger");
    QTest::addColumn<bool>("killed");  // the record is a put's the program was killed in
    // As after a cut: a link to a copy of the record file itself.
    QTest::newRow("symbolic link") << "a symbolic link" << false;
    QTest::newRow("named pipe") << "a named pipe" << false;
    QTest::newRow("symbolic link, put killed") << "a symbolic link" << true;
}

// After a cut, something that holds no record stands at the record file's
// name: the start moves it aside unread under a dated name (a link is
// never followed) and says so, naming every kept file with its date and
// length, and begins a new record file.
void UnconfirmedPutsTest::strangerAtTheRecordFileNameIsTold()
{
    QFETCH(QString, stranger);
    QFETCH(bool, killed);
    TestHome home;
    const QString folder = home.dataFolder();
    QVERIFY(QDir().mkpath(folder));
    FtpServer server;
    pending_writes::Record record{"Shop", "shop.example", "21", "shop", "public_html/.htaccess"};
    if (killed) {
        killMidPut(server);
        if (QTest::currentTestFailed())
            return;
        record = {"My Site", "127.0.0.1", QString::number(server.port()), kUser, "www/.htaccess"};
    } else {
        QCOMPARE(pending_writes::add(folder, record, kBeingWritten), QString());
    }
    const QString recordFile = pending_writes::path(folder);
    const QByteArray records = readFile(recordFile);
    // A copy an older version kept, under its name.
    const QString older = folder + "/direct-put-0123456789abcdef.txt";
    QVERIFY(writeFile(older, "deny from 10.0.0.9\n"));
    const QString copy = keptPath(folder, record);
    const QByteArray beingWritten = readFile(copy);
    QVERIFY(!beingWritten.isEmpty());
    const QString copies = datedKeptCopy(copy) + "\n\n" + kUnverified + datedKeptCopy(older)
        + ": it holds 19 bytes, 1 line, the last \"deny from 10.0.0.9\".";
    const QString elsewhere = home.path() + "/direct-puts-copy.json";
    QVERIFY(QFile::rename(recordFile, elsewhere));
    if (stranger == "a symbolic link")
        QVERIFY(QFile::link(elsewhere, recordFile));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(recordFile).constData(), 0644), 0);

    {
        Start start;
        QVERIFY(start.started);
        const QStringList aside = QDir(folder).entryList({"direct-puts-set-aside-*.json"}, QDir::System | QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(start.prompts->messages(),
                 QStringList{"A" + stranger.mid(1) + " stood where the record of uploads that wrote directly over a "
                             "site's file belongs (" + recordFile + "). It was moved aside without being read to "
                             + folder + "/" + aside.first() + ", and a new record of such uploads is begun."
                             + kRecordsUnused + kKeptFiles + copies});
        QCOMPARE(QFileInfo(folder + "/" + aside.first()).isSymLink(), stranger == "a symbolic link");
        // Set aside, a pipe is the program's own file: private.
        if (stranger == "a named pipe")
            QCOMPARE(modeOf(folder + "/" + aside.first()), 0600);
    }
    struct stat st;
    QVERIFY(::lstat(QFile::encodeName(recordFile).constData(), &st) != 0);
    QCOMPARE(readFile(elsewhere), records);
    // The kept files stay, whole.
    QCOMPARE(readFile(older), QByteArray("deny from 10.0.0.9\n"));
    QCOMPARE(readFile(copy), beingWritten);
}

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return childMain(1, argv, QByteArray(argv[2]).toInt(), argc > 3 && qstrcmp(argv[3], "fetched") == 0);
    QApplication application(argc, argv);
    UnconfirmedPutsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_unconfirmed_puts.moc"
