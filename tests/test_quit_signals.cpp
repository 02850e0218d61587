// A session that ends (SIGTERM), a closed terminal (SIGHUP) or Ctrl+C
// (SIGINT) during an upload: the program lets the upload finish without
// asking and ends as File > Quit does, so the netrc file with the password
// goes, the site's file holds the new rules (the user takes an upload
// begun as done) and the next start finds the folder free. A direct put
// over the site's file ends the same way: cut, it would leave the site a
// broken file (or the client gave it up at its stall limit, or the client
// has ended).
// The program runs as a child of this test (this program again, through the
// start-up path the application itself runs), against a throttled server.
#include "core/app.h"
#include "core/netrc_file.h"
#include "core/pending_writes.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "support/chmod_proxy.h"
#include "support/ftp_server.h"
#include "support/session_end.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/upload_child.h"
#include "transfer/upload_palettes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kUser = "site user";
const QString kPassword = "secret pw";
constexpr int kWaitMs = 30000;
// About 40 KB at 100 KB/s on the server's side, with what the network
// buffers: the put runs for seconds.
constexpr int kAddresses = 2000;

// The client waits at its prompt: it reads its terminal (fd 0).
bool readsTerminal(int pid)
{
    QFile syscall(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = syscall.readAll().split(' ');
    return fields.size() > 1 && fields[0] == "0" && fields[1] == "0x0";
}

QStringList netrcFiles(const QString &dataFolder)
{
    QStringList out;
    for (const QString &name : QDir(App::netrcFolderPath(dataFolder)).entryList(QDir::Files | QDir::Hidden))
        if (NetrcFile::isFileName(name))
            out << name;
    return out;
}

// The child: the application with an upload to the server at `port` under
// way; prints "transferring" once the put runs (`direct`: the put over the
// site's file).
int childMain(int argc, char **argv, int port, bool direct)
{
    QApplication application(argc, argv);
    ScriptedPrompterGuard prompts;
    return runInApplication([port, direct] {
        startChildUpload(Window1::existing(), port, kUser, kPassword, kAddresses,
                         direct ? TransferPalette::Stage::PlainPut : TransferPalette::Stage::Command);
        // Said as the event loop ends: the stop came first, not only the
        // palette's end at shut-down.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            Window7 *p = Window7::existing();
            // A finished upload's palette has closed.
            std::printf("%s\n", !p || (!p->shellRunning() && !p->transferInProgress()) ? "stopped" : "still running");
            std::fflush(stdout);
        });
    });
}
}

class QuitSignalsTest : public QObject
{
    Q_OBJECT
private slots:
    void signalEndsAsQuitDoes_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void signalEndsAsQuitDoes()
    {
        QFETCH(int, signal);
        FtpServer server;
        server.extraArguments = {"-T", "100"};
        QVERIFY(server.start(kUser, kPassword));
        // The server's user may write in the folder: the put goes to a temporary name.
        const passwd *nobody = getpwnam("nobody");
        QVERIFY(nobody);
        QVERIFY(QDir().mkpath(server.root() + "/www"));
        QVERIFY(::chown(QFile::encodeName(server.root() + "/www").constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        QVERIFY(server.putFile("www/.htaccess", "remote rules\n"));

        TestHome home;
        const QString folder = home.dataFolder();
        QProcess child;
        QByteArray out;
        QVERIFY2(childTransferring(child, {QString::number(server.port())}, &out, kWaitMs), out.constData());
        // The password waits in its netrc file while the put runs.
        QCOMPARE(netrcFiles(folder).size(), 1);

        QVERIFY(::kill(pid_t(child.processId()), signal) == 0);
        QVERIFY(child.waitForFinished(kWaitMs));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        out += child.readAllStandardOutput();
        QVERIFY2(out.endsWith("transferring\nstopped\n"), out.constData());

        QCOMPARE(netrcFiles(folder), QStringList());
        QVERIFY(!QFileInfo::exists(App::lockFilePath(folder)));
        // The client went with it, the upload reached the site, renamed
        // into place, and no temporary file is left.
        const QString url = QStringLiteral("127.0.0.1:%1").arg(server.port());
        QCOMPARE(ownCommandLines().filter(url), QStringList());
        QCOMPARE(readFile(server.root() + "/www/.htaccess"), readFile(folder + "/htaccess.txt"));
        QCOMPARE(QDir(server.root() + "/www").entryList(QDir::Files | QDir::Hidden), QStringList{".htaccess"});

        // The folder is free: the next start opens it without a word.
        ScriptedPrompterGuard prompts;
        QVERIFY(startUp());
        QCOMPARE(prompts->messages(), QStringList());
        shutDown();
    }

    void directPutFinishesFirst_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("stall");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGTERM, server stalls") << int(SIGTERM) << true;
    }

    // A folder the FTP user may not write: the file goes over the site's
    // directly. A signal while it is written ends the program only once the
    // site's file is whole, or once the client gave up a stalled put.
    void directPutFinishesFirst()
    {
        QFETCH(int, signal);
        QFETCH(bool, stall);
        FtpServer server;
        server.extraArguments = {"-T", "100"};
        QVERIFY(server.start(kUser, kPassword));
        QVERIFY(QDir().mkpath(server.root() + "/www"));
        QVERIFY(server.putFile("www/.htaccess", "remote rules\n"));

        TestHome home;
        const QString folder = home.dataFolder();
        QProcess child;
        if (stall) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("TARNWICK_FTP_STALL_SECONDS", "3");
            child.setProcessEnvironment(env);
        }
        QByteArray out;
        QVERIFY2(childTransferring(child, {QString::number(server.port()), "direct"}, &out, kWaitMs), out.constData());
        if (stall)
            server.pause();
        QVERIFY(::kill(pid_t(child.processId()), signal) == 0);
        // A stalled put is given up while the server still sleeps.
        QVERIFY(child.waitForFinished(kWaitMs));
        server.resume();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        out += child.readAllStandardOutput();
        QVERIFY2(out.endsWith("transferring\nstopped\n"), out.constData());
        QCOMPARE(netrcFiles(folder), QStringList());
        QVERIFY(!QFileInfo::exists(App::lockFilePath(folder)));
        const QString url = QStringLiteral("127.0.0.1:%1").arg(server.port());
        QCOMPARE(ownCommandLines().filter(url), QStringList());
        const QByteArray sent = readFile(folder + "/htaccess.txt");
        QVERIFY(sent.size() > 30000);
        if (!stall)
            QCOMPARE(readFile(server.root() + "/www/.htaccess"), sent);
    }

    // The client of a direct put dies (killed, out of memory): the put has
    // ended, so a signal then ends the program at once, not at the stall
    // limit (ten minutes here).
    void directPutWithDeadClientEndsAtOnce()
    {
        FtpServer server;
        // The server takes what the network buffered at 10 KB/s: the put
        // waits for its end for seconds.
        server.extraArguments = {"-T", "10"};
        QVERIFY(server.start(kUser, kPassword));
        QVERIFY(QDir().mkpath(server.root() + "/www"));
        QVERIFY(server.putFile("www/.htaccess", "remote rules\n"));

        TestHome home;
        const QString folder = home.dataFolder();
        QProcess child;
        QByteArray out;
        QVERIFY2(childTransferring(child, {QString::number(server.port()), "direct"}, &out, kWaitMs), out.constData());
        const QString url = QStringLiteral("127.0.0.1:%1").arg(server.port());
        const QList<int> clients = processIds(url);
        QCOMPARE(clients.size(), 1);
        QVERIFY(::kill(clients.first(), SIGKILL) == 0);
        QVERIFY(::kill(pid_t(child.processId()), SIGTERM) == 0);
        QVERIFY(child.waitForFinished(5000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        out += child.readAllStandardOutput();
        QVERIFY2(out.endsWith("transferring\nstopped\n"), out.constData());
        QCOMPARE(netrcFiles(folder), QStringList());
        QVERIFY(!QFileInfo::exists(App::lockFilePath(folder)));
        QCOMPARE(ownCommandLines().filter(url), QStringList());
    }

    void logoutDuringAnUpload_data()
    {
        QTest::addColumn<QStringList>("hold");  // what the control connection's proxy holds
        QTest::addColumn<QString>("told");  // what the next start says
        const QString notReached = "The upload to www/.htaccess did not reach the site";
        QTest::newRow("put to the temporary name") << QStringList() << notReached;
        QTest::newRow("held RNFR") << QStringList{"--hold", "RNFR"} << notReached;
        QTest::newRow("held RNTO") << QStringList{"--hold", "RNTO"}
                                   << "the site's file may be the new one or still the one before it. Please Access "
                                      "that bookmark to see which";
    }

    // A logout ends the program, its shell and its client at once during an
    // upload by a temporary name, before its rename is answered: the next
    // start tells what the site's file is.
    void logoutDuringAnUpload()
    {
        QFETCH(QStringList, hold);
        QFETCH(QString, told);
        FtpServer server;
        server.extraArguments = {"-T", "100"};
        QVERIFY(server.start(kUser, kPassword));
        const passwd *nobody = getpwnam("nobody");
        QVERIFY(nobody);
        QVERIFY(QDir().mkpath(server.root() + "/www"));
        QVERIFY(::chown(QFile::encodeName(server.root() + "/www").constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        QVERIFY(server.putFile("www/.htaccess", "remote rules\n"));
        ChmodProxy proxy;
        QVERIFY(proxy.start(server.port(), hold.isEmpty() ? QStringList{"--hold", "NOTHING"} : hold));

        TestHome home;
        const QString folder = home.dataFolder();
        QProcess child;
        QByteArray out;
        QVERIFY2(childTransferring(child, {QString::number(proxy.port())}, &out, kWaitMs), out.constData());
        if (!hold.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(proxy.held().startsWith("held " + hold.last()), kWaitMs);
        QVERIFY(logOut(child, QStringLiteral("127.0.0.1:%1").arg(proxy.port())));
        QVERIFY(child.waitForFinished(kWaitMs));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(netrcFiles(folder), QStringList());

        ScriptedPrompterGuard prompts;
        QVERIFY(startUp());
        QCOMPARE(prompts->messages().size(), 1);
        QVERIFY2(prompts->messages().first().contains(told), qPrintable(prompts->messages().first()));
        shutDown();
        // Told once.
        QCOMPARE(pending_writes::read(folder).size(), 0);
    }

    void logoutDuringTheRenamedFilesCheck_data()
    {
        QTest::addColumn<int>("mode");  // the site's file's mode when it is next Accessed
        QTest::addColumn<bool>("settled");
        QTest::newRow("listed as before") << 0644 << true;
        QTest::newRow("listed otherwise") << 0600 << false;
    }

    // A logout once the rename's 250 was read, while the renamed file's
    // check listing is held: the next start warns that the web server may
    // not read it. The next Access lists the file: listed as it was before
    // the upload, the web server reads it as before, the record goes and no
    // start warns again; listed otherwise, the warning stays.
    void logoutDuringTheRenamedFilesCheck()
    {
        QFETCH(int, mode);
        QFETCH(bool, settled);
        FtpServer server;
        QVERIFY(server.start(kUser, kPassword));
        const passwd *nobody = getpwnam("nobody");
        QVERIFY(nobody);
        QVERIFY(QDir().mkpath(server.root() + "/www"));
        QVERIFY(::chown(QFile::encodeName(server.root() + "/www").constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        QVERIFY(server.putFile("www/.htaccess", "remote rules\n"));
        const QString site = server.root() + "/www/.htaccess";
        ChmodProxy proxy;
        QVERIFY(proxy.start(server.port(), {"--hold", "LIST -la .htaccess"}));

        TestHome home;
        const QString folder = home.dataFolder();
        QProcess child;
        QByteArray out;
        QVERIFY2(childTransferring(child, {QString::number(proxy.port())}, &out, kWaitMs), out.constData());
        QTRY_VERIFY_WITH_TIMEOUT(proxy.held().startsWith("held LIST"), kWaitMs);
        QVERIFY(logOut(child, QStringLiteral("127.0.0.1:%1").arg(proxy.port())));
        QVERIFY(child.waitForFinished(kWaitMs));
        QCOMPARE(readFile(site), readFile(folder + "/htaccess.txt"));
        QVERIFY(::chmod(QFile::encodeName(site).constData(), mode_t(mode)) == 0);

        const QString warning = "The web server may not be able to read it.";
        ScriptedPrompterGuard prompts;
        QVERIFY(startUp());
        QCOMPARE(prompts->messages().size(), 1);
        QVERIFY2(prompts->messages().first().contains(warning), qPrintable(prompts->messages().first()));
        prompts->clear();
        Window1 *w = Window1::existing();
        w->PopupMenu1->setCurrentIndex(w->PopupMenu1->findText("My Site"));
        w->ToolItemAccess_Action();
        QTRY_VERIFY_WITH_TIMEOUT(w->listFromCompletedFetch, kWaitMs);
        QCOMPARE(prompts->messages().size(), settled ? 0 : 1);
        QCOMPARE(pending_writes::read(folder).size(), settled ? 0 : 1);
        shutDown();
        prompts->clear();
        QVERIFY(startUp());
        QCOMPARE(prompts->messages().size(), settled ? 0 : 1);
        shutDown();
    }

    // A logout as a direct put's 226 and count reach the client, before the
    // program reads them: the site's file is whole, and the next start says
    // so, and that it was not checked, never that it is cut.
    void logoutAtTheDirectPutsEnd()
    {
        FtpServer server;
        QVERIFY(server.start(kUser, kPassword));
        QVERIFY(QDir().mkpath(server.root() + "/www"));
        QVERIFY(server.putFile("www/.htaccess", "remote rules\n"));
        ChmodProxy proxy;
        QVERIFY(proxy.start(server.port(), {"--hold-reply", "226", "STOR"}));

        TestHome home;
        const QString folder = home.dataFolder();
        QProcess child;
        QByteArray out;
        QVERIFY2(childTransferring(child, {QString::number(proxy.port()), "direct"}, &out, kWaitMs), out.constData());
        QTRY_VERIFY_WITH_TIMEOUT(proxy.held().startsWith("held 226"), kWaitMs);
        const QString url = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
        const QList<int> clients = processIds(url);
        QCOMPARE(clients.size(), 1);
        QVERIFY(::kill(pid_t(child.processId()), SIGSTOP) == 0);
        QVERIFY(proxy.release());
        QTRY_VERIFY_WITH_TIMEOUT(readsTerminal(clients.first()), kWaitMs);
        QVERIFY(logOut(child, url));
        QVERIFY(child.waitForFinished(kWaitMs));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(readFile(server.root() + "/www/.htaccess"), readFile(folder + "/htaccess.txt"));

        ScriptedPrompterGuard prompts;
        QVERIFY(startUp());
        QCOMPARE(prompts->messages().size(), 1);
        const QString told = prompts->messages().first();
        QVERIFY2(told.contains("An upload wrote the file on the server whole") && !told.contains("cut"),
                 qPrintable(told));
        QVERIFY2(told.contains("The web server may not be able to read it."), qPrintable(told));
        // Access on that site lists the file as it was before the put (it
        // was written in place): the web server reads it as before, and
        // nothing warns of it again.
        prompts->clear();
        Window1 *w = Window1::existing();
        chooseSiteBookmark(w, proxy.port(), kUser, kPassword);
        w->ToolItemAccess_Action();
        QTRY_VERIFY_WITH_TIMEOUT(w->listFromCompletedFetch, kWaitMs);
        QCOMPARE(prompts->messages(), QStringList());
        QCOMPARE(pending_writes::read(folder).size(), 0);
        shutDown();
    }

    // A quit signal closes the start's message before the user read it:
    // what it tells once is told again at the next start.
    void startMessageClosedBySignal()
    {
        TestHome home;
        const QString folder = home.dataFolder();
        QVERIFY(QDir().mkpath(folder));
        pending_writes::Record record{"My Site", "127.0.0.1", "21", kUser, "www/.htaccess"};
        record.ending = pending_writes::Record::Ending::Told;
        record.endedBy = "The upload to www/.htaccess did not reach the site. Please Upload again.";
        QCOMPARE(pending_writes::add(folder, record), QString());
        {
            ScriptedPrompterGuard prompts;
            prompts->onMessage = [](const QString &) {
                ::raise(SIGTERM);
                (void)QTest::qWaitFor([] { return app() && app()->quitRequested(); }, kWaitMs);
            };
            QCOMPARE(runInApplication(), 0);
            QCOMPARE(prompts->messages().size(), 1);
        }
        QCOMPARE(pending_writes::read(folder).size(), 1);
        // Seen to its OK, it goes.
        ScriptedPrompterGuard prompts;
        QVERIFY(startUp());
        QCOMPARE(prompts->messages().size(), 1);
        QVERIFY(prompts->messages().first().contains(record.endedBy));
        shutDown();
        QCOMPARE(pending_writes::read(folder).size(), 0);
    }
};

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return childMain(1, argv, QByteArray(argv[2]).toInt(), argc > 3 && qstrcmp(argv[3], "direct") == 0);
    QApplication application(argc, argv);
    QuitSignalsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_quit_signals.moc"
