// The file a direct put writes over the site's file is the way back when the
// put is cut: it is on the disk before the put starts, a damaged record or
// copy is told and costs nothing, and a copy whose content never reached
// the server stays as a backup Upload Backup takes.
#include "core/pending_writes.h"
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "platform/shell.h"
#include "support/cut_put.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/tmpfs_mount.h"
#include "support/upload_fixture.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

#include <sys/statvfs.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// The server's file a put of kBeingWritten cut at a line's end.
const QByteArray kCut = kBeingWritten.left(kBeingWritten.indexOf("deny from 10.7.0.2"));

// Fills the file system of `folder` until `bytes` are left, and `inodes`
// (-1: as many as there are).
bool fillUntil(const QString &folder, qint64 bytes, qint64 inodes)
{
    const auto left = [&folder](bool files) -> qint64 {
        struct statvfs fs;
        if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
            return -1;
        return files ? qint64(fs.f_favail) : qint64(fs.f_bavail) * qint64(fs.f_frsize);
    };
    const qint64 spare = left(false) - bytes;
    if (spare < 0 || !writeFile(folder + "/filler", QByteArray(spare, 'x')))
        return false;
    for (int i = 0; inodes >= 0 && left(true) > inodes; ++i) {
        if (!writeFile(folder + QStringLiteral("/filler-%1").arg(i), QByteArray()))
            return false;
    }
    return inodes < 0 || left(true) == inodes;
}


// The files of the data folder that keep a cut put's way back.
QStringList keptFiles(const QString &folder)
{
    return QDir(folder).entryList({"direct-put-*", "htaccess-kept*", "htaccess-backup*"},
                                  QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}
}

class KeptCopiesTest : public UploadSiteTest
{
    Q_OBJECT
private slots:
    void cleanup() { endSite(); }
    void noDirectPutWithoutItsCopy_data();
    void noDirectPutWithoutItsCopy();
    void damagedRecordOrCopyIsTold_data();
    void damagedRecordOrCopyIsTold();
    void copyWithoutItsRecord_data();
    void copyWithoutItsRecord();
    void stopOnceThePutWasWholeIsNoCut();
    void copyStaysUnlessItsContentIsWritten_data();
    void copyStaysUnlessItsContentIsWritten();
    void restoreWithTheHeaderSettlesItsCopy();
    void fullDataFolderAtAccessSaysTheSiteIsStillCut();
    void olderRecordRestoredOverANewerCut();
    void copyTiedToNoBookmarkIsToldSo();
};

void KeptCopiesTest::noDirectPutWithoutItsCopy_data()
{
    QTest::addColumn<qint64>("bytesLeft");
    QTest::addColumn<qint64>("inodesLeft");
    QTest::addColumn<QString>("unwritten");
    // Less room than the copy takes.
    QTest::newRow("copy") << qint64(64 * 1024) << qint64(-1) << "htaccess-kept-";
    // Room for the copy and the client's password file, none for the record.
    QTest::newRow("record") << qint64(-1) << qint64(0) << "direct-puts.json";
}

// The data folder cannot take the copy or its record: nothing is written to
// the server, and the message names the file that could not be written.
void KeptCopiesTest::noDirectPutWithoutItsCopy()
{
    QFETCH(qint64, bytesLeft);
    QFETCH(qint64, inodesLeft);
    QFETCH(QString, unwritten);
    auto server = std::make_unique<FtpServer>();
    QVERIFY(server->start(kSiteUser, kSitePassword));
    // A folder the FTP user may not write: the file goes over the site's.
    QVERIFY(QDir().mkpath(server->root() + "/www"));
    QVERIFY(server->putFile("www/.htaccess", kSiteFile));

    StartedApp run(false);
    TmpfsMount data;
    QVERIFY(data.mount(run.home.dataFolder(), 2048, 100));
    QVERIFY(run.start());
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText("0");
    chooseSiteBookmark(w, server->port(), kSiteUser, kSitePassword);
    const QByteArray backup = siteRules(20000);
    const QString backupPath = run.home.path() + "/htaccess-backup.txt";
    QVERIFY(writeFile(backupPath, backup));
    const QString folder = run.home.dataFolder();
    // The client's password file and its folder come first.
    const qint64 netrc = QFileInfo::exists(folder + "/netrc") ? 1 : 2;
    QVERIFY(fillUntil(folder, bytesLeft < 0 ? backup.size() + 64 * 1024 : bytesLeft,
                      inodesLeft == 0 ? netrc + 1 : inodesLeft));

    run.prompts->fileAnswers = {backupPath};
    w->_FTPUpload_Action();
    QVERIFY(!finished(QPointer<Window9>(Window9::existing())));
    QCOMPARE(readFile(server->root() + "/www/.htaccess"), kSiteFile);
    QCOMPARE(filesIn(server->root() + "/www"), QStringList{".htaccess"});
    const QString told = run.prompts->messages().value(0);
    QVERIFY2(told.contains(folder + "/" + unwritten) && told.contains("No space left on device"), qPrintable(told));
    QCOMPARE(keptFiles(folder), QStringList());
}

void KeptCopiesTest::damagedRecordOrCopyIsTold_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("garbage record") << "garbage";
    QTest::newRow("folder for a record") << "folder";
    QTest::newRow("copy removed") << "removed";
    QTest::newRow("copy changed") << "changed";
    // Emptied, it is told with its size too.
    QTest::newRow("copy emptied") << "emptied";
}

// After a cut, the record file cannot be used or the copy is not the file
// it was. A record file that cannot be used is set aside at start, and the
// copy, tied to its site by its name, is the way back at Access: Upload
// puts it back whole. A copy that is not what its record says is never
// recommended, and where no way back is left the messages say what is
// known and what remains. Nothing in the data folder is deleted for it.
void KeptCopiesTest::damagedRecordOrCopyIsTold()
{
    QFETCH(QString, damage);
    auto server = std::make_unique<FtpServer>();
    QVERIFY(server->start(kSiteUser, kSitePassword));
    QVERIFY(server->makeFolder("www"));
    QVERIFY(server->putFile("www/.htaccess", kCut));

    StartedApp run(false);
    const QString folder = run.home.dataFolder();
    QVERIFY(QDir().mkpath(folder));
    const pending_writes::Record record = siteRecord(*server);
    QCOMPARE(pending_writes::add(folder, record, kBeingWritten), QString());
    const QString copy = keptPath(folder, record);
    const QString recordFile = pending_writes::path(folder);
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(kBeingWritten, QCryptographicHash::Sha256).toHex());
    const bool setAside = damage == "garbage" || damage == "folder";
    QString atStart, atAccess;
    const QString header = "An upload that wrote directly over the file on the server was not seen to its end:\n\n"
                           "'Site' (127.0.0.1): www/.htaccess\n\nThe site's file may be cut: until it is put back "
                           "whole, the web server may answer every visitor with an error (where the cut broke a line), "
                           "or let in every address the rules after the cut refused.\n\n'Site' (127.0.0.1): ";
    const QString access = "An upload to 'Site' that wrote directly over the htaccess file was not seen to its end, "
                           "so the file on the server may be cut. ";
    const QString remains = "What remains: Upload Backup of an earlier backup of the site's file, or the addresses "
                            "Tarnwick's IP profiles still hold, added to the list again.";
    const QString startEnd = "\nWhere such an upload was cut, the end of the site's file is lost, and Access lists "
                             "what the server holds. " + remains;
    const QString lost = QStringLiteral(" The server holds %1 bytes of it, which the list shows; if that upload was "
                                        "cut, the end of the file is lost, and no whole copy of it is kept. ")
                             .arg(kCut.size())
        + remains;
    if (setAside) {
        QVERIFY(QFile::remove(recordFile));
        QVERIFY(damage == "folder" ? QDir().mkdir(recordFile) : writeFile(recordFile, "not json {"));
        const QString what = damage == "folder"
            ? "A folder stood where the record of uploads that wrote directly over a site's file belongs ("
                + recordFile + "). It was moved aside without being read"
            : "The record of uploads that wrote directly over a site's file cannot be read (" + recordFile
                + ": It does not hold a list of records.). It was moved aside as it is";
        atStart = what + " to " + folder + "/ASIDE, and a new record of such uploads is begun." + kRecordsUnused
            + kKeptFiles + datedKeptCopy(copy);
    } else if (damage == "removed") {
        QVERIFY(QFile::remove(copy));
        const QString missing = "The file that upload was writing is missing from the data folder: " + copy + ".";
        atStart = header + missing + startEnd;
        atAccess = access + missing + lost;
    } else {
        const bool emptied = damage == "emptied";
        QVERIFY(writeFile(copy, emptied ? QByteArray() : QByteArray("deny from 10.0.0.0/8\n")));
        // Told as damaged, with what it holds, and never to be written.
        const QString unlike = QStringLiteral("The file kept for that upload, %1, is damaged: it is not the file it "
                                              "was writing (%2 bytes, SHA-256 %3); it holds %4. It is no way back: "
                                              "never write it to the site with Upload Backup. It is left as it is.")
                                   .arg(copy)
                                   .arg(kBeingWritten.size())
                                   .arg(sha)
                                   .arg(emptied ? "0 bytes: nothing"
                                                : "21 bytes, 1 line, the last \"deny from 10.0.0.0/8\"");
        atStart = header + unlike + startEnd;
        atAccess = access + unlike + lost;
    }
    const QByteArray copyBefore = readFile(copy);
    const QByteArray recordBefore = readFile(recordFile);

    QVERIFY(run.start());
    const QStringList aside = QDir(folder).entryList({"direct-puts-set-aside-*"}, QDir::Files | QDir::Dirs);
    QCOMPARE(aside.size(), setAside ? 1 : 0);
    QCOMPARE(run.prompts->messages(), QStringList{QString(atStart).replace("ASIDE", aside.value(0))});
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText("0");
    chooseSiteBookmark(w, server->port(), kSiteUser, kSitePassword);
    run.prompts->yesNoAnswers = {true};
    QVERIFY(fetch(w));
    if (setAside) {
        // The copy alone is the way back: asked, it is listed.
        QCOMPARE(run.prompts->asked.back().kind, QString("yesno"));
        // Its age by the date in its name, never by the file's own date;
        // ending at a line end, it may be a whole shorter file.
        const QString question = run.prompts->asked.back().text;
        const QDateTime named =
            QDateTime::fromString(QFileInfo(copy).fileName().mid(14, 15), "yyyyMMdd-HHmmss");
        QVERIFY2(question.startsWith("The htaccess file on 'Site' may be cut: it is the beginning of " + copy
                                     + " (kept " + named.toString("yyyy-MM-dd HH:mm") + ", ")
                     && question.endsWith(QStringLiteral(
                                              " ago), a file that an upload to that site was writing directly over "
                                              "it. It ends at a line end, so it may be the cut, or a whole shorter "
                                              "file written since: the server's file holds %1 bytes in 7 lines, the "
                                              "kept file %2 bytes in 9 lines. List the kept file, so that Upload puts "
                                              "it back whole?")
                                              .arg(kCut.size())
                                              .arg(kBeingWritten.size())),
                 qPrintable(question));
        QCOMPARE(run.prompts->messages().size(), 1);
        QCOMPARE(listed(w), (QStringList{"10.7.0.1", "10.7.0.2", "192.0.2.77"}));
    } else {
        QCOMPARE(run.prompts->messages().value(1), atAccess);
        QCOMPARE(listed(w), QStringList{"10.7.0.1"});
    }
    QVERIFY(upload(w));
    QCOMPARE(denied(readFile(server->root() + "/www/.htaccess")), listed(w));
    QVERIFY(!QFileInfo::exists(recordFile));
    if (setAside) {
        // Its content is on the server: the copy goes; what was set aside stays.
        QVERIFY(!QFileInfo::exists(copy));
        const QString moved = folder + "/" + aside.first();
        QCOMPARE(QFileInfo(moved).isDir(), damage == "folder");
        if (damage == "garbage")
            QCOMPARE(readFile(moved), recordBefore);
    } else {
        // Whatever copy is there stays as it is, and is not recommended.
        QCOMPARE(readFile(copy), copyBefore);
        QVERIFY(!run.prompts->messages().join("\n").contains("Upload Backup writes it"));
    }
}

void KeptCopiesTest::copyWithoutItsRecord_data()
{
    QTest::addColumn<QString>("copyName");  // "kept", "backup", "changed"
    QTest::addColumn<QByteArray>("onServer");  // "none": the server has no such file
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("copyAfter");  // "gone", "backup", "kept"
    // What became of the record file while Tarnwick ran: "removed", or
    // "garbage", which Access sets aside so that the Upload can go.
    QTest::addColumn<QString>("recordFile");
    const QStringList beingWritten{"10.7.0.1", "10.7.0.2", "192.0.2.77"};
    const QStringList server{"10.7.0.1"};
    QTest::newRow("cut, listed") << "kept" << kCut << true << beingWritten << "gone" << "removed";
    QTest::newRow("cut, listed, record file garbage")
        << "kept" << kCut << true << beingWritten << "gone" << "garbage";
    // Some servers delete a cut upload.
    QTest::newRow("gone, listed") << "kept" << QByteArray("none") << true << beingWritten << "gone" << "removed";
    // The owner removed the last rules on purpose: the copy is settled and
    // never takes the shorter file for a cut again.
    QTest::newRow("last rules removed on purpose") << "kept" << kCut << false << server << "backup" << "removed";
    // Someone changed the site's file since: Upload settles the copy too.
    QTest::newRow("changed since") << "kept" << kSiteFile << false << QStringList{"10.1.2.3"} << "backup"
                                   << "removed";
    QTest::newRow("a backup is never compared") << "backup" << kCut << false << server << "backup" << "removed";
    QTest::newRow("a copy that changed is no one's") << "changed" << kCut << false << server << "kept" << "removed";
}

// A kept copy whose record is gone is still the way back: its name ties
// it to its site. Where the site's file is its beginning (or gone), Access
// asks, and lists it when told; answered no, or once an Upload has written
// the site's file whole, it stays only as a backup, no longer compared.
void KeptCopiesTest::copyWithoutItsRecord()
{
    QFETCH(QString, copyName);
    QFETCH(QByteArray, onServer);
    QFETCH(bool, answer);
    QFETCH(QStringList, list);
    QFETCH(QString, copyAfter);
    QFETCH(QString, recordFile);
    QVERIFY(startSite());
    if (onServer == "none")
        QVERIFY(QFile::remove(www() + "/.htaccess"));
    else
        QVERIFY(server->putFile("www/.htaccess", onServer));
    const QString folder = run->home.dataFolder();
    const pending_writes::Record record = siteRecord(*server);
    QCOMPARE(pending_writes::add(folder, record, kBeingWritten), QString());
    QString copy = keptPath(folder, record);
    QVERIFY(recordFile == "garbage" ? writeFile(pending_writes::path(folder), "not json {")
                                    : QFile::remove(pending_writes::path(folder)));
    if (copyName == "backup") {
        QVERIFY(QFile::rename(copy, backupOf(copy)));
        copy = backupOf(copy);
    } else if (copyName == "changed") {
        QVERIFY(writeFile(copy, kBeingWritten + "deny from 10.7.0.3\n"));
    }
    const QByteArray kept = readFile(copy);
    const bool asked = copyName == "kept" && onServer != kSiteFile;

    Window1 *w = Window1::existing();
    run->prompts->yesNoAnswers = {answer};
    QVERIFY(fetch(w));
    QCOMPARE(run->prompts->kinds().contains("yesno"), asked);
    QCOMPARE(listed(w), list);
    if (recordFile == "garbage") {
        // Told once, before the question.
        QCOMPARE(run->prompts->kinds(), (QStringList{"msg", "yesno"}));
        QVERIFY2(run->prompts->messages().first().contains("It was moved aside as it is"),
                 qPrintable(run->prompts->messages().first()));
        run->prompts->clear();
    }
    if (asked && !answer) {
        QCOMPARE(run->prompts->messages(),
                 QStringList{"The file that upload was writing stays as a backup in " + backupOf(copy)
                             + "; Upload Backup writes it to the site. The list shows the file on the server."});
        // Never asked again.
        run->prompts->clear();
        QVERIFY(fetch(w));
        QCOMPARE(run->prompts->asked.size(), size_t(0));
    }
    run->prompts->clear();
    QVERIFY(upload(w));
    QCOMPARE(denied(readFile(www() + "/.htaccess")), list);
    const QString backup = copyName == "kept" ? backupOf(copy) : copy;
    if (copyAfter == "gone") {
        QVERIFY(!QFileInfo::exists(copy));
        QVERIFY(!QFileInfo::exists(backup));
    } else if (copyAfter == "backup") {
        QCOMPARE(QFileInfo::exists(copy), copyName != "kept");
        QCOMPARE(readFile(backup), kept);
        // Told where it stays, by the Upload that settled it.
        QCOMPARE(run->prompts->messages(),
                 onServer == kSiteFile ? QStringList{keptAsBackupMessage("Site", backup)} : QStringList());
    } else {
        QCOMPARE(readFile(copy), kept);
    }
    QCOMPARE(keptFiles(folder).size(), copyAfter == "gone" ? 0 : 1);
}

// On vsftpd, the direct put's 226 and the client's full count are in the
// terminal, not yet read, when the user stops the upload: the site's file
// is whole, and the words say so, not "cut".
void KeptCopiesTest::stopOnceThePutWasWholeIsNoCut()
{
    QVERIFY(startSite(FtpServer::Kind::Vsftpd));
    // A folder the FTP user may not write: the file goes over the site's.
    QVERIFY(::chown(QFile::encodeName(www()).constData(), 0, 0) == 0);
    Window1 *w = Window1::existing();
    QVERIFY(fetch(w));
    addAddress(w, "192.0.2.9");
    run->prompts->clear();
    w->UploadBevel1_Action();
    QPointer<Window7> p = Window7::existing();
    QVERIFY(p);
    // Ticks by hand, then none: what the client says stays unread.
    QVERIFY(tickUntil(p, TransferPalette::Stage::PlainPut));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(www() + "/.htaccess") == readFile(w->workingCopyPath())
                                 && p->mShell->partialLine().endsWith("ftp> "),
                             kSiteWaitMs);
    run->prompts->yesNoAnswers = {true};
    p->close();
    QCOMPARE(run->prompts->messages(),
             QStringList{"The upload had written the file on the server whole when it was stopped (the server "
                         "confirmed every byte), but what the server made of it was not checked. Please check that "
                         "the site still opens; if it does not, check the file's permissions, owner and group with "
                         "the host's file manager."});
    for (const pending_writes::Record &r : pending_writes::read(run->home.dataFolder()))
        QVERIFY(r.ending != pending_writes::Record::Ending::Cut);
}

void KeptCopiesTest::copyStaysUnlessItsContentIsWritten_data()
{
    QTest::addColumn<QByteArray>("onServer");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("toldAtAccess");
    // Someone changed the site's file since the cut: Upload writes its list.
    QTest::newRow("Upload of the changed file")
        << kSiteFile << "Upload"
        << "An upload to 'Site' that wrote directly over the htaccess file was not seen to its end, and the file on "
           "the server is neither the file that upload was writing nor its beginning: it may be the file as it was "
           "before, or someone changed it since. The list shows the file on the server. The file that upload was "
           "writing is kept in COPY; Upload Backup writes it to the site.";
    QTest::newRow("Upload Backup of an older backup") << kCut << "Upload Backup" << QString();
}

// A record ended by an upload of another file: the copy stays as a backup,
// under a dated name Upload Backup takes, the message names it, and Upload
// Backup of it puts the cut put's file on the site.
void KeptCopiesTest::copyStaysUnlessItsContentIsWritten()
{
    QFETCH(QByteArray, onServer);
    QFETCH(QString, command);
    QFETCH(QString, toldAtAccess);
    QVERIFY(startSite());
    QVERIFY(server->putFile("www/.htaccess", onServer));
    const QString folder = run->home.dataFolder();
    const pending_writes::Record record = siteRecord(*server);
    QCOMPARE(pending_writes::add(folder, record, kBeingWritten), QString());
    const QString copy = keptPath(folder, record);
    Window1 *w = Window1::existing();

    if (command == "Upload") {
        QVERIFY(fetch(w));
        QCOMPARE(run->prompts->messages(), QStringList{toldAtAccess.replace("COPY", copy)});
        QVERIFY(upload(w));
        QCOMPARE(denied(readFile(www() + "/.htaccess")), QStringList{"10.1.2.3"});
    } else {
        QVERIFY(uploadBackup("deny from 192.0.2.9\n"));
        QCOMPARE(readFile(www() + "/.htaccess"), QByteArray("deny from 192.0.2.9\n"));
    }
    // It stays as a backup, no longer compared.
    const QString backup = backupOf(copy);
    QCOMPARE(run->prompts->messages().value(run->prompts->messages().size() - 1), keptAsBackupMessage("Site", backup));
    QVERIFY(!QFileInfo::exists(pending_writes::path(folder)));
    QVERIFY(!QFileInfo::exists(copy));
    QCOMPARE(readFile(backup), kBeingWritten);
    const QString name = QFileInfo(backup).fileName();
    QVERIFY2(name.contains("htaccess") && name.contains(QDate::currentDate().toString("yyyyMMdd")), qPrintable(name));

    run->prompts->fileAnswers = {backup};
    w->_FTPUpload_Action();
    QVERIFY(finished(QPointer<Window9>(Window9::existing())));
    QCOMPARE(readFile(www() + "/.htaccess"), kBeingWritten);
}

// A cut Upload Backup of a file without the build's header: Access lists
// the kept file and Upload puts it back, with the header. The server then
// holds what the kept file holds, header or not: the copy is settled, and
// no message asks for it to be written again, then or at the next start.
void KeptCopiesTest::restoreWithTheHeaderSettlesItsCopy()
{
    const QByteArray written = "# a backup\ndeny from 10.7.0.1\ndeny from 10.7.0.2\ndeny from 192.0.2.77\n";
    QVERIFY(startSite());
    QVERIFY(server->putFile("www/.htaccess", written.left(written.indexOf("0.2\ndeny from 192"))));
    const QString folder = run->home.dataFolder();
    QCOMPARE(pending_writes::add(folder, siteRecord(*server), written), QString());
    Window1 *w = Window1::existing();
    QVERIFY(fetch(w));
    QCOMPARE(run->prompts->messages().size(), 1);
    run->prompts->clear();
    QVERIFY(upload(w));
    const QByteArray now = readFile(www() + "/.htaccess");
    QVERIFY2(now != written && now.endsWith(written.mid(written.indexOf("deny"))), now.constData());
    QCOMPARE(denied(now), (QStringList{"10.7.0.1", "10.7.0.2", "192.0.2.77"}));
    QCOMPARE(run->prompts->messages(), QStringList());
    QCOMPARE(keptFiles(folder), QStringList());
    QCOMPARE(pending_writes::message(folder), QString());
}

// Access finds the site's file cut and lists the kept file, but the data
// folder is full, so the working copy cannot be written: the message says
// so, and that the site's file is still cut, from its first line.
void KeptCopiesTest::fullDataFolderAtAccessSaysTheSiteIsStillCut()
{
    auto server = std::make_unique<FtpServer>();
    QVERIFY(server->start(kSiteUser, kSitePassword));
    QVERIFY(server->makeFolder("www"));
    const QByteArray beingWritten = siteRules(3000);
    const QByteArray cut = beingWritten.left(8000);
    QVERIFY(server->putFile("www/.htaccess", cut));

    StartedApp run(false);
    TmpfsMount data;
    QVERIFY(data.mount(run.home.dataFolder(), 1024, 100));
    const QString folder = run.home.dataFolder();
    QCOMPARE(pending_writes::add(folder, siteRecord(*server), beingWritten), QString());
    QVERIFY(QFile::remove(pending_writes::path(folder)));
    QVERIFY(run.start());
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText("0");
    chooseSiteBookmark(w, server->port(), kSiteUser, kSitePassword);
    // Room for the download, none for the kept file's working copy.
    QVERIFY(fillUntil(folder, 24 * 1024, -1));
    run.prompts->clear();
    run.prompts->yesNoAnswers = {true};
    QVERIFY(fetch(w));
    // Cut inside a line: the cut, with no question.
    QCOMPARE(run.prompts->kinds(), (QStringList{"msg"}));
    const QString told = run.prompts->messages().value(0);
    QVERIFY2(told.startsWith("The working copy could not be written:") && told.contains("No space left on device")
                 && told.endsWith("The site's htaccess file is still cut: Upload cannot put it back until there is "
                                  "room. Make room in the data folder's file system, then Access again."),
             qPrintable(told));
}

// A later cut put's copy lies beside an older record and copy restored from
// a backup, and the site's file is the beginning of both: Access asks about
// the newer one, saying how old it is, and Upload keeps the newest edit.
void KeptCopiesTest::olderRecordRestoredOverANewerCut()
{
    QVERIFY(startSite());
    QVERIFY(server->putFile("www/.htaccess", kCut));
    const QString folder = run->home.dataFolder();
    const pending_writes::Record record = siteRecord(*server);
    QCOMPARE(pending_writes::add(folder, record, kBeingWritten), QString());
    const QString older = keptPath(folder, record);
    const QByteArray olderRecords = readFile(pending_writes::path(folder));
    const QByteArray newest = kBeingWritten + "deny from 203.0.113.46\n";
    QCOMPARE(pending_writes::add(folder, record, newest), QString());
    const QString newer = keptPath(folder, record);
    QVERIFY(newer != older && QFileInfo::exists(older));
    // The backup restored: the record names the older copy again, kept an
    // hour before by its name, and touched since.
    const qsizetype at = folder.size() + 1 + QStringLiteral("htaccess-kept-").size();
    const QString stamp =
        QDateTime::fromString(older.mid(at, 15), "yyyyMMdd-HHmmss").addSecs(-3600).toString("yyyyMMdd-HHmmss");
    const QString olderNamed = older.left(at) + stamp + older.mid(at + 15);
    QVERIFY(QFile::rename(older, olderNamed));
    QVERIFY(writeFile(pending_writes::path(folder),
                      QByteArray(olderRecords).replace(QFileInfo(older).fileName().toLatin1(),
                                                       QFileInfo(olderNamed).fileName().toLatin1())));
    QVERIFY(writeFile(olderNamed, kBeingWritten));

    Window1 *w = Window1::existing();
    run->prompts->yesNoAnswers = {true};
    QVERIFY(fetch(w));
    QCOMPARE(run->prompts->kinds().count("yesno"), 1);
    const QString question = run->prompts->asked.front().text;
    QVERIFY2(question.contains("it is the beginning of " + newer + " (kept ") && question.contains(" ago)"),
             qPrintable(question));
    QCOMPARE(listed(w), (QStringList{"10.7.0.1", "10.7.0.2", "192.0.2.77", "203.0.113.46"}));
    QVERIFY(upload(w));
    QCOMPARE(readFile(www() + "/.htaccess"), newest);
}

// A kept copy whose record is gone and whose bookmark was deleted: the
// start says that no bookmark holds it and how to use it, never to choose
// a bookmark that is not there.
void KeptCopiesTest::copyTiedToNoBookmarkIsToldSo()
{
    StartedApp run(false);
    const QString folder = run.home.dataFolder();
    QVERIFY(QDir().mkpath(folder));
    pending_writes::Record record{"Deleted", "ftp.example", "21", "me", "www/.htaccess"};
    record.bookmarkId = "4242";
    record.bookmarkStamp = "2026-03-14 09:26:00";
    QCOMPARE(pending_writes::add(folder, record, kBeingWritten), QString());
    const QString copy = keptPath(folder, record);
    QVERIFY(QFile::remove(pending_writes::path(folder)));
    QVERIFY(run.start());
    const QString told = run.prompts->messages().join("\n\n");
    QVERIFY2(told.contains("its name ties it to no bookmark held now (its bookmark was deleted, or changed since):\n"
                           + copy + " (")
                 && told.contains("No Access finds such a file.") && !told.contains("Choose that bookmark"),
             qPrintable(told));
    QCOMPARE(readFile(copy), kBeingWritten);
}

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    KeptCopiesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_kept_copies.moc"
