// An Upload is on record from its click. The program ends (a logout, a
// kill, a lost display) while the Upload fetches the site's file to compare
// it, before anything is written: the list that held the edit is gone with
// the program, and the working copy is what the next Access overwrites. The
// next start must say that the site's file is as it was and where the edit
// is kept, and doing what it says must put the edit on the site.
// The program runs as a child of this test (this program again, through the
// start-up path the application itself runs), on a private X screen with a
// window manager and its real dialogs.
#include "core/app.h"
#include "core/pending_writes.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "support/chmod_proxy.h"
#include "support/ftp_server.h"
#include "support/session_end.h"
#include "support/test_env.h"
#include "support/upload_child.h"
#include "support/x_display.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <optional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kUser = "site user";
const QString kPassword = "secret pw";
const QString kAdded = "192.0.2.61";
const QByteArray kSiteFile = "# the site's own\nHeader set X-Own \"yes\"\ndeny from 100.100.100.100\n";
constexpr int kWaitMs = 30000;

// The child: the program with its own dialogs, its site fetched by Access,
// an address added and the Upload started; "transferring" once the Upload
// fetches the site's file again. `scripted`: every message is answered, as
// where the start and Access tell an earlier record.
int childMain(int argc, char **argv, int port, bool scripted)
{
    QApplication application(argc, argv);
    std::optional<ScriptedPrompterGuard> prompts;
    if (scripted)
        prompts.emplace();
    return runInApplication([port] {
        startChildFetchedUpload(Window1::existing(), port, kUser, kPassword, kAdded, TransferPalette::Stage::Check);
    });
}
}

class UploadOnRecordTest : public QObject
{
    Q_OBJECT
private slots:
    void endingBeforeTheFirstWrite_data()
    {
        QTest::addColumn<QString>("ending");
        // A record of an earlier write to that file stands, and says more.
        QTest::addColumn<bool>("earlier");
        QTest::newRow("logout") << "logout" << false;
        QTest::newRow("SIGKILL") << "kill" << false;
        QTest::newRow("display lost") << "display" << false;
        QTest::newRow("SIGKILL, an earlier write unchecked") << "kill" << true;
    }

    void endingBeforeTheFirstWrite()
    {
        QFETCH(QString, ending);
        QFETCH(bool, earlier);
        FtpServer server;
        QVERIFY(server.start(kUser, kPassword));
        QVERIFY(QDir().mkpath(server.root() + "/www"));
        QVERIFY(server.putFile("www/.htaccess", kSiteFile));
        const QString site = server.root() + "/www/.htaccess";
        // The Access's fetch goes; the Upload's own fetch is held.
        ChmodProxy proxy;
        QVERIFY(proxy.start(server.port(), {"--hold", "RETR", "2"}));
        const QString url = QStringLiteral("127.0.0.1:%1").arg(proxy.port());

        XDisplay x;
        QVERIFY2(x.start(QSize(1024, 768)), qPrintable(x.error()));
        TestHome home;
        const QString folder = home.dataFolder();
        if (earlier) {
            QVERIFY(QDir().mkpath(folder));
            pending_writes::Record record{"My Site", "127.0.0.1", QString::number(proxy.port()), kUser, "www/.htaccess"};
            record.ending = pending_writes::Record::Ending::Unchecked;
            record.endedBy = "The listing was refused.";
            QCOMPARE(pending_writes::add(folder, record), QString());
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", x.name());
        env.insert("XAUTHORITY", x.authorityFile());
        child.setProcessEnvironment(env);
        QByteArray out;
        QVERIFY2(childTransferring(child, {QString::number(proxy.port()), earlier ? "scripted" : ""}, &out, kWaitMs),
                 out.constData());
        QTRY_VERIFY_WITH_TIMEOUT(proxy.held().startsWith("held RETR"), kWaitMs);

        if (ending == "logout")
            QVERIFY(logOut(child, url));
        else if (ending == "kill")
            QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
        else
            x.killServer();
        QVERIFY(child.waitForFinished(kWaitMs));
        // A client the kill left behind.
        for (int pid : processIds(url))
            ::kill(pid, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(processIds(url).isEmpty(), kWaitMs);
        QCOMPARE(readFile(site), kSiteFile);

        ScriptedPrompterGuard prompts;
        QVERIFY(startUp());
        QCOMPARE(prompts->messages().size(), earlier ? 2 : 1);
        const QString told = prompts->messages().first();
        if (earlier)
            QVERIFY2(told.contains("'My Site' (127.0.0.1), www/.htaccess: the changes of that upload are kept in")
                         && told.contains("choose that bookmark, then FTP > Upload Backup htaccess and the kept file"),
                     qPrintable(told));
        else
            QVERIFY2(told.contains("The upload to www/.htaccess did not reach the site")
                         && told.contains("the site's file is as it was")
                         && told.contains("choose the bookmark 'My Site', then FTP > Upload Backup htaccess and that "
                                          "file"),
                     qPrintable(told));
        const QRegularExpressionMatch kept = QRegularExpression("kept in (/\\S+?\\.txt)").match(told);
        QVERIFY2(kept.hasMatch(), qPrintable(told));
        const QString edit = kept.captured(1);
        QVERIFY(readFile(edit).contains("deny from " + kAdded.toLatin1()));

        // What the message says, done.
        prompts->clear();
        Window1 *w = Window1::existing();
        w->PopupMenu1->setCurrentIndex(w->PopupMenu1->findText("My Site"));
        prompts->fileAnswers.push_back(edit);
        w->_FTPUpload_Action();
        QTRY_VERIFY_WITH_TIMEOUT(!Window9::existing() && pending_writes::read(folder).isEmpty(), kWaitMs);
        QCOMPARE(prompts->messages(), QStringList());
        const QByteArray now = readFile(site);
        QVERIFY2(now.contains("deny from " + kAdded.toLatin1()) && now.contains("deny from 100.100.100.100")
                     && now.contains("Header set X-Own \"yes\""),
                 now.constData());
        shutDown();
        // Told once.
        prompts->clear();
        QVERIFY(startUp());
        QCOMPARE(prompts->messages(), QStringList());
        shutDown();
    }
};

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return childMain(1, argv, QByteArray(argv[2]).toInt(), argc > 3 && qstrcmp(argv[3], "scripted") == 0);
    QApplication application(argc, argv);
    UploadOnRecordTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_upload_on_record.moc"
