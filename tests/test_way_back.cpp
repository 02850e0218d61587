// After a direct put over the site's file is cut for real (the program
// killed mid-put on pure-ftpd), the data folder is damaged one way per row,
// as a sync tool, a backup restore, a permissions slip or a bookmark edit
// would. Following what the start says, then Access and Upload, never puts a
// broken rule on the site (a private Apache judges), and every way back that
// is still whole is found and written whole.
#include "core/app.h"
#include "core/pending_writes.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "platform/database.h"
#include "support/apache_server.h"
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
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <optional>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kUser = "site user";
const QString kPassword = "secret pw";
constexpr int kWaitMs = 30000;
constexpr int kRules = 6000;
const QString kAdded = QStringLiteral("192.0.2.77");
// A visitor no rule of the site's file denies.
const QString kVisitor = QStringLiteral("192.0.2.200");

int childMain(int argc, char **argv, int port)
{
    QApplication application(argc, argv);
    ScriptedPrompterGuard prompts;
    return runInApplication([port] {
        startChildFetchedUpload(Window1::existing(), port, kUser, kPassword, kAdded, TransferPalette::Stage::PlainPut);
    });
}

// A start in the current home, undone however the test leaves.
struct Start
{
    ScriptedPrompterGuard prompts;
    bool started = startUp();
    ~Start() { shutDown(); }
};

void chooseMySite(Window1 *w)
{
    w->PopupMenu1->setCurrentIndex(w->PopupMenu1->findText("My Site"));
}

// A direct put over the site's file, cut by killing the program mid-put;
// the file it was writing, kept in `folder`: its path and bytes.
void cutForReal(const FtpServer &server, const QByteArray &site, const QString &folder, QString *copy,
                QByteArray *kept)
{
    QProcess child;
    QByteArray out;
    QVERIFY2(childTransferring(child, {QString::number(server.port())}, &out, kWaitMs), out.constData());
    const QString file = server.root() + "/www/.htaccess";
    QTRY_VERIFY_WITH_TIMEOUT(readFile(file).size() > 4000 && readFile(file) != site, kWaitMs);
    QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
    QVERIFY(child.waitForFinished(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(processIds(QStringLiteral("127.0.0.1:%1").arg(server.port())), QList<int>(), kWaitMs);
    const pending_writes::Record mySite{"My Site", "127.0.0.1", QString::number(server.port()), kUser,
                                        "www/.htaccess"};
    *copy = keptPath(folder, mySite);
    *kept = readFile(*copy);
    QVERIFY(holdsEveryRule(*kept, site, kAdded));
}

// Apache's status for a visitor of the site whose access file is `file`.
int statusFor(const ApacheServer &apache, const QByteArray &file, const QString &client)
{
    if (!apache.setAccessFile(file))
        return -1;
    return apache.status(client, "/index.html");
}
}

class WayBackTest : public QObject
{
    Q_OBJECT
private slots:
    void wayBackAfterACut_data();
    void wayBackAfterACut();
    void olderCutRestoredFromABackup();
    void cutJudgedByContent_data();
    void cutJudgedByContent();
};

void WayBackTest::wayBackAfterACut_data()
{
    QTest::addColumn<QString>("damage");
    // How the server's cut file ends: "as cut", or trimmed back inside its
    // last line to this, as a cut at an earlier byte would leave it.
    QTest::addColumn<QString>("end");
    // The Upload puts the kept file back whole; else what the server holds,
    // without its cut line.
    QTest::addColumn<bool>("whole");
    // What the start says, and must not.
    QTest::addColumn<QString>("toldAtStart");
    QTest::addColumn<QString>("notAtStart");

    const QString noFollow = "Upload Backup writes one to its site as it is:\nCOPY";
    // Sync tool: the record is garbage, and the kept file cut short.
    QTest::newRow("record garbage, copy cut short")
        << "copy cut short" << "deny fro" << false << ": damaged, its bytes do not match the hash in its name"
        << noFollow;
    // The same server under another name: the record follows its bookmark.
    QTest::newRow("bookmark's host edited") << "host edited" << "as cut" << true << "" << "";
    QTest::newRow("bookmark's folder edited") << "folder edited" << "as cut" << true << "" << "";
    QTest::newRow("record's port a number") << "port a number" << "as cut" << true << "" << "";
    // Nothing whole is left: the cut line is left out; a shorter address is
    // a whole range to Apache.
    QTest::newRow("copy removed") << "copy removed" << "deny from 10.8" << false
                                  << "missing from the data folder: COPY" << "";
    // Each owner named as it is: the copy's, and the one who runs the
    // program, who alone may read it.
    const struct passwd *me = ::getpwuid(::geteuid());
    QTest::newRow("copy another user's")
        << "copy another user's" << "deny fro" << false
        << "cannot be read: it belongs to another user (nobody), and Tarnwick reads only its own files. As root, chown "
            + QString::fromLocal8Bit(me ? me->pw_name : "?") + " 'COPY' gives it back"
        << "changed";
    // A link where the copy belongs is removed, never followed, and told.
    QTest::newRow("copy a link") << "copy a link" << "deny fro" << false
                                 << "A symbolic link stood where the file that upload was writing is kept (COPY), "
                                    "leading to "
                                 << "";
    // The record gone, the copy still tells the start.
    QTest::newRow("record removed") << "record removed" << "as cut" << true << "has not been seen whole since" << "";
    // The bookmark deleted: Upload Backup of the copy is the way; another
    // bookmark that reaches the same folder by another name is never
    // offered it.
    QTest::newRow("bookmark deleted")
        << "bookmark deleted" << "deny" << true
        << "that bookmark was deleted, and no bookmark names that file now, so Access cannot find this record. "
           "Upload Backup htaccess of COPY"
        << "choose that bookmark";
}

void WayBackTest::wayBackAfterACut()
{
    QFETCH(QString, damage);
    QFETCH(QString, end);
    QFETCH(bool, whole);
    QFETCH(QString, toldAtStart);
    QFETCH(QString, notAtStart);

    ApacheServer apache;
    QVERIFY2(apache.start(), apache.errorLog().constData());
    FtpServer server;
    QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::PureFtpd, 100000, 0}));
    const QString www = server.root() + "/www";
    // A folder the FTP user may not write: the file goes over the site's.
    QVERIFY(QDir().mkpath(www));
    const QByteArray site = siteRules(kRules);
    QVERIFY(server.putFile("www/.htaccess", site));

    TestHome home;
    const QString folder = home.dataFolder();
    const QString file = www + "/.htaccess";
    QString copy;
    QByteArray kept;
    cutForReal(server, site, folder, &copy, &kept);
    if (QTest::currentTestFailed())
        return;
    QByteArray cut = readFile(file);
    QVERIFY(cut.size() < kept.size() && kept.startsWith(cut));
    if (end != "as cut") {
        // Back to its last whole line, then that much of the next one.
        cut = cut.left(cut.lastIndexOf('\n') + 1);
        QVERIFY(kept.mid(cut.size()).startsWith("deny from 10.8."));
        cut += end.toLatin1();
        QVERIFY(server.putFile("www/.htaccess", cut));
    }
    const QByteArray wholeLines = cut.left(cut.lastIndexOf('\n') + 1);

    const QString recordFile = pending_writes::path(folder);
    if (damage == "copy cut short") {
        QVERIFY(writeFile(recordFile, "\x01\x02 not a record"));
        QVERIFY(writeFile(copy, kept.left(wholeLines.size() / 2)));
    } else if (damage == "port a number") {
        QJsonArray records = QJsonDocument::fromJson(readFile(recordFile)).array();
        QCOMPARE(records.size(), 1);
        QJsonObject r = records[0].toObject();
        r.insert("port", server.port());
        records[0] = r;
        QVERIFY(writeFile(recordFile, QJsonDocument(records).toJson()));
    } else if (damage == "copy removed") {
        QVERIFY(QFile::remove(copy));
    } else if (damage == "copy another user's") {
        const struct passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        QVERIFY(::chown(QFile::encodeName(copy).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
    } else if (damage == "copy a link") {
        const QString elsewhere = home.path() + "/elsewhere.txt";
        QVERIFY(QFile::rename(copy, elsewhere));
        QVERIFY(QFile::link(elsewhere, copy));
    } else if (damage == "record removed") {
        QVERIFY(QFile::remove(recordFile));
    } else {
        // The bookmark is changed in the program, as the user would.
        Start start;
        QVERIFY(start.started);
        Database *db = app()->myDB2;
        const char *change = damage == "host edited"     ? "UPDATE Booksmarks SET Server='localhost' WHERE Name=?"
            : damage == "folder edited"                  ? "UPDATE Booksmarks SET Path='/www/' WHERE Name=?"
                                                         : "DELETE FROM Booksmarks WHERE Name=?";
        QVERIFY(db->begin() && db->execute(change, {"My Site"}) && db->commit());
    }

    Start start;
    QVERIFY(start.started);
    const QString atStart = start.prompts->messages().join("\n\n");
    if (!toldAtStart.isEmpty())
        QVERIFY2(atStart.contains(QString(toldAtStart).replace("COPY", copy)), qPrintable(atStart));
    if (!notAtStart.isEmpty())
        QVERIFY2(!atStart.contains(QString(notAtStart).replace("COPY", copy)), qPrintable(atStart));
    Window1 *w = Window1::existing();
    start.prompts->clear();

    if (damage == "copy cut short") {
        // Upload Backup of the damaged copy asks first; No writes nothing.
        chooseMySite(w);
        start.prompts->fileAnswers = {copy};
        start.prompts->yesNoAnswers = {false};
        w->_FTPUpload_Action();
        QCOMPARE(start.prompts->kinds(), (QStringList{"open", "yesno"}));
        QVERIFY2(start.prompts->asked.back().text.contains(copy + " is damaged"),
                 qPrintable(start.prompts->asked.back().text));
        QVERIFY(!Window9::existing() || !Window9::existing()->isVisible());
        QCOMPARE(readFile(file), cut);
        start.prompts->clear();
    }
    if (damage == "bookmark deleted") {
        // Another bookmark of the same server and folder, by another name:
        // it is never offered the copy, and Access leaves the cut line out.
        w->Listbox0.deleteAllRows();
        w->Listbox0.addRow(QStringList{"Other", "localhost", kUser, kPassword, "www/", QString::number(server.port()),
                                       "0", "", "", "d", "t", "7"});
        w->PopupMenu1->clear();
        w->PopupMenu1->addItems({"- Select a connection -", "Other"});
        w->PopupMenu1->setCurrentIndex(1);
        QVERIFY(fetch(w));
        QCOMPARE(start.prompts->kinds().count("yesno"), 0);
        QCOMPARE(listed(w), denied(wholeLines));
        // What the start named puts it back.
        start.prompts->fileAnswers = {copy};
        w->_FTPUpload_Action();
        QVERIFY(finished(QPointer<Window9>(Window9::existing())));
        QCOMPARE(start.prompts->kinds().count("yesno"), 0);
    } else {
        chooseMySite(w);
        start.prompts->yesNoAnswers = {true, true};
        QVERIFY(fetch(w));
        const QString atAccess = start.prompts->messages().join("\n\n");
        if (whole) {
            QCOMPARE(listed(w).size(), kRules + 1);
            QVERIFY(listed(w).contains(kAdded));
        } else {
            // What is left out is named.
            QVERIFY2(atAccess.contains("\"" + end + "\""), qPrintable(atAccess));
            QCOMPARE(listed(w), denied(wholeLines));
        }
        // A copy that cannot be read may still be whole.
        if (damage == "copy another user's")
            QVERIFY2(!atAccess.contains("no whole copy"), qPrintable(atAccess));
        QVERIFY(upload(w));
    }

    const QByteArray now = readFile(file);
    if (whole) {
        QCOMPARE(now, kept);
    } else {
        QCOMPARE(denied(now), denied(wholeLines));
        QVERIFY(!now.contains("\n" + end.toLatin1() + "\n"));
    }
    // Apache: nobody gets an error the whole file would not give, and no
    // range appears that nobody chose.
    QCOMPARE(statusFor(apache, kept, kVisitor), 200);
    QCOMPARE(statusFor(apache, now, kVisitor), 200);
    QCOMPARE(statusFor(apache, now, "10.8.254.254"), 200);
    QCOMPARE(statusFor(apache, now, "10.8.0.1"), 403);
}

// A cut is put back whole, then the user removes the last rows and uploads;
// then the data folder is restored from a backup made before, holding that
// cut's record and kept file. The site's file ends at a line end, so it may
// be a whole shorter file: Access asks, and answered no, the Upload leaves
// the rows out.
void WayBackTest::olderCutRestoredFromABackup()
{
    FtpServer server;
    QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::PureFtpd, 100000, 0}));
    const QString file = server.root() + "/www/.htaccess";
    QVERIFY(QDir().mkpath(server.root() + "/www"));
    const QByteArray site = siteRules(kRules);
    QVERIFY(server.putFile("www/.htaccess", site));
    TestHome home;
    const QString folder = home.dataFolder();
    QString copy;
    QByteArray kept;
    cutForReal(server, site, folder, &copy, &kept);
    if (QTest::currentTestFailed())
        return;
    // The backup was made an hour before the rows were removed: its kept
    // file's name holds the time it was kept.
    QJsonArray records = QJsonDocument::fromJson(readFile(pending_writes::path(folder))).array();
    QCOMPARE(records.size(), 1);
    QJsonObject r = records[0].toObject();
    const QString name = r.value("copy").toString();
    const qsizetype at = QStringLiteral("htaccess-kept-").size();
    const QDateTime keptAt = QDateTime::fromString(name.mid(at, 15), "yyyyMMdd-HHmmss");
    QVERIFY2(keptAt.isValid(), qPrintable(name));
    const QString olderName = name.left(at) + keptAt.addSecs(-3600).toString("yyyyMMdd-HHmmss") + name.mid(at + 15);
    r.insert("copy", olderName);
    records[0] = r;
    const QByteArray backupRecords = QJsonDocument(records).toJson();

    Start start;
    QVERIFY(start.started);
    Window1 *w = Window1::existing();
    chooseMySite(w);
    start.prompts->clear();
    QVERIFY(fetch(w));
    QCOMPARE(listed(w).size(), kRules + 1);
    QVERIFY(upload(w));
    QCOMPARE(readFile(file), kept);
    // The last rows removed on purpose.
    const QStringList before = listed(w);
    for (int i = 0; i < 3; ++i)
        w->Listbox1->removeRow(w->Listbox1->lastIndex());
    const QStringList kept3 = before.mid(0, before.size() - 3);
    QCOMPARE(listed(w), kept3);
    QVERIFY(upload(w));
    QCOMPARE(denied(readFile(file)), kept3);

    QVERIFY(writeFile(pending_writes::path(folder), backupRecords));
    QVERIFY(writeFile(folder + "/" + olderName, kept));
    start.prompts->clear();
    start.prompts->yesNoAnswers = {false};
    QVERIFY(fetch(w));
    QCOMPARE(start.prompts->kinds(), (QStringList{"yesno", "msg"}));
    const QString question = start.prompts->asked.front().text;
    QVERIFY2(question.contains("may be cut: it is the beginning of " + folder + "/" + olderName), qPrintable(question));
    QCOMPARE(listed(w), kept3);
    QVERIFY(upload(w));
    QCOMPARE(denied(readFile(file)), kept3);
    // What that put was writing stays as a backup, and is never asked about
    // again.
    QCOMPARE(start.prompts->messages().value(0),
             "The file that upload was writing stays as a backup in " + backupOf(folder + "/" + olderName)
                 + "; Upload Backup writes it to the site. The list shows the file on the server.");
    QCOMPARE(readFile(backupOf(folder + "/" + olderName)), kept);
    start.prompts->clear();
    QVERIFY(fetch(w));
    QCOMPARE(start.prompts->asked.size(), size_t(0));
}

void WayBackTest::cutJudgedByContent_data()
{
    QTest::addColumn<QString>("change");
    // The answers to the questions asked, in order; a question asked with
    // none left is a failure.
    QTest::addColumn<QList<bool>>("answers");
    // What a question, if any, must say; empty: none is asked.
    QTest::addColumn<QStringList>("asked");
    // What the messages must say, and must not.
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QString>("notTold");
    // What the site holds at the end: "kept" (the file the cut put was
    // writing), or "expected" (what the row makes).
    QTest::addColumn<QString>("holds");

    const QString shorter = "It ends at a line end, so it may be the cut, or a whole shorter file written since: the "
                            "server's file holds SITEBYTES bytes in SITELINES lines, the kept file KEPTBYTES bytes in "
                            "KEPTLINES lines.";
    // No clock decides: a server giving its time 2 hours ahead, another
    // time zone at Access, a copy touched since.
    QTest::newRow("server time 2 hours ahead, cut inside a line")
        << "server time ahead" << QList<bool>{false} << QStringList{} << QStringList{"was cut at"} << "" << "kept";
    QTest::newRow("time zone changed since the cut")
        << "time zone" << QList<bool>{false} << QStringList{} << QStringList{"was cut at"} << "" << "kept";
    QTest::newRow("two copies, the older one touched")
        << "older copy touched" << QList<bool>{} << QStringList{} << QStringList{"was cut at"} << "" << "kept";
    // A whole shorter file at a line end: asked, in those words.
    QTest::newRow("shorter whole file, Yes")
        << "shorter whole file" << QList<bool>{true} << QStringList{"may be cut", shorter} << QStringList{}
        << "was cut at" << "kept";
    QTest::newRow("shorter whole file, No")
        << "shorter whole file" << QList<bool>{false} << QStringList{"may be cut", shorter}
        << QStringList{"stays as a backup"} << "was cut at" << "expected";
    // Never called whole: its broken end is left out.
    QTest::newRow("legacy copy cut short, no record")
        << "legacy copy" << QList<bool>{true}
        << QStringList{"it cannot be verified", "Its last line has no line end, so it is a cut's broken end: the "
                                                "list leaves \"deny from 10.8\" out."}
        << QStringList{} << "puts it back whole" << "expected";
    QTest::newRow("Upload Backup of a damaged copy, Yes")
        << "damaged copy" << QList<bool>{true}
        << QStringList{"is damaged", "Its last line, \"deny from 10.8\", has no line end",
                       "the site will hold EXPECTEDBYTES bytes in EXPECTEDLINES lines"}
        << QStringList{} << "" << "expected";
    // A backup the user kept holds a rule cut short: Upload Backup leaves
    // it out too.
    QTest::newRow("Upload Backup of a file holding a rule cut short")
        << "backup with deny fro" << QList<bool>{} << QStringList{}
        << QStringList{"Line 3: deny fro\n", "Apache refuses the whole file for such a line"} << "" << "expected";
    QTest::newRow("record and copy both gone")
        << "both gone" << QList<bool>{} << QStringList{}
        << QStringList{"Line LASTLINE: deny fro\n", "Apache refuses the whole file for it today"} << "" << "expected";
}

// A real cut on pure-ftpd, then one change per row; Access and Upload (or
// Upload Backup) as the messages advise. The site's file is judged by its
// bytes alone, and a private Apache finds no error and no range nobody
// chose on the site at the end.
void WayBackTest::cutJudgedByContent()
{
    QFETCH(QString, change);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, told);
    QFETCH(QString, notTold);
    QFETCH(QString, holds);

    ApacheServer apache;
    QVERIFY2(apache.start(), apache.errorLog().constData());
    FtpServer server;
    QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::PureFtpd, 100000, 0}));
    const QString www = server.root() + "/www";
    QVERIFY(QDir().mkpath(www));
    const QByteArray site = siteRules(kRules);
    QVERIFY(server.putFile("www/.htaccess", site));
    TestHome home;
    const QString folder = home.dataFolder();
    const QString file = www + "/.htaccess";
    QString copy;
    QByteArray kept;
    cutForReal(server, site, folder, &copy, &kept);
    if (QTest::currentTestFailed())
        return;
    QByteArray cut = readFile(file);
    QVERIFY(cut.size() < kept.size() && kept.startsWith(cut));
    // Inside a line, as most cuts are; "deny fro" where the row needs it.
    if (change == "both gone") {
        cut = cut.left(cut.lastIndexOf('\n') + 1);
        QVERIFY(kept.mid(cut.size()).startsWith("deny from 10.8."));
        cut += "deny fro";
    } else if (cut.endsWith('\n') || cut.endsWith('\r')) {
        cut.chop(2);
    }
    QVERIFY(server.putFile("www/.htaccess", cut));
    // The file's beginning up to the line end after `from` bytes.
    const auto lineEndAfter = [&kept](qsizetype from) { return kept.left(kept.indexOf('\n', from) + 1); };
    QByteArray expected;
    const QString recordFile = pending_writes::path(folder);
    // Another time zone for the rest of the row only, however it ends.
    struct Zone
    {
        std::optional<QByteArray> before;
        ~Zone()
        {
            if (!before)
                return;
            if (before->isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", *before);
            ::tzset();
        }
    } zone;
    if (change == "server time ahead") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(2 * 3600), QFileDevice::FileModificationTime));
    } else if (change == "time zone") {
        zone.before = qEnvironmentVariableIsSet("TZ") ? qgetenv("TZ") : QByteArray();
        qputenv("TZ", "Asia/Tokyo");
        ::tzset();
    } else if (change == "older copy touched") {
        // An earlier cut's copy, without the added address, kept an hour
        // before by its name, and touched since.
        const QByteArray records = readFile(recordFile);
        const pending_writes::Record recorded = pending_writes::read(folder).value(0);
        const QByteArray older = kept.left(kept.lastIndexOf("deny from " + kAdded.toLatin1()));
        QVERIFY(older.size() > cut.size());
        pending_writes::Record added;
        QCOMPARE(pending_writes::add(folder, recorded, older, &added), QString());
        const QString olderCopy = folder + "/" + added.copy;
        const qsizetype at = QStringLiteral("htaccess-kept-").size();
        const QString stamp = QDateTime::fromString(added.copy.mid(at, 15), "yyyyMMdd-HHmmss")
                                  .addSecs(-3600)
                                  .toString("yyyyMMdd-HHmmss");
        QVERIFY(QFile::rename(olderCopy, folder + "/" + added.copy.left(at) + stamp + added.copy.mid(at + 15)));
        QVERIFY(writeFile(recordFile, records));
        QVERIFY(writeFile(folder + "/" + added.copy.left(at) + stamp + added.copy.mid(at + 15), older));
    } else if (change == "shorter whole file") {
        // Another tool wrote the kept file's first rules, whole.
        expected = kept.left(kept.indexOf("deny from 10.8.1.244\n"));
        QVERIFY(expected.endsWith('\n'));
        QVERIFY(server.putFile("www/.htaccess", expected));
    } else if (change == "legacy copy") {
        // An older version's copy, cut short itself, and no record.
        expected = lineEndAfter(cut.size() + 100);
        const QByteArray fields = "127.0.0.1\n" + QByteArray::number(server.port()) + "\n" + kUser.toUtf8()
            + "\nwww/.htaccess";
        const QString legacy = folder + "/direct-put-"
            + QString::fromLatin1(QCryptographicHash::hash(fields, QCryptographicHash::Sha256).toHex().left(16))
            + ".txt";
        QVERIFY(QFile::remove(copy));
        QVERIFY(QFile::remove(recordFile));
        QVERIFY(writeFile(legacy, expected + "deny from 10.8"));
        copy = legacy;
    } else if (change == "damaged copy") {
        expected = lineEndAfter(kept.size() / 2);
        QVERIFY(writeFile(copy, expected + "deny from 10.8"));
    } else if (change == "backup with deny fro") {
        expected = site;
        copy = home.path() + "/htaccess-saved.txt";
        QVERIFY(writeFile(copy, site.left(site.indexOf('\n', site.indexOf('\n') + 1) + 1) + "deny fro\n"
                                    + site.mid(site.indexOf('\n', site.indexOf('\n') + 1) + 1)));
    } else if (change == "both gone") {
        expected = cut.left(cut.lastIndexOf('\n') + 1);
        QVERIFY(QFile::remove(copy));
        QVERIFY(QFile::remove(recordFile));
    }
    const QByteArray copyBefore = readFile(copy);
    const QByteArray onSite = readFile(file);
    const auto filled = [&](QString text) {
        return text.replace("SITEBYTES", QString::number(onSite.size()))
            .replace("SITELINES", QString::number(onSite.count('\n')))
            .replace("KEPTBYTES", QString::number(kept.size()))
            .replace("KEPTLINES", QString::number(kept.count('\n')))
            .replace("EXPECTEDBYTES", QString::number(expected.size()))
            .replace("EXPECTEDLINES", QString::number(expected.count('\n')))
            .replace("LASTLINE", QString::number(onSite.count('\n') + 1));
    };

    {
        Start start;
        QVERIFY(start.started);
        Window1 *w = Window1::existing();
        chooseMySite(w);
        start.prompts->clear();
        start.prompts->yesNoAnswers = std::deque<bool>(answers.begin(), answers.end());
        if (change == "damaged copy" || change == "backup with deny fro") {
            start.prompts->fileAnswers = {copy};
            w->_FTPUpload_Action();
            QVERIFY(finished(QPointer<Window9>(Window9::existing())));
        } else {
            QVERIFY(fetch(w));
            QVERIFY(upload(w));
        }
        QStringList questions;
        for (const auto &a : start.prompts->asked) {
            if (a.kind == "yesno")
                questions << a.text;
        }
        QCOMPARE(questions.size(), asked.isEmpty() ? 0 : 1);
        for (const QString &words : asked)
            QVERIFY2(questions.value(0).contains(filled(words)), qPrintable(questions.value(0)));
        const QString messages = start.prompts->messages().join("\n\n");
        for (const QString &words : told)
            QVERIFY2(messages.contains(filled(words)), qPrintable(messages));
        if (!notTold.isEmpty())
            QVERIFY2(!messages.contains(notTold) && !questions.join("\n").contains(notTold), qPrintable(messages));
    }

    const QByteArray now = readFile(file);
    const QByteArray whole = holds == "kept" ? kept : expected;
    QCOMPARE(denied(now), denied(whole));
    if (change == "damaged copy" || change == "backup with deny fro")
        QCOMPARE(readFile(copy), copyBefore);
    // No error for anyone, no range nobody chose, and every address the
    // file it should hold denies is denied.
    QCOMPARE(statusFor(apache, now, kVisitor), 200);
    QCOMPARE(statusFor(apache, now, "10.8.254.254"), 200);
    QCOMPARE(statusFor(apache, now, "10.8.0.1"), 403);
    if (whole.contains("deny from " + kAdded.toLatin1()))
        QCOMPARE(statusFor(apache, now, kAdded), 403);
}

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return childMain(1, argv, QByteArray(argv[2]).toInt());
    QApplication application(argc, argv);
    WayBackTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_way_back.moc"
