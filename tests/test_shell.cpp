/*
 * Tests tarnwick::Shell, which runs a shell on a terminal of its own and hands its output back as
 * text, and tarnwick::runSync, which runs one program directly and waits for it. Each Shell test
 * calls execute() before any write, then sends command lines ended by CR or LF. Complete lines
 * come back through readAll(), and text after the last newline through readAllIncludingPartial().
 * close() and endJob() are checked against the live processes that sessionMembers() finds in
 * /proc.
 */
#include "platform/shell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <csignal>

using tarnwick::Shell;

namespace {

// Live (non-zombie) processes whose session id is `sid`: everything started
// on the shell's terminal.
QList<int> sessionMembers(int sid)
{
    QList<int> members;
    // Each numeric entry under /proc is a process id; other entries such as "self" fail toInt and
    // are skipped.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can end between the listing and this open; it is then skipped, not counted.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (comm) state ppid pgrp session ...", comm may hold anything
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // The size check skips a cut-short line, and state "Z" leaves out zombies that have ended
        // but are not yet reaped.
        if (fields.size() > 3 && fields[0] != "Z" && fields[3].toInt() == sid)
            members.append(pid);
    }
    return members;
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void lineEndRunsCommand_data();
    void lineEndRunsCommand();
    void readNeverBlocks();
    void partialLineKeptForNextRead();
    void partialReadFlushesPrompt();
    void environmentReachesChild();
    void onlyTheShellIsStarted();
    void closeEndsEverything_data();
    void closeEndsEverything();
    void childNeverWaitsForTheReader();
    void closeSendsQuitOnlyToARunningClient_data();
    void closeSendsQuitOnlyToARunningClient();
    void endedJobTakesItsUnreadLines();
    void runSyncPassesArgumentsLiterally_data();
    void runSyncPassesArgumentsLiterally();
    void runSyncTimesOut();
};

void TestShell::lineEndRunsCommand_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("CR") << "echo hello\r" << "hello\n";
    QTest::newRow("LF") << "echo hello\n" << "hello\n";
    // The printf'ed "\r\n" pairs come back as plain "\n". The final "\r" is what ends the typed
    // line.
    QTest::newRow("CRLF from the child is stripped") << "printf 'a\\r\\nb\\r\\n'\r" << "a\nb\n";
}

void TestShell::lineEndRunsCommand()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    Shell shell;
    QVERIFY(shell.execute());
    shell.write(line);
    QString output;
    // QTRY_ re-evaluates the expression on every poll, so output gathers the pieces as they
    // arrive. The exact QCOMPARE then fails on any extra text, such as an echo or a prompt.
    QTRY_VERIFY_WITH_TIMEOUT((output += shell.readAll()).size() >= expected.size(), 5000);
    // Echo off and an empty prompt: nothing but the command's output.
    QCOMPARE(output, expected);
}

void TestShell::readNeverBlocks()
{
    Shell shell;
    QVERIFY(shell.execute());
    // The sleep keeps the job alive without further output, so the reads below find nothing new to
    // return.
    shell.write(QStringLiteral("echo started; sleep 30\r"));
    QString output;
    QTRY_VERIFY_WITH_TIMEOUT((output += shell.readAll()).contains(QLatin1String("started")), 5000);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(shell.readAll(), QString());
    QCOMPARE(shell.readAllIncludingPartial(), QString());
    // The 5 s bound is far below the 30 s sleep, so only a read that waited for the child could
    // exceed it.
    QVERIFY2(timer.elapsed() < 5000, "a read waited for the child");
}

void TestShell::partialLineKeptForNextRead()
{
    Shell shell;
    QVERIFY(shell.execute());
    // "tw" is sent before the pause and "o\n" after it, so the second line reaches the shell in
    // two bursts.
    shell.write(QStringLiteral("printf 'one\\ntw'; sleep 0.2; echo o\r"));
    QString output;
    QTRY_VERIFY_WITH_TIMEOUT(!(output += shell.readAll()).isEmpty(), 5000);
    QCOMPARE(output, QStringLiteral("one\n"));
    // "tw" arrived in the first burst but is held until its line is complete.
    QTRY_VERIFY_WITH_TIMEOUT((output += shell.readAll()).size() > 4, 5000);
    QCOMPARE(output, QStringLiteral("one\ntwo\n"));
}

void TestShell::partialReadFlushesPrompt()
{
    Shell shell;
    QVERIFY(shell.execute());
    // The prompt is left without a newline, as an interactive client leaves its prompt.
    shell.write(QStringLiteral("printf 'line\\nftp> '\r"));
    QString lines;
    QTRY_VERIFY_WITH_TIMEOUT(!(lines += shell.readAll()).isEmpty(), 5000);
    QCOMPARE(lines, QStringLiteral("line\n"));
    QString prompt;
    // Five is the length of "ftp> ", the partial text that readAll() held back.
    QTRY_VERIFY_WITH_TIMEOUT((prompt += shell.readAllIncludingPartial()).size() >= 5, 5000);
    QCOMPARE(prompt, QStringLiteral("ftp> "));
    // Once returned, the partial text is not handed out a second time.
    QCOMPARE(shell.readAllIncludingPartial(), QString());
}

void TestShell::environmentReachesChild()
{
    Shell shell;
    shell.setEnvironment(QStringLiteral("TARNWICK_PROBE"), QStringLiteral("first"));
    // The second value for the same name replaces the first. Its spaces, $(id) and non-ASCII
    // letter come out unchanged in the output, so the value is not expanded by a shell on its way
    // to the child.
    shell.setEnvironment(QStringLiteral("TARNWICK_PROBE"), QStringLiteral("a b $(id) ü"));
    QVERIFY(shell.execute());
    shell.write(QStringLiteral("printf '%s|%s\\n' \"$TARNWICK_PROBE\" \"$TERM\"\r"));
    QString output;
    QTRY_VERIFY_WITH_TIMEOUT((output += shell.readAll()).contains(QLatin1Char('\n')), 5000);
    QCOMPARE(output, QStringLiteral("a b $(id) ü|dumb\n"));
}

void TestShell::onlyTheShellIsStarted()
{
    Shell shell;
    // execute() with a command fails and starts nothing; only the form without an argument starts
    // the shell.
    QVERIFY(!shell.execute(QStringLiteral("touch /tmp/x")));
    QVERIFY(!shell.isRunning());
    QVERIFY(shell.execute());
    QVERIFY(shell.isRunning());
    QVERIFY(!shell.execute()); // already running
}

void TestShell::closeEndsEverything_data()
{
    QTest::addColumn<QString>("job");
    QTest::newRow("idle shell") << QString();
    // head ends once it has read one line.
    QTest::newRow("program ending at quit") << QStringLiteral("head -n 1 >/dev/null\r");
    QTest::newRow("program reading on") << QStringLiteral("cat >/dev/null\r");
    QTest::newRow("program ignoring input") << QStringLiteral("sleep 100\r");
    // The inner shell ignores TERM and HUP, and its background sleep inherits that, so close()
    // must end them some other way.
    QTest::newRow("program ignoring TERM and HUP")
        << QStringLiteral("sh -c 'trap \"\" TERM HUP; sleep 100 & wait'\r");
}

void TestShell::closeEndsEverything()
{
    QFETCH(QString, job);
    Shell shell;
    QVERIFY(shell.execute());
    // The shell leads its own session, so its pid is the session id that sessionMembers() searches
    // for.
    const int pid = shell.pid();
    QVERIFY(pid > 0);
    if (!job.isEmpty()) {
        shell.write(job);
        // More than one member means the job is running beside the shell.
        QTRY_VERIFY_WITH_TIMEOUT(sessionMembers(pid).size() > 1, 5000);
    }
    shell.close();
    QVERIFY(!shell.isRunning());
    // Signal 0 only checks whether the process exists. ESRCH shows the shell has already been
    // reaped, not just signalled, by the time close() returns.
    QVERIFY(::kill(pid, 0) == -1 && errno == ESRCH);
    // The job's processes may take a moment to go, so this is polled rather than checked once.
    QTRY_COMPARE_WITH_TIMEOUT(sessionMembers(pid), QList<int>(), 5000);
    shell.close(); // closing twice is harmless
}

// A child that prints more than the terminal holds, with nobody reading
// for a while, goes on to its end: a blocked write may fail on a signal.
void TestShell::childNeverWaitsForTheReader()
{
    Shell shell;
    QVERIFY(shell.execute());
    // About 6.9 MB of output, far more than a terminal buffers, written while the test reads
    // nothing.
    shell.write(QStringLiteral("seq 1 1000000\r"));
    QTRY_VERIFY_WITH_TIMEOUT(shell.jobRunning(), 5000);
    // The job can only end with nobody reading if Shell drains the terminal on its own.
    QTRY_VERIFY_WITH_TIMEOUT(!shell.jobRunning(), 20000);
    const QString output = shell.readAll();
    QVERIFY(output.startsWith(QLatin1String("1\n2\n")));
    // The last lines must be there, so nothing was lost when the job ended.
    QVERIFY(output.endsWith(QLatin1String("\n999999\n1000000\n")));
}

void TestShell::closeSendsQuitOnlyToARunningClient_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("no client") << QString();
    QTest::newRow("client at its prompt") << QStringLiteral("ftp\r");
    QTest::newRow("client told to quit") << QStringLiteral("ftp\rquit\r");
    // As a client busy with a transfer: it reads nothing, the quit neither.
    QTest::newRow("job that reads nothing") << QStringLiteral("sleep 30\r");
}

// The closing "quit" reaches the ftp client, never the shell after it.
void TestShell::closeSendsQuitOnlyToARunningClient()
{
    QFETCH(QString, before);
    Shell shell;
    QVERIFY(shell.execute());
    QString output;
    if (before.startsWith(QLatin1String("sleep"))) {
        shell.write(before);
        QTRY_VERIFY_WITH_TIMEOUT(shell.jobRunning(), 5000);
    } else if (!before.isEmpty()) {
        shell.write(QStringLiteral("ftp\r"));
        // The ftp prompt has no newline, so only readAllIncludingPartial() returns it.
        QTRY_VERIFY_WITH_TIMEOUT((output += shell.readAllIncludingPartial()).contains(QLatin1String("ftp> ")), 5000);
        // Here the client has already quit before close(). A "quit" sent to the shell would show
        // up as a "not found" error in the output.
        if (before.endsWith(QLatin1String("quit\r")))
            shell.write(QStringLiteral("quit\r"));
    }
    shell.close();
    // This gathers what the shell or client printed during close(), for the check below.
    output += shell.readAllIncludingPartial();
    QVERIFY2(!output.contains(QLatin1String("not found")), qPrintable(output));
    QVERIFY(!shell.isRunning());
}

// A job that reads nothing is ended with the lines typed for it: the
// shell after it never reads them.
void TestShell::endedJobTakesItsUnreadLines()
{
    Shell shell;
    QVERIFY(shell.execute());
    shell.write(QStringLiteral("sleep 30\r"));
    QTRY_VERIFY_WITH_TIMEOUT(shell.jobRunning(), 5000);
    // sleep reads nothing, so "quit" is left waiting in the terminal's input.
    shell.write(QStringLiteral("quit\r"));
    // endJob() must also drop that pending "quit". Otherwise the shell would read it as a command
    // and report "not found".
    shell.endJob();
    QVERIFY(!shell.jobRunning());
    shell.write(QStringLiteral("echo next\r"));
    QString output;
    QTRY_VERIFY_WITH_TIMEOUT((output += shell.readAll()).contains(QLatin1String("next\n")), 5000);
    QVERIFY2(!output.contains(QLatin1String("not found")), qPrintable(output));
}

void TestShell::runSyncPassesArgumentsLiterally_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    // The quotes, backticks, $() and | come back verbatim, so the arguments reach the program
    // without passing through a shell.
    QTest::newRow("metacharacters") << "/bin/echo" << QStringList{"$(id);x", "`id`|y"} << true << 0
                                    << "$(id);x `id`|y\n";
    QTest::newRow("stderr merged, exit code kept")
        << "/bin/sh" << QStringList{"-c", "echo out; echo err >&2; exit 3"} << true << 3 << "out\nerr\n";
    // A program that cannot start reports started false, exit code −1 and no output.
    QTest::newRow("missing program") << "/nonexistent/tarnwick-tool" << QStringList() << false << -1
                                     << QString();
}

void TestShell::runSyncPassesArgumentsLiterally()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(bool, started);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    // 10 s is the timeout in milliseconds, far beyond what these programs need.
    const tarnwick::SyncResult result = tarnwick::runSync(program, args, 10000);
    QCOMPARE(result.started, started);
    QCOMPARE(result.timedOut, false);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.output, output);
}

void TestShell::runSyncTimesOut()
{
    QElapsedTimer timer;
    timer.start();
    // A 200 ms timeout against a 5 s sleep. Returning well under 4 s shows the program is not
    // waited for, and the exit code is then −1.
    const tarnwick::SyncResult result = tarnwick::runSync(QStringLiteral("/bin/sleep"), {QStringLiteral("5")}, 200);
    QVERIFY2(timer.elapsed() < 4000, "the program was waited for beyond the timeout");
    QVERIFY(result.started);
    QVERIFY(result.timedOut);
    QCOMPARE(result.exitCode, -1);
}

// The Shell tests run without a GUI application object.
QTEST_GUILESS_MAIN(TestShell)
#include "test_shell.moc"
