// The X display goes away under a running Tarnwick (the X server dies, a
// remote session drops): Qt's X11 support then ends the program with exit()
// from inside its event loop, so no shut-down runs. It must end without a
// memory error, and do what a quit signal does that needs no display: the
// ftp clients end and the netrc files with the passwords go, but a direct
// put over the site's file is first seen to its end (its record then goes),
// or given up at the stall limit, or at the reply wait where its reply
// never ends (its record stays for the next start).
// Each program runs on an Xvfb of its own, which the test kills.
#include "core/app.h"
#include "core/netrc_file.h"
#include "core/pending_writes.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "support/endless_ftpd.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/upload_child.h"
#include "support/x_display.h"
#include "transfer/fetch_palette.h"
#include "transfer/upload_palettes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <pwd.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kUser = "site user";
const QString kPassword = "secret pw";
constexpr int kWaitMs = 30000;
constexpr int kAddresses = 2000;
// About 600 KB: the direct put runs for seconds at the server's limit.
constexpr int kDirectAddresses = 30000;

// glibc's thread cache hides a write into freed memory more often than
// not; without it a freed block's next use finds the damage every time.
const QByteArray kStrictHeap = "glibc.malloc.tcache_count=0:glibc.malloc.perturb=165";
const QString kMallocDebug = "/usr/lib/x86_64-linux-gnu/libc_malloc_debug.so.0";

QStringList netrcFiles(const QString &dataFolder)
{
    QStringList out;
    for (const QString &name : QDir(App::netrcFolderPath(dataFolder)).entryList(QDir::Files | QDir::Hidden))
        if (NetrcFile::isFileName(name))
            out << name;
    return out;
}

// What glibc and the sanitizers say of a damaged heap.
bool tellsOfHeapDamage(const QByteArray &said)
{
    for (const char *word : {"malloc", "free()", "corrupted", "double free", "chunk", "Sanitizer", "Aborted"})
        if (said.contains(word))
            return true;
    return false;
}

QProcessEnvironment onDisplay(const XDisplay &x)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", x.name());
    env.insert("XAUTHORITY", x.authorityFile());
    env.insert("GLIBC_TUNABLES", QString::fromLatin1(kStrictHeap));
    return env;
}

// The child: the application on the display given it, with a fetch or an
// upload from the server at `port` under way; prints "transferring" once
// the download or the put runs.
int childMain(int argc, char **argv, const QByteArray &what, int port)
{
    QApplication application(argc, argv);
    ScriptedPrompterGuard prompts;
    return runInApplication([what, port] {
        Window1 *w = Window1::existing();
        if (what != "fetch") {
            const bool direct = what.startsWith("direct");
            startChildUpload(w, port, kUser, kPassword, direct ? kDirectAddresses : kAddresses,
                             direct ? TransferPalette::Stage::PlainPut : TransferPalette::Stage::Command);
            return;
        }
        chooseSiteBookmark(w, port, kUser, kPassword);
        w->ToolItemAccess_Action();
        auto *poll = new QTimer(w);
        QObject::connect(poll, &QTimer::timeout, poll, [poll] {
            Window4 *p = Window4::existing();
            if (p && p->stage() == Window4::Stage::Get && p->transferring()) {
                std::printf("transferring\n");
                std::fflush(stdout);
                poll->stop();
            }
        });
        poll->start(20);
    });
}
}

class DisplayLostTest : public QObject
{
    Q_OBJECT
private slots:
    void endsWithoutMemoryError_data()
    {
        QTest::addColumn<QString>("tunables");
        QTest::addColumn<QString>("preload");
        QTest::newRow("no thread cache") << QString::fromLatin1(kStrictHeap) << QString();
        QTest::newRow("malloc check") << "glibc.malloc.check=3" << kMallocDebug;
    }

    // The program itself, started and left waiting; then the X server dies.
    void endsWithoutMemoryError()
    {
        QFETCH(QString, tunables);
        QFETCH(QString, preload);
        if (!preload.isEmpty() && !QFileInfo::exists(preload))
            QSKIP("glibc's malloc debug library is not installed");
        const QString program = qEnvironmentVariable("TARNWICK_PROGRAM");
        QVERIFY2(QFileInfo(program).isExecutable(), "TARNWICK_PROGRAM names no program");
        XDisplay x;
        QVERIFY2(x.start(QSize(1024, 768), false), qPrintable(x.error()));
        TestHome home;
        const QString folder = home.dataFolder();

        QProcess tarnwick;
        QProcessEnvironment env = onDisplay(x);
        env.insert("GLIBC_TUNABLES", tunables);
        if (!preload.isEmpty())
            env.insert("LD_PRELOAD", preload);
        tarnwick.setProcessEnvironment(env);
        tarnwick.start(program, {});
        QVERIFY(tarnwick.waitForStarted());
        // Made at the end of a start-up that goes on.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(App::netrcFolderPath(folder)).isDir()
                                     || tarnwick.state() == QProcess::NotRunning,
                                 kWaitMs);
        QCOMPARE(tarnwick.state(), QProcess::Running);

        x.killServer();
        QVERIFY(tarnwick.waitForFinished(kWaitMs));
        const QByteArray said = tarnwick.readAllStandardError() + tarnwick.readAllStandardOutput();
        QVERIFY2(said.contains("X11"), said.constData());
        QVERIFY2(tarnwick.exitStatus() == QProcess::NormalExit, said.constData());
        QVERIFY2(!tellsOfHeapDamage(said), said.constData());
        QCOMPARE(tarnwick.exitCode(), 1);

        // The folder is free again: the next start opens it without a word.
        ScriptedPrompterGuard prompts;
        QVERIFY(startUp());
        QCOMPARE(prompts->messages(), QStringList());
        shutDown();
    }

    void transfersEndWithTheProgram_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("stall");
        QTest::newRow("fetch") << "fetch" << false;
        QTest::newRow("upload") << "upload" << false;
        QTest::newRow("direct put") << "direct" << false;
        QTest::newRow("direct put, server stalls") << "direct" << true;
    }

    // A transfer runs when the display goes: its client ends and the
    // password's file goes with the program. A direct put over the site's
    // file is the exception: cut, it would leave the site a broken file, so
    // the program ends once the file is whole and its record gone, or once
    // the stalled put was given up (the next start tells of it).
    void transfersEndWithTheProgram()
    {
        QFETCH(QString, what);
        QFETCH(bool, stall);
        const bool direct = what == "direct";
        FtpServer server;
        FtpServer::Options options;
        // Slowed, so that the transfer still runs when the display goes.
        options.uploadBytesPerSecond = direct ? 50000 : 100000;
        options.downloadBytesPerSecond = 10000;
        QVERIFY(server.start(kUser, kPassword, options));
        QVERIFY(QDir().mkpath(server.root() + "/www"));
        if (what == "upload") {
            // The server's user may write in the folder: the put goes to a
            // temporary name.
            const passwd *nobody = getpwnam("nobody");
            QVERIFY(nobody);
            QVERIFY(::chown(QFile::encodeName(server.root() + "/www").constData(), nobody->pw_uid, nobody->pw_gid)
                    == 0);
        }
        // About 400 KB to fetch: 40 s at that speed.
        const QByteArray site = what == "fetch" ? QByteArray("deny from 192.0.2.7\n").repeated(20000)
                                                : QByteArray("remote rules\n");
        const QString siteFile = server.root() + "/www/.htaccess";
        QVERIFY(server.putFile("www/.htaccess", site));

        XDisplay x;
        QVERIFY2(x.start(QSize(1024, 768), false), qPrintable(x.error()));
        TestHome home;
        const QString folder = home.dataFolder();
        QProcess child;
        QProcessEnvironment env = onDisplay(x);
        // Longer than the put's meter stands still while the network's
        // buffers drain at the server's pace.
        if (stall)
            env.insert("TARNWICK_FTP_STALL_SECONDS", "8");
        child.setProcessEnvironment(env);
        QByteArray out;
        QVERIFY2(childTransferring(child, {what, QString::number(server.port())}, &out, kWaitMs), out.constData());
        // The password waits in its netrc file while the transfer runs.
        QCOMPARE(netrcFiles(folder).size(), 1);
        const QString url = QStringLiteral("127.0.0.1:%1").arg(server.port());
        QCOMPARE(processIds(url).size(), 1);
        const QByteArray sent = readFile(folder + "/htaccess.txt");
        if (direct) {
            // Well into the site's file, far from its end.
            QVERIFY(sent.size() > 500000);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(siteFile).size() > 100000, kWaitMs);
            QVERIFY(QFileInfo(siteFile).size() < sent.size());
        }
        if (stall)
            server.pause();

        x.killServer();
        QVERIFY(child.waitForFinished(kWaitMs * 2));
        server.resume();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        QCOMPARE(netrcFiles(folder), QStringList());
        // The client went with it.
        QTRY_COMPARE_WITH_TIMEOUT(ownCommandLines().filter(url), QStringList(), 5000);

        // The site's file is whole: what the put sent, byte for byte.
        if (direct && !stall) {
            const QByteArray onServer = readFile(siteFile);
            QCOMPARE(onServer.size(), sent.size());
            QCOMPARE(onServer, sent);
        }
        const QList<pending_writes::Record> records = pending_writes::read(folder);
        const bool cut = direct && stall;
        // An upload short of the rename goes no further: its temporary file
        // is deleted, and the next start says it did not reach the site.
        if (what == "upload") {
            QCOMPARE(QDir(server.root() + "/www").entryList(QDir::Files | QDir::Hidden), QStringList{".htaccess"});
            QCOMPARE(readFile(siteFile), site);
            QCOMPARE(records.size(), 1);
            QCOMPARE(records.first().ending, pending_writes::Record::Ending::Told);
            ScriptedPrompterGuard prompts;
            QVERIFY(startUp());
            QCOMPARE(prompts->messages().size(), 1);
            QVERIFY2(prompts->messages().first().contains("The upload to www/.htaccess did not reach the site"),
                     qPrintable(prompts->messages().first()));
            shutDown();
            QCOMPARE(pending_writes::read(folder).size(), 0);
            return;
        }
        QCOMPARE(records.size(), cut ? 1 : 0);
        // This run gave the put up: its record says it was cut, and why
        // (the client's own stall limit or the program's, whichever came
        // first).
        if (cut) {
            QCOMPARE(records.first().ending, pending_writes::Record::Ending::Cut);
            QVERIFY(!records.first().endedBy.isEmpty());
        }
        // A put seen whole takes its kept copy with it; a cut one keeps it.
        QStringList copies;
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (pending_writes::isCopyName(name))
                copies << name;
        QCOMPARE(copies.size(), cut ? 1 : 0);
        // The folder is free again; the next start tells of a direct put
        // that was given up.
        ScriptedPrompterGuard prompts;
        QVERIFY(startUp());
        QCOMPARE(prompts->messages(), cut ? QStringList{pending_writes::message(folder)} : QStringList());
        shutDown();
    }

    void anEndlessReplyEndsWithTheProgram_data()
    {
        QTest::addColumn<bool>("term");  // a SIGTERM after the X server died
        QTest::newRow("direct put, endless reply") << false;
        QTest::newRow("direct put, endless reply, then SIGTERM") << true;
    }

    // The server takes a direct put's data and then answers with reply
    // lines that never end. Each line is news, yet none ends the reply: the
    // program must give the put up at the reply wait, as its windows do,
    // and end then, its password file gone and its data folder free.
    void anEndlessReplyEndsWithTheProgram()
    {
        QFETCH(bool, term);
        const QByteArray stall = "3";
        qputenv("TARNWICK_FTP_STALL_SECONDS", stall);
        const int replyWaitMs = FtpPalette::noReplyTicks() * FtpPalette::kTickMs;
        qunsetenv("TARNWICK_FTP_STALL_SECONDS");
        // Time for Qt to see the display gone and for the client to end.
        const int boundMs = replyWaitMs + 7000;

        EndlessFtpd server;
        // A guard for the machine, far past the bound.
        QVERIFY(server.start("put-226-endless", 512 * 1024 * 1024));
        XDisplay x;
        QVERIFY2(x.start(QSize(1024, 768), false), qPrintable(x.error()));
        TestHome home;
        const QString folder = home.dataFolder();
        QProcess child;
        QProcessEnvironment env = onDisplay(x);
        env.insert("TARNWICK_FTP_STALL_SECONDS", QString::fromLatin1(stall));
        child.setProcessEnvironment(env);
        QByteArray out;
        QVERIFY2(childTransferring(child, {"direct", QString::number(server.port())}, &out, kWaitMs),
                 out.constData());
        QCOMPARE(netrcFiles(folder).size(), 1);

        QElapsedTimer timer;
        timer.start();
        x.killServer();
        if (term)
            QVERIFY(::kill(pid_t(child.processId()), SIGTERM) == 0);
        const bool ended = child.waitForFinished(boundMs);
        const qint64 took = timer.elapsed();
        if (!ended) {
            child.kill();
            child.waitForFinished(kWaitMs);
        }
        QVERIFY2(ended, qPrintable(QStringLiteral("still running after %1 ms").arg(took)));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(netrcFiles(folder), QStringList());
        const QString url = QStringLiteral("127.0.0.1:%1").arg(server.port());
        QTRY_COMPARE_WITH_TIMEOUT(ownCommandLines().filter(url), QStringList(), 5000);

        // The put was given up for its reply, not taken as whole: its
        // record says so.
        const QList<pending_writes::Record> records = pending_writes::read(folder);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().ending, pending_writes::Record::Ending::Cut);
        QVERIFY2(records.first().endedBy.contains("without an end"), qPrintable(records.first().endedBy));
        // The folder is free again: the next start opens it and tells of
        // the put that was given up.
        ScriptedPrompterGuard prompts;
        QVERIFY(startUp());
        QCOMPARE(prompts->messages(), QStringList{pending_writes::message(folder)});
        shutDown();
    }
};

int main(int argc, char **argv)
{
    if (argc > 3 && qstrcmp(argv[1], "--child") == 0)
        return childMain(1, argv, QByteArray(argv[2]), QByteArray(argv[3]).toInt());
    QApplication application(argc, argv);
    DisplayLostTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_display_lost.moc"
