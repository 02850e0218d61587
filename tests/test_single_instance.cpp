// One Tarnwick per data folder: a second copy started on the same folder
// says so and quits without touching a file. The lock is the system's, so
// only a live copy holds it: whatever a lock file holds, and however the
// last copy ended, the next one starts.
#include "core/app.h"
#include "core/preferences_window.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "platform/shell.h"
#include "support/test_env.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QSysInfo>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
constexpr int kChildWaitMs = 30000;
const QString kAlreadyRunning = QStringLiteral("Tarnwick is already running with this data folder:\n\n");

// Every entry below the folder with its kind, mode, size, time and content.
QStringList snapshot(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        const QString hash =
            S_ISREG(st.st_mode) ? QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex() : "";
        out << QStringLiteral("%1 %2 %3 %4.%5 %6")
                   .arg(path)
                   .arg(st.st_mode, 0, 8)
                   .arg(qlonglong(st.st_size))
                   .arg(qlonglong(st.st_mtim.tv_sec))
                   .arg(qlonglong(st.st_mtim.tv_nsec))
                   .arg(hash);
    }
    out.sort();
    return out;
}

struct ChildRun
{
    int exitCode = -1;
    QString output;
};

// This program again, as a copy of the application on the same data folder
// (the environment, and so HOME and XDG_DATA_HOME, are inherited).
ChildRun runChild(const QString &mode)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {mode});
    ChildRun run;
    if (!child.waitForFinished(kChildWaitMs)) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = QString::fromUtf8(child.readAllStandardOutput());
    return run;
}

// The child side: start up with a scripted Prompter and print what was shown.
int childMain(int argc, char **argv, const QByteArray &mode)
{
    QApplication application(argc, argv);
    ScriptedPrompterGuard prompts;
    const bool started = startUp();
    for (const QString &message : prompts->messages())
        std::printf("message: %s\n", message.toUtf8().replace('\n', "\\n").constData());
    std::fflush(stdout);
    if (mode == "--crash") {
        // Ends as a crash does: no clean-up, the lock file stays behind.
        ::_exit(started ? 0 : 3);
    }
    if (mode == "--hold" && started) {
        // Runs until it is killed.
        std::printf("started\n");
        std::fflush(stdout);
        return QApplication::exec();
    }
    shutDown();
    return started ? 0 : 3;
}

// A copy running in the background (the environment, and so the data
// folder, inherited); killed at the end of the scope.
struct BackgroundChild
{
    QProcess process;
    bool start(const QString &mode, const QByteArray &ready)
    {
        process.start(QCoreApplication::applicationFilePath(), {mode});
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (!out.contains(ready) && waited.elapsed() < kChildWaitMs) {
            if (!process.waitForReadyRead(1000) && process.state() != QProcess::Running)
                return false;
            out += process.readAllStandardOutput();
        }
        return out.contains(ready);
    }
    void kill()
    {
        process.kill();
        process.waitForFinished(kChildWaitMs);
    }
    ~BackgroundChild() { kill(); }
};

// Where the process's open descriptors lead.
QStringList openFiles(qint64 pid)
{
    QStringList out;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        out << QFile::symLinkTarget(folder + "/" + fd);
    return out;
}
}

class SingleInstanceTest : public QObject
{
    Q_OBJECT
private slots:
    void secondCopyChangesNothing()
    {
        StartedApp first;
        QVERIFY(first.started);
        // Something in every file, as after real use.
        WindowP::instance()->CloseButton1_Action();
        Window1 *w = Window1::existing();
        QVERIFY(writeFile(w->workingCopyPath(), "deny from 10.0.0.1\n"));
        const QString folder = first.home.dataFolder();
        const QStringList before = snapshot(folder);

        const ChildRun second = runChild("--second");
        QCOMPARE(second.exitCode, 3);
        QCOMPARE(second.output.trimmed(),
                 "message: Tarnwick is already running with this data folder:\\n\\n" + folder);
        QCOMPARE(snapshot(folder), before);
        // The first copy goes on as before.
        QVERIFY(app()->myDB2->select("SELECT count(*) FROM DefaultBK").has_value());
        QVERIFY(QFileInfo::exists(App::lockFilePath(folder)));

        // Once it has quit, the folder is free again.
        shutDown();
        QVERIFY(!QFileInfo::exists(App::lockFilePath(folder)));
        const ChildRun later = runChild("--second");
        QCOMPARE(later.exitCode, 0);
        QCOMPARE(later.output.trimmed(), QString());
    }

    void lockOfACrashedCopyIsTakenOver()
    {
        StartedApp next(false);
        const ChildRun crashed = runChild("--crash");
        QCOMPARE(crashed.exitCode, 0);
        QVERIFY(QFileInfo::exists(App::lockFilePath(next.home.dataFolder())));

        QVERIFY(next.start());
        QCOMPARE(next.prompts->messages(), QStringList());
    }

    // A running copy in another process refuses this one; once it is
    // killed (no clean-up at all) this one starts.
    void lockOfAKilledCopyIsTakenOver()
    {
        StartedApp run(false);
        const QString folder = run.home.dataFolder();
        BackgroundChild holder;
        QVERIFY(holder.start("--hold", "started"));

        QVERIFY(!run.start());
        QCOMPARE(run.prompts->messages(), QStringList{kAlreadyRunning + folder});
        shutDown();

        holder.kill();
        QVERIFY(QFileInfo::exists(App::lockFilePath(folder)));
        QVERIFY(run.start());
        QCOMPARE(run.prompts->messages(), QStringList{kAlreadyRunning + folder});
    }

    // What a lock file holds decides nothing: each of these once kept every
    // start out with "already running".
    void leftLockFilesDoNotLockOut_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbled") << QByteArray("\xff\xfe\x00garbage\n\n\x01");
        // A data folder restored from a backup or synced from another machine.
        QTest::newRow("from another machine")
            << QByteArray("4242\nTarnwick\nanother-machine.example\n0123456789abcdef\n0123456789abcdef\n");
        // Filled in below: a live process named as this program, which does
        // not use this folder.
        QTest::newRow("naming a live copy") << QByteArray("live");
    }

    void leftLockFilesDoNotLockOut()
    {
        QFETCH(QByteArray, content);
        StartedApp run(false);
        const QString folder = run.home.dataFolder();
        QVERIFY(QDir().mkpath(folder));
        BackgroundChild other;
        if (content == "live") {
            QVERIFY(other.start("--idle", "idle"));
            content = QByteArray::number(other.process.processId()) + '\n'
                + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n'
                + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
                + QSysInfo::bootUniqueId() + '\n';
        }
        QVERIFY(writeFile(App::lockFilePath(folder), content));

        QVERIFY(run.start());
        QCOMPARE(run.prompts->messages(), QStringList());
        // And it holds the lock as usual.
        const ChildRun second = runChild("--second");
        QCOMPARE(second.exitCode, 3);
        QCOMPARE(second.output.trimmed(), "message: " + QString(kAlreadyRunning).replace("\n", "\\n") + folder);
    }

    // The ftp client's shell lives on its own for a moment after the program
    // is killed: it must not hold the lock meanwhile.
    void childrenDoNotInheritTheLock()
    {
        StartedApp run;
        QVERIFY(run.started);
        const QString lock = QFileInfo(App::lockFilePath(run.home.dataFolder())).canonicalFilePath();
        QVERIFY(openFiles(QCoreApplication::applicationPid()).contains(lock));
        Shell shell;
        QVERIFY(shell.execute());
        shell.write("echo ready\r");
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT((out += shell.readAll()).contains("ready"), 5000);
        const QStringList childFiles = openFiles(shell.pid());
        QVERIFY(!childFiles.isEmpty());
        QVERIFY2(!childFiles.contains(lock), qPrintable(childFiles.join(", ")));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--idle") == 0) {
        std::printf("idle\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    if (argc > 1
        && (qstrcmp(argv[1], "--second") == 0 || qstrcmp(argv[1], "--crash") == 0 || qstrcmp(argv[1], "--hold") == 0))
        return childMain(1, argv, argv[1]);
    QApplication application(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_single_instance.moc"
