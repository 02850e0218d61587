// A put straight over the site's file that the program could not see to
// its end (a kill, a crash, power lost) leaves a record in the data folder,
// and every start tells of it until an upload to that file succeeds.
// The program that is killed runs as a child of this test (this program
// again, through the start-up path the application itself runs).
#include "core/app.h"
#include "core/pending_writes.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/upload_child.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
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
    "The site's file may be incomplete. Please upload it again.");

// The child: uploads a long list to the bookmark "My Site" at `port`;
// prints "transferring" once the put over the site's file runs.
int childMain(int argc, char **argv, int port)
{
    QApplication application(argc, argv);
    ScriptedPrompterGuard prompts;
    return runInApplication([port] {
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

int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
}

class UnconfirmedPutsTest : public QObject
{
    Q_OBJECT
private slots:
    void killedDuringDirectPutIsToldAtNextStart();
    void recordsOfSeveralSites();
};

// The program is killed while it writes over the site's file: the next
// start names the bookmark, its host and the file; a later upload of that
// file ends the telling.
void UnconfirmedPutsTest::killedDuringDirectPutIsToldAtNextStart()
{
    FtpServer server;
    // The site's file has an ACL, which a new file would not have: it is
    // written over directly, at 10 KB/s, for seconds.
    server.extraArguments = {"--acl", ".htaccess"};
    QVERIFY(server.start(kUser, kPassword, {FtpServer::Kind::Pyftpdlib, 10000}));
    QVERIFY(server.makeFolder("www"));
    QVERIFY(server.putFile("www/.htaccess", "remote rules\n"));

    TestHome home;
    const QString folder = home.dataFolder();
    QProcess child;
    QByteArray out;
    QVERIFY2(childTransferring(child, {QString::number(server.port())}, &out, kWaitMs), out.constData());
    QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
    QVERIFY(child.waitForFinished(kWaitMs));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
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
    shutDown();
    QVERIFY(startUp());
    QCOMPARE(start.prompts->messages(), QStringList{kOneSite});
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
    QCOMPARE(pending_writes::add(folder, first), QString());
    QCOMPARE(pending_writes::add(folder, second), QString());
    // The same file again is one record.
    QCOMPARE(pending_writes::add(folder, first), QString());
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
                             "The sites' files may be incomplete. Please upload them again."});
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

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return childMain(1, argv, QByteArray(argv[2]).toInt());
    QApplication application(argc, argv);
    UnconfirmedPutsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_unconfirmed_puts.moc"
