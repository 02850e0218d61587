// Secrets stay private: the data folder and its files are the user's alone,
// the netrc files live in a private folder and do not outlive a crash, and
// no child process inherits the database key's setting.
#include "core/app.h"
#include "core/netrc_file.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "platform/shell.h"
#include "support/test_env.h"

#include <QDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The files and folders the data folder keeps, with the mode each must have.
QList<QPair<QString, mode_t>> privateEntries(const QString &folder)
{
    return {{folder, 0700},
            {folder + "/Tarnwick", 0600},
            {folder + "/Preferences.txt", 0600},
            {folder + "/More.txt", 0600},
            {App::netrcFolderPath(folder), 0700}};
}

QByteArrayList environmentOf(int pid)
{
    return readFile(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0');
}

bool hasVariable(const QByteArrayList &environment, const QByteArray &name)
{
    for (const QByteArray &entry : environment)
        if (entry.startsWith(name + '='))
            return true;
    return false;
}
}

class PrivateDataTest : public QObject
{
    Q_OBJECT
private slots:
    void firstStartMakesPrivateFiles()
    {
        StartedApp run;
        QVERIFY(run.started);
        for (const auto &[path, mode] : privateEntries(run.home.dataFolder()))
            QVERIFY2(modeOf(path) == mode, qPrintable(path + " " + QString::number(modeOf(path), 8)));
    }

    void looseModesAreTightenedAtStart()
    {
        StartedApp run;
        QVERIFY(run.started);
        const QString folder = run.home.dataFolder();
        const QString workingCopy = Window1::existing()->workingCopyPath();
        QVERIFY(writeFile(workingCopy, "deny from 10.0.0.1\n"));
        shutDown();
        // As an earlier version left them: readable by everyone.
        for (const auto &[path, mode] : privateEntries(folder))
            QVERIFY(setMode(path, mode == 0700 ? 0755 : 0644));
        QVERIFY(setMode(workingCopy, 0644));

        QVERIFY(startUp());
        for (const auto &[path, mode] : privateEntries(folder))
            QVERIFY2(modeOf(path) == mode, qPrintable(path + " " + QString::number(modeOf(path), 8)));
        QCOMPARE(modeOf(workingCopy), mode_t(0600));
    }

    // Tightening takes group and other bits away and adds none: what the
    // user made read-only stays read-only (and still opens).
    void tighteningNeverWidens_data()
    {
        QTest::addColumn<QString>("name");  // in the data folder; empty: the folder itself
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("read-only database") << "Tarnwick" << 0400 << 0400;
        QTest::newRow("settings readable by all") << "Preferences.txt" << 0444 << 0400;
        QTest::newRow("working copy readable by others") << "htaccess.txt" << 0604 << 0600;
        QTest::newRow("read-only data folder") << "" << 0500 << 0500;
        QTest::newRow("netrc folder others may enter") << "netrc" << 0511 << 0500;
        QTest::newRow("lock file left readable") << "Tarnwick.lock" << 0644 << 0600;
    }

    void tighteningNeverWidens()
    {
        QFETCH(QString, name);
        QFETCH(int, before);
        QFETCH(int, after);
        StartedApp run;
        QVERIFY(run.started);
        const QString folder = run.home.dataFolder();
        QVERIFY(writeFile(Window1::existing()->workingCopyPath(), "deny from 10.0.0.1\n"));
        QVERIFY(app()->myDB2->execute("UPDATE DefaultBK SET Server=?", {"kept.example"}));
        shutDown();
        const QString path = name.isEmpty() ? folder : folder + "/" + name;
        if (!QFileInfo::exists(path))
            QVERIFY(writeFile(path, ""));
        QVERIFY(setMode(path, mode_t(before)));

        QVERIFY(startUp());
        QCOMPARE(run.prompts->messages(), QStringList());
        QCOMPARE(modeOf(path), mode_t(after));
        QCOMPARE(app()->myDB2->select("SELECT Server FROM DefaultBK")->value(0, 0), QString("kept.example"));
    }

    void netrcFilesStayPrivateAndGoAtTheNextStart()
    {
        StartedApp run(false);
        const QString folder = App::netrcFolderPath(run.home.dataFolder());
        // What a crashed run left: a password in the clear.
        QVERIFY(QDir().mkpath(folder));
        const QString left = folder + "/tarnwick-netrc-Ab12Cd";
        QVERIFY(writeFile(left, "machine \"host\" login \"u\" password \"secret\"\n"));
        // Only the files the program names itself go.
        const QStringList others{"notes.txt", ".hidden", "tarnwick-netrc-toolong1"};
        for (const QString &name : others)
            QVERIFY(writeFile(folder + "/" + name, name.toUtf8()));
        QVERIFY(run.start());
        QVERIFY(!QFileInfo::exists(left));
        for (const QString &name : others)
            QCOMPARE(readFile(folder + "/" + name), name.toUtf8());

        NetrcFile netrc;
        QVERIFY(netrc.write({"127.0.0.1", "user", "secret", "21", "0"}));
        QCOMPARE(QFileInfo(netrc.path()).absolutePath(), folder);
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(netrc.path()), mode_t(0600));
    }

    void netrcFolderThatIsNotPrivateIsRefused()
    {
        QTemporaryDir dir;
        const QString elsewhere = dir.path() + "/elsewhere";
        QVERIFY(QDir().mkpath(elsewhere));
        const QString link = dir.path() + "/link";
        QVERIFY(QFile::link(elsewhere, link));
        NetrcFile::setFolder(link);
        NetrcFile netrc;
        QVERIFY(!netrc.write({"127.0.0.1", "user", "secret", "21", "0"}));
        QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList());
        // A folder of our own that others may enter is closed first.
        const QString open = dir.path() + "/open";
        QVERIFY(QDir().mkpath(open));
        QVERIFY(setMode(open, 0777));
        NetrcFile::setFolder(open);
        QVERIFY(netrc.write({"127.0.0.1", "user", "secret", "21", "0"}));
        QCOMPARE(modeOf(open), mode_t(0700));
        NetrcFile::setFolder(QString());
    }

    // What the ftp client downloads through the shell is the user's alone.
    void shellChildrenCreatePrivateFiles()
    {
        QTemporaryDir dir;
        const QString made = dir.path() + "/made.txt";
        Shell shell;
        QVERIFY(shell.execute());
        shell.write("echo x > '" + made + "'; echo done\r");
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT((out += shell.readAll()).contains("done"), 5000);
        QCOMPARE(modeOf(made), mode_t(0600));
    }

    void keyReachesNoChild()
    {
        qputenv("TARNWICK_DB_KEY", "a private key");
        qputenv("TARNWICK_TEST_MARKER", "1");
        Shell shell;
        QVERIFY(shell.execute());
        // Once it answers, the shell has replaced the forked copy of this process.
        shell.write("echo ready\r");
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT((out += shell.readAll()).contains("ready"), 5000);
        const QByteArrayList shellEnvironment = environmentOf(shell.pid());
        QVERIFY(hasVariable(shellEnvironment, "TARNWICK_TEST_MARKER"));
        QVERIFY(!hasVariable(shellEnvironment, "TARNWICK_DB_KEY"));
        shell.close();

        // The look-up's way of running a program; the child reads its own entry.
        const SyncResult result = runSync("/bin/sh", {"-c", "tr '\\000' '\\n' < /proc/$$/environ"}, 10000);
        QCOMPARE(result.exitCode, 0);
        const QByteArrayList syncEnvironment = result.output.toUtf8().split('\n');
        QVERIFY(hasVariable(syncEnvironment, "TARNWICK_TEST_MARKER"));
        QVERIFY(!hasVariable(syncEnvironment, "TARNWICK_DB_KEY"));

        // The program moves the setting out of its environment at once, so
        // nothing it starts later can inherit it; the database still opens.
        App::takeKeyFromEnvironment();
        QVERIFY(qgetenv("TARNWICK_DB_KEY").isEmpty());
        QCOMPARE(App::databaseKey(), QByteArray("a private key"));
        qunsetenv("TARNWICK_TEST_MARKER");
    }
};

QTEST_MAIN(PrivateDataTest)
#include "test_private_data.moc"
