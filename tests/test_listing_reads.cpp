// Listings and downloads read right: a slow or big listing completes, a
// refused one is a reply, a reply on the line of the last entry is read, a
// dead server is given up, a download cut short is never whole, and every
// command reaches a bookmark's folder the same way.
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "transfer/delete_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/fetch_palette.h"
#include "transfer/upload_palettes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QtTest>

using namespace tarnwick;

Q_DECLARE_METATYPE(FtpServer::Kind)

namespace {

const QString kUser = QStringLiteral("site");
const QString kPassword = QStringLiteral("secret");
constexpr int kStallSeconds = 3;
constexpr int kWaitMs = 40000;
const QString kLeftover = QStringLiteral(".htupload-0badf00d.tmp");

QByteArray siteFile(int rules)
{
    QByteArray out = "# the site's own rules\n";
    for (int i = 0; i < rules; ++i)
        out += "deny from 10." + QByteArray::number(i / 250) + "." + QByteArray::number(i % 250) + ".7\n";
    return out;
}

// A folder as a real web root has it: the site's file, names enough to
// make a long listing, and a temporary file an earlier upload left.
bool fillFolder(const FtpServer &server, const QString &folder, int names, const QByteArray &site)
{
    if (!server.makeFolder(folder) || !server.putFile(folder + "/.htaccess", site)
        || !server.putFile(folder + "/" + kLeftover, "cut"))
        return false;
    // Old enough that no running upload can own it.
    QFile leftover(server.root() + "/" + folder + "/" + kLeftover);
    if (!leftover.open(QIODevice::ReadWrite)
        || !leftover.setFileTime(QDateTime::currentDateTime().addSecs(-3 * 3600), QFileDevice::FileModificationTime))
        return false;
    for (int i = 0; i < names; ++i) {
        if (!server.putFile(folder + QStringLiteral("/page-of-the-site-number-%1.html").arg(i, 4, 10, QLatin1Char('0')),
                            QByteArray()))
            return false;
    }
    return true;
}

QString transcript(FtpPalette *p)
{
    return p ? p->OutputField1->toPlainText() : QString();
}

}

class ListingReadsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TARNWICK_FTP_STALL_SECONDS", QByteArray::number(kStallSeconds)); }

    void uploadReadsTheWholeListing_data();
    void uploadReadsTheWholeListing();
    void refusedListingIsAReply();
    void deadServerDuringAListing();
    void shortDownloadIsNeverWhole();
    void shortComparisonFailsTheUpload();
    void everyCommandReachesTheBookmarksFolder_data();
    void everyCommandReachesTheBookmarksFolder();
};

void ListingReadsTest::uploadReadsTheWholeListing_data()
{
    QTest::addColumn<FtpServer::Kind>("kind");
    QTest::addColumn<QStringList>("bent");
    QTest::addColumn<int>("names");
    QTest::addColumn<int>("downloadLimit");
    // 1,000 names at 20 KB/s: the listing takes seconds, longer than the
    // stall limit.
    QTest::newRow("slow line, pyftpdlib") << FtpServer::Kind::Pyftpdlib << QStringList() << 1000 << 20000;
    QTest::newRow("big folder, pure-ftpd") << FtpServer::Kind::PureFtpd << QStringList() << 3000 << 0;
    // "…page-0002.html226 Transfer complete." on one line.
    QTest::newRow("last line without its end") << FtpServer::Kind::Pyftpdlib << QStringList{"--list-unterminated"}
                                                << 3 << 0;
}

// The listing completes: the leftover goes, and the listing's facts decide
// how the file goes over the site's.
void ListingReadsTest::uploadReadsTheWholeListing()
{
    QFETCH(FtpServer::Kind, kind);
    QFETCH(QStringList, bent);
    QFETCH(int, names);
    QFETCH(int, downloadLimit);
    FtpServer server;
    server.extraArguments = bent;
    FtpServer::Options options{kind};
    options.downloadBytesPerSecond = downloadLimit;
    QVERIFY(server.start(kUser, kPassword, options));
    const QByteArray site = siteFile(20);
    QVERIFY(fillFolder(server, "www", names, site));

    test::StartedApp run;
    Window1 *w = Window1::existing();
    test::chooseSiteBookmark(w, server.port(), server.user(), kPassword);
    test::setFetchedList(w, 30);
    w->fetchedSiteFile = site;
    QElapsedTimer timer;
    timer.start();
    w->UploadBevel1_Action();
    QPointer<Window7> upload = Window7::existing();
    QVERIFY(upload);
    QString seen;
    QTRY_VERIFY_WITH_TIMEOUT(upload.isNull() || (seen = transcript(upload), upload->conversationOver()), kWaitMs);
    QVERIFY2(upload.isNull(), qPrintable(upload ? upload->StaticText1->text() + "\n" + transcript(upload) : ""));
    if (downloadLimit)
        QVERIFY2(timer.elapsed() > kStallSeconds * 1000, "the listing was not slow");
    // pyftpdlib's new files are root's, the site's are not: there the file
    // goes over the site's directly, but never for want of a listing.
    QVERIFY2(!seen.contains("the folder's listing does not show"), qPrintable(seen.right(1500)));
    if (kind == FtpServer::Kind::PureFtpd)
        QVERIFY2(!seen.contains("Uploading directly over"), qPrintable(seen.right(1500)));
    QCOMPARE(test::readFile(server.root() + "/www/.htaccess"), test::readFile(w->workingCopyPath()));
    QVERIFY(!QFileInfo::exists(server.root() + "/www/" + kLeftover));
    QVERIFY(run.prompts->messages().isEmpty());
}

// "502 Command not implemented." to LIST (a server that lists by MLSD
// only): no facts, no clean-up, and the upload goes on at once.
void ListingReadsTest::refusedListingIsAReply()
{
    FtpServer server;
    server.extraArguments = {"--list-refused"};
    QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::Pyftpdlib}));
    const QByteArray site = siteFile(20);
    QVERIFY(fillFolder(server, "www", 3, site));

    test::StartedApp run;
    Window1 *w = Window1::existing();
    test::chooseSiteBookmark(w, server.port(), kUser, kPassword);
    test::setFetchedList(w, 30);
    w->fetchedSiteFile = site;
    w->UploadBevel1_Action();
    QPointer<Window7> upload = Window7::existing();
    QVERIFY(upload);
    QString seen;
    // Well within the no-reply limit (the stall limit and 5 s).
    QTRY_VERIFY_WITH_TIMEOUT(upload.isNull() || (seen = transcript(upload), upload->conversationOver()),
                             (kStallSeconds + 4) * 1000);
    QVERIFY2(upload.isNull(), qPrintable(upload ? upload->StaticText1->text() + "\n" + transcript(upload) : ""));
    QVERIFY2(seen.contains("502 Command not implemented."), qPrintable(seen));
    QCOMPARE(test::readFile(server.root() + "/www/.htaccess"), test::readFile(w->workingCopyPath()));
    // Nothing listed, nothing deleted.
    QVERIFY(QFileInfo::exists(server.root() + "/www/" + kLeftover));
}

// The server stops in the middle of a listing: the upload gives up within
// the no-reply limit and the site's file stays.
void ListingReadsTest::deadServerDuringAListing()
{
    FtpServer server;
    QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::Pyftpdlib, 0, 20000}));
    const QByteArray site = siteFile(20);
    QVERIFY(fillFolder(server, "www", 1000, site));

    test::StartedApp run;
    Window1 *w = Window1::existing();
    test::chooseSiteBookmark(w, server.port(), kUser, kPassword);
    test::setFetchedList(w, 30);
    w->fetchedSiteFile = site;
    w->UploadBevel1_Action();
    QPointer<Window7> upload = Window7::existing();
    QVERIFY(upload);
    // The listing's data goes to a file of the client's in the data folder.
    const auto listedSoFar = [&run] {
        QByteArray listed;
        const QDir data(run.home.dataFolder());
        for (const QString &name : data.entryList({"listing-*.txt"}, QDir::Files))
            listed += test::readFile(data.filePath(name));
        return listed;
    };
    QTRY_VERIFY_WITH_TIMEOUT(listedSoFar().contains("page-of-the-site-number-"), kWaitMs);
    server.pause();
    QElapsedTimer timer;
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(upload && upload->conversationOver(), kWaitMs);
    server.resume();
    QVERIFY(upload->failed());
    QCOMPARE(upload->StaticText1->text(), QString("No reply from 127.0.0.1"));
    QVERIFY(timer.elapsed() < (kStallSeconds + 5 + 3) * 1000);
    QCOMPARE(test::readFile(server.root() + "/www/.htaccess"), site);
    QCOMPARE(w->DoneField2.text(), QString());
}

// Every download ends after 20,000 bytes and the server still says 226.
void ListingReadsTest::shortDownloadIsNeverWhole()
{
    FtpServer server;
    server.extraArguments = {"--cut-downloads", "20000"};
    QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::Pyftpdlib}));
    const QByteArray site = siteFile(2000);
    QVERIFY(site.size() > 40000);
    QVERIFY(fillFolder(server, "www", 3, site));

    test::StartedApp run;
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText("0");
    test::chooseSiteBookmark(w, server.port(), kUser, kPassword);
    w->Listbox1->addRow({"10.1.1.1", "", "", "", "", ""});
    w->ToolItemAccess_Action();
    QPointer<Window4> fetch = Window4::existing();
    QVERIFY(fetch);
    QTRY_VERIFY_WITH_TIMEOUT(w->listFromCompletedFetch || !fetch || fetch->conversationOver(), kWaitMs);
    QVERIFY(!w->listFromCompletedFetch);
    QVERIFY(fetch && fetch->failed());
    QCOMPARE(fetch->StaticText1->text(), QString("Failing to download htaccess from 127.0.0.1"));
    QCOMPARE(w->Listbox1->listCount(), 1);
    QVERIFY(!QFile::exists(w->workingCopyPath()));
    QCOMPARE(run.prompts->messages().size(), 1);
    QVERIFY2(run.prompts->messages().first().contains(QString("after 20000 of the %1 bytes").arg(site.size())),
             qPrintable(run.prompts->messages().first()));
    // The reason stays under the status.
    QVERIFY2(fetch->ReasonText1->text().contains(QString("after 20000 of the %1 bytes").arg(site.size())),
             qPrintable(fetch->ReasonText1->text()));
}

// The list came from a fetch cut the same way: the comparison get, cut
// too, matches it, but is not the length the server gives.
void ListingReadsTest::shortComparisonFailsTheUpload()
{
    FtpServer server;
    server.extraArguments = {"--cut-downloads", "20000"};
    QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::Pyftpdlib}));
    const QByteArray site = siteFile(2000);
    QVERIFY(fillFolder(server, "www", 3, site));

    test::StartedApp run;
    Window1 *w = Window1::existing();
    test::chooseSiteBookmark(w, server.port(), kUser, kPassword);
    test::setFetchedList(w, 956);
    w->fetchedSiteFile = site.left(20000);
    w->UploadBevel1_Action();
    QPointer<Window7> upload = Window7::existing();
    QVERIFY(upload);
    QTRY_VERIFY_WITH_TIMEOUT(upload.isNull() || upload->conversationOver(), kWaitMs);
    QVERIFY(upload);
    QVERIFY(upload->failed());
    QCOMPARE(upload->StaticText1->text(), QString("Failing to upload htaccess, the site's file is unchanged: 127.0.0.1"));
    QCOMPARE(test::readFile(server.root() + "/www/.htaccess"), site);
    QCOMPARE(run.prompts->messages().size(), 1);
    QVERIFY2(run.prompts->messages().first().contains(QString("20000 of the %1 bytes").arg(site.size())),
             qPrintable(run.prompts->messages().first()));
}

void ListingReadsTest::everyCommandReachesTheBookmarksFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");  // below the server's root
    // pure-ftpd expands "~" in CWD but not in RETR or DELE.
    QTest::newRow("home") << "~/public_html/" << "public_html";
    QTest::newRow("spaces") << "my site/web root/" << "my site/web root";
    QTest::newRow("non-ASCII") << "sites/café/" << "sites/café";
    QTest::newRow("up and down") << "sites/../www/" << "www";
}

// Fetch, Upload, Upload Backup and Delete all act on the same file.
void ListingReadsTest::everyCommandReachesTheBookmarksFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    FtpServer server;
    QVERIFY(server.start(kUser, kPassword));
    QVERIFY(server.makeFolder("sites"));
    QVERIFY(server.makeFolder("my site"));
    const QByteArray site = siteFile(5);
    QVERIFY(server.makeFolder(folder));
    QVERIFY(server.putFile(folder + "/.htaccess", site));
    const QString live = server.root() + "/" + folder + "/.htaccess";

    test::StartedApp run;
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText("0");
    test::chooseSiteBookmark(w, server.port(), kUser, kPassword, path);
    w->ToolItemAccess_Action();
    QPointer<Window4> fetch = Window4::existing();
    QTRY_VERIFY_WITH_TIMEOUT(w->listFromCompletedFetch || !fetch || fetch->conversationOver(), kWaitMs);
    QVERIFY2(w->listFromCompletedFetch, qPrintable(run.prompts->messages().join("\n") + transcript(fetch)));
    QCOMPARE(w->Listbox1->listCount(), 5);

    w->Listbox1->addRow({"192.0.2.9", "", "", "", "", ""});
    w->UploadBevel1_Action();
    QPointer<Window7> upload = Window7::existing();
    QTRY_VERIFY_WITH_TIMEOUT(upload.isNull() || upload->conversationOver(), kWaitMs);
    QVERIFY2(upload.isNull(), qPrintable(transcript(upload)));
    QVERIFY(test::readFile(live).endsWith("deny from 192.0.2.9\n"));

    const QString backup = run.home.path() + "/backup-htaccess.txt";
    QVERIFY(test::writeFile(backup, site));
    run.prompts->fileAnswers = {backup};
    w->_FTPUpload_Action();
    QPointer<Window9> file = Window9::existing();
    QTRY_VERIFY_WITH_TIMEOUT(file.isNull() || file->conversationOver(), kWaitMs);
    QVERIFY2(file.isNull(), qPrintable(transcript(file)));
    QCOMPARE(test::readFile(live), site);

    run.prompts->yesNoAnswers = {true};
    w->_FTPDelete_Action();
    QPointer<Window8> del = Window8::existing();
    QTRY_VERIFY_WITH_TIMEOUT(del.isNull() || del->conversationOver(), kWaitMs);
    QVERIFY2(del.isNull(), qPrintable(transcript(del)));
    QVERIFY(!QFileInfo::exists(live));
    QVERIFY(run.prompts->messages().isEmpty());
}

QTEST_MAIN(ListingReadsTest)
#include "test_listing_reads.moc"
