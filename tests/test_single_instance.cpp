// One Tarnwick per data folder: a second copy started on the same folder
// says so and quits without touching a file; a lock left by a crashed copy
// is taken over.
#include "core/app.h"
#include "core/preferences_window.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "support/test_env.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
constexpr int kChildWaitMs = 30000;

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
    shutDown();
    return started ? 0 : 3;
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
        TestHome home;
        const ChildRun crashed = runChild("--crash");
        QCOMPARE(crashed.exitCode, 0);
        QVERIFY(QFileInfo::exists(App::lockFilePath(home.dataFolder())));

        StartedApp next(false);
        QVERIFY(next.start());
        QCOMPARE(next.prompts->messages(), QStringList());
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && (qstrcmp(argv[1], "--second") == 0 || qstrcmp(argv[1], "--crash") == 0))
        return childMain(1, argv, argv[1]);
    QApplication application(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_single_instance.moc"
