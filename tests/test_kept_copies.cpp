// The file a direct put writes over the site's file is the way back when the
// put is cut: it is on the disk before the put starts, a damaged record or
// copy is told and costs nothing, and a copy whose content never reached
// the server stays as a backup Upload Backup takes.
#include "core/pending_writes.h"
#include "core/preferences_window.h"
#include "main_window/main_window.h"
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
const QString kCheckList =
    QStringLiteral(" The list shows the file on the server as it is: please check its last rules before you Upload.");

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
    return QDir(folder).entryList({"direct-put*", "htaccess-kept*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

QString keptMessage(const QString &bookmark, const QString &copy)
{
    return QStringLiteral("The file that an earlier upload to '%1' was writing when it was cut is not what the server "
                          "holds now. It is kept in %2; Upload Backup writes it to the site.")
        .arg(bookmark, copy);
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
    void copyStaysUnlessItsContentIsWritten_data();
    void copyStaysUnlessItsContentIsWritten();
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
}

// After a cut, the record file cannot be read or the copy is not the file
// it was: the start and Access tell it, Access lists the server's file as
// it is, and nothing in the data folder goes for it, an Upload neither.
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
    const QString unreadable = "The record of uploads that wrote directly over a site's file cannot be read ("
        + recordFile + ": " + (damage == "folder" ? "It is a folder." : "It does not hold a list of records.") + ")";
    QString atStart, atAccess;
    const QString header = "An upload that wrote directly over the file on the server was not seen to its end:\n\n"
                           "'Site' (127.0.0.1): www/.htaccess\n\nThe site's file may be incomplete.\n\n'Site' "
                           "(127.0.0.1): ";
    const QString access = "An upload to 'Site' that wrote directly over the htaccess file was not seen to its end, "
                           "so the file on the server may be incomplete. ";
    const QString startEnd = "\nAccess lists such a site's file as the server holds it: please check its last rules "
                             "before you Upload.";
    if (damage == "garbage" || damage == "folder") {
        QVERIFY(QFile::remove(recordFile));
        QVERIFY(damage == "folder" ? QDir().mkdir(recordFile) : writeFile(recordFile, "not json {"));
        atStart = unreadable
            + ", so such an upload may have been cut without a word. Please Access each site and check that its "
              "htaccess file is whole.\n\nFiles such uploads were writing are kept in the data folder; Upload "
              "Backup writes one to its site:\n"
            + datedKeptCopy(copy)
            + "\n\nNothing is written directly over a site's file while that record cannot be read: move it out of "
              "the data folder once every site's file is whole.";
        atAccess = unreadable
            + ", so an upload to 'Site' may have been cut without a word, and the htaccess file on the server with "
              "it. The file on the server is the beginning of "
            + copy + ", which such an upload was writing: Upload Backup writes that file whole." + kCheckList;
    } else if (damage == "removed") {
        QVERIFY(QFile::remove(copy));
        const QString missing = "The file that upload was writing is missing from the data folder: " + copy + ".";
        atStart = header + missing + startEnd;
        atAccess = access + missing + kCheckList;
    } else {
        QVERIFY(writeFile(copy, "deny from 10.0.0.0/8\n"));
        const QString unlike = QStringLiteral("The file kept for that upload, %1, is not the file it was writing (%2 "
                                              "bytes, SHA-256 %3); it is left as it is.")
                                   .arg(copy)
                                   .arg(kBeingWritten.size())
                                   .arg(sha);
        atStart = header + unlike + startEnd;
        atAccess = access + unlike + kCheckList;
    }
    const QStringList before = keptFiles(folder);
    const QByteArray copyBefore = readFile(copy);
    const QByteArray recordBefore = readFile(recordFile);

    QVERIFY(run.start());
    QCOMPARE(run.prompts->messages(), QStringList{atStart});
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText("0");
    chooseSiteBookmark(w, server->port(), kSiteUser, kSitePassword);
    QVERIFY(fetch(w));
    QCOMPARE(run.prompts->messages().value(1), atAccess);
    QCOMPARE(listed(w), QStringList{"10.7.0.1"});
    QCOMPARE(keptFiles(folder), before);
    // Written whole, the site's file ends the record; whatever copy is
    // there stays, and a record file that cannot be read stays as it is.
    QVERIFY(upload(w));
    QCOMPARE(denied(readFile(server->root() + "/www/.htaccess")), QStringList{"10.7.0.1"});
    QCOMPARE(readFile(copy), copyBefore);
    if (damage == "garbage" || damage == "folder") {
        QCOMPARE(keptFiles(folder), before);
        QCOMPARE(readFile(recordFile), recordBefore);
        QCOMPARE(QFileInfo(recordFile).isDir(), damage == "folder");
    } else {
        QVERIFY(!QFileInfo::exists(recordFile));
    }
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

// A record ended by an upload of another file: the copy stays, under a
// dated name Upload Backup takes, the message names it, and Upload Backup
// of it puts the cut put's file on the site.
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
    QCOMPARE(run->prompts->messages().value(run->prompts->messages().size() - 1), keptMessage("Site", copy));
    QVERIFY(!QFileInfo::exists(pending_writes::path(folder)));
    QCOMPARE(readFile(copy), kBeingWritten);
    const QString name = QFileInfo(copy).fileName();
    QVERIFY2(name.contains("htaccess") && name.contains(QDate::currentDate().toString("yyyyMMdd")), qPrintable(name));

    run->prompts->fileAnswers = {copy};
    w->_FTPUpload_Action();
    QVERIFY(finished(QPointer<Window9>(Window9::existing())));
    QCOMPARE(readFile(www() + "/.htaccess"), kBeingWritten);
}

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    KeptCopiesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_kept_copies.moc"
