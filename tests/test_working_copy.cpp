// The working copy is never the first part of the site's file: a fetch
// writes under a name of its own and moves the file into place only whole;
// what a run that ended mid-fetch left under such a name goes at the next
// start, and nothing else does.
#include "core/startup.h"
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "transfer/fetch_palette.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
constexpr int kWaitMs = 30000;
const QString kUser = QStringLiteral("site");
const QString kPassword = QStringLiteral("pw");

// About 1.1 MB of rules.
QByteArray siteFile()
{
    QByteArray out = "# the site's rules\n";
    for (int i = 0; i < 50000; ++i)
        out += "deny from 10.0." + QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(i % 256) + '\n';
    return out;
}

// The files of the data folder that hold some of the site's file.
QStringList fetchFiles(const QString &folder)
{
    return QDir(folder).entryList({"htaccess*"}, QDir::Files | QDir::Hidden | QDir::System);
}

qint64 largestFetchFile(const QString &folder)
{
    qint64 largest = 0;
    for (const QString &name : fetchFiles(folder))
        largest = std::max(largest, QFileInfo(folder + "/" + name).size());
    return largest;
}
}

class WorkingCopyTest : public QObject
{
    Q_OBJECT

private slots:
    // A quit while the file arrives leaves no part of it, neither as the
    // working copy nor under another name, and the next start finds none.
    void quitMidFetchLeavesNothingCut()
    {
        FtpServer server;
        QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::PureFtpd, 0, 100000}));
        QVERIFY(server.makeFolder("www"));
        const QByteArray site = siteFile();
        QVERIFY(server.putFile("www/.htaccess", site));

        StartedApp run;
        const QString data = run.home.dataFolder();
        Window1 *w = Window1::existing();
        chooseSiteBookmark(w, server.port(), kUser, kPassword);
        w->ToolItemAccess_Action();
        QTRY_VERIFY_WITH_TIMEOUT(largestFetchFile(data) > 0, kWaitMs);
        QVERIFY(largestFetchFile(data) < site.size());
        // File > Quit answered Yes, or a session's end.
        shutDown();
        QCOMPARE(fetchFiles(data), QStringList());

        QVERIFY(run.start());
        QCOMPARE(fetchFiles(data), QStringList());
        QCOMPARE(Window1::existing()->Listbox1->listCount(), 0);
    }

    // The same fetch, left to finish: the working copy is the whole file
    // and nothing else stays. A link standing at its name meanwhile is
    // replaced, and what it leads to stays as it was.
    void wholeFetchIsTheWorkingCopy()
    {
        FtpServer server;
        QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::PureFtpd, 0, 2000000}));
        QVERIFY(server.makeFolder("www"));
        const QByteArray site = siteFile();
        QVERIFY(server.putFile("www/.htaccess", site));

        StartedApp run;
        const QString data = run.home.dataFolder();
        Window1 *w = Window1::existing();
        chooseSiteBookmark(w, server.port(), kUser, kPassword);
        w->ToolItemAccess_Action();
        const QString outside = run.home.path() + "/outside.txt";
        QVERIFY(writeFile(outside, "the user's own"));
        QVERIFY(QFile::link(outside, w->workingCopyPath()));
        QTRY_VERIFY_WITH_TIMEOUT(w->listFromCompletedFetch, kWaitMs);
        QCOMPARE(readFile(outside), QByteArray("the user's own"));
        QCOMPARE(readFile(w->workingCopyPath()), site);
        QCOMPARE(fetchFiles(data), QStringList{"htaccess.txt"});
        struct stat st = {};
        QCOMPARE(::lstat(QFile::encodeName(w->workingCopyPath()).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(w->Listbox1->listCount(), 50000);
    }

    // An Access that fails or is stopped leaves the working copy of the last
    // whole one as it was.
    void failedAccessKeepsTheWorkingCopy_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("wrong password") << "wrong password";
        QTest::newRow("closed port") << "closed port";
        QTest::newRow("stopped mid-download") << "stopped";
    }

    void failedAccessKeepsTheWorkingCopy()
    {
        QFETCH(QString, ending);
        FtpServer server;
        QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::PureFtpd, 0, 100000}));
        QVERIFY(server.makeFolder("www"));
        const QByteArray first = "# the site's rules\ndeny from 10.0.0.1\n";
        QVERIFY(server.putFile("www/.htaccess", first));

        StartedApp run;
        Window1 *w = Window1::existing();
        chooseSiteBookmark(w, server.port(), kUser, kPassword);
        w->ToolItemAccess_Action();
        QTRY_VERIFY_WITH_TIMEOUT(w->listFromCompletedFetch, kWaitMs);
        QCOMPARE(readFile(w->workingCopyPath()), first);

        // The site's file has grown since: a download cut short holds part of it.
        QVERIFY(server.putFile("www/.htaccess", siteFile()));
        int port = server.port();
        if (ending == "closed port")
            port = closedPort();
        chooseSiteBookmark(w, port, kUser, ending == "wrong password" ? "wrong" : kPassword);
        w->ToolItemAccess_Action();
        if (ending == "stopped") {
            QTRY_VERIFY_WITH_TIMEOUT(largestFetchFile(run.home.dataFolder()) > first.size(), kWaitMs);
            Window4::existing()->close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w->fetchRunning(), kWaitMs);
        QVERIFY(!w->listFromCompletedFetch);
        QCOMPARE(readFile(w->workingCopyPath()), first);
        QCOMPARE(fetchFiles(run.home.dataFolder()), QStringList{"htaccess.txt"});
    }

    // At start, only names of exactly the download's form, and the Upload's
    // copy of the site's file, go; a link of such a name goes as a link,
    // and what it leads to stays.
    void leftoversGoAtStart()
    {
        StartedApp run(false);
        const QString data = run.home.dataFolder();
        QVERIFY(QDir().mkpath(data));
        const QString outside = run.home.path() + "/outside.txt";
        QVERIFY(writeFile(outside, "the user's own"));
        QVERIFY(writeFile(data + "/htaccess-download-Ab12Cd", "# the site's ru"));
        QVERIFY(QFile::link(outside, data + "/htaccess-download-Ef34Gh"));
        QVERIFY(writeFile(data + "/htaccess-site.txt", "# the site's ru"));
        // A folder's listing that the client was writing.
        QVERIFY(writeFile(data + "/listing-0a1b2c3d.txt", "-rw-r--r-- 1 u g 9 Dec 13 02:10 .htacc"));
        const QStringList kept{"htaccess-download-Ab12C", "htaccess-download-Ab12Cd.txt", "htaccess-download-Ab1_Cd",
                               "my-htaccess-download-Ab12Cd", "htaccess-site.txt~", "my-htaccess-site.txt",
                               "listing-0a1b2c3d.txt~", "listing-0A1B2C3D.txt", "listing-0a1b2c3.txt"};
        for (const QString &name : kept)
            QVERIFY(writeFile(data + "/" + name, "kept"));

        QVERIFY(run.start());
        QStringList left =
            QDir(data).entryList({"*htaccess-download-*", "*htaccess-site*", "listing-*"}, QDir::Files | QDir::System);
        left.sort();
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(left, expected);
        QCOMPARE(readFile(outside), QByteArray("the user's own"));
    }
};

QTEST_MAIN(WorkingCopyTest)
#include "test_working_copy.moc"
