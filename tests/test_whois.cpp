/*
 * Tests the whois look-up started from the main window's list. In most tests an executable shell
 * script is put first on PATH to record its arguments in a log; the test selects a row through
 * mainWithRows, runs Window1::_List1Who_Action, and checks both the log and the text Window11
 * shows. Window11 is one palette reached through existing() and instance(), and its static
 * LookupTimeoutMs is lowered by some tests and put back by cleanup after every test. Scripts that
 * hang or print without end leave process ids in files, which running() and KillAtEnd use to
 * confirm the look-up stopped them and to kill anything left. The remaining tests check the
 * palette's opacity timer, size, colours, docked place and menu rule.
 */
#include "core/menu_bars.h"
#include "main_window/main_window.h"
#include "platform/menus.h"
#include "platform/screen.h"
#include "support/menu_rule.h"
#include "support/raise_watch.h"
#include "support/test_env.h"
#include "transfer/whois_palette.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// A stand-in whois first on PATH: logs every call's arguments, prints them,
// and hangs for the address 192.0.2.99. For 192.0.2.98 it hangs in a child
// of its own, with another child in the background holding its output, and
// writes their process ids to childPids().
class FakeWhois
{
public:
    // m_dir is declared first, so the temporary folder exists before the body writes into it; PATH
    // is saved here so the destructor can put back exactly what was there.
    FakeWhois() : m_oldPath(qgetenv("PATH"))
    {
        // The second argument is the one tested because the look-up passes "--" first. One address
        // makes the script itself hang by exec'ing sleep, so the look-up's own process is what
        // must be stopped. The other hangs in a child shell that writes its own pid and execs
        // sleep, keeping that pid, while a background sleep records its pid too. The log path and
        // folder are pasted inside single quotes, so they must contain none.
        const QString script = QStringLiteral(
                                   "#!/bin/sh\n"
                                   "echo CALL >> '%1'\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n"
                                   "if [ \"$2\" = 192.0.2.99 ]; then exec sleep 30; fi\n"
                                   "if [ \"$2\" = 192.0.2.98 ]; then\n"
                                   "  sleep 300 &\n"
                                   "  echo $! > '%2/background.pid'\n"
                                   "  sh -c 'echo $$ > \"$0\"; exec sleep 300' '%2/child.pid'\n"
                                   "fi\n"
                                   "printf 'ARGS:'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo\n")
                                   .arg(logPath(), m_dir.path());
        const QString path = m_dir.path() + "/whois";
        writeFile(path, script.toUtf8());
        // Owner read, write and execute; without the execute bit the file could not be run as
        // whois.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Prepended, so this folder is searched before any whois installed on the system.
        qputenv("PATH", (m_dir.path() + ":" + QString::fromLocal8Bit(m_oldPath)).toLocal8Bit());
    }
    // Tests declare this after StartedApp, so it is destroyed, and PATH restored, before the app
    // is.
    ~FakeWhois() { qputenv("PATH", m_oldPath); }

    QString logPath() const { return m_dir.path() + "/calls.log"; }
    // An empty or non-numeric pid file gives 0, which the test's pid > 0 check rejects and
    // KillAtEnd skips.
    QList<pid_t> childPids() const
    {
        QList<pid_t> pids;
        for (const char *name : {"/background.pid", "/child.pid"})
            pids << pid_t(readFile(m_dir.path() + name).trimmed().toInt());
        return pids;
    }
    QStringList log() const
    {
        // SkipEmptyParts drops the piece after the final newline, so one call logs exactly "CALL",
        // "--" and the address, and a log with nothing in it equals an empty list.
        return QString::fromUtf8(readFile(logPath())).split('\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

// Running, not a zombie left for its new parent to reap.
bool running(pid_t pid)
{
    // The command name in parentheses may itself hold spaces or ')', so the state letter is read
    // two characters past the last ')': for "123 (sleep) S 1 ..." that is 'S'. An unreadable file
    // gives end = -1 and counts as not running.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && stat.mid(end + 2, 1) != "Z";
}

// Kills what a test may have left running.
struct KillAtEnd
{
    QList<pid_t> pids;
    ~KillAtEnd()
    {
        // The pid > 0 check matters because kill with pid 0 signals the whole process group, the
        // test runner included; processes that have already ended are left alone.
        for (const pid_t pid : pids)
            if (pid > 0 && running(pid))
                ::kill(pid, SIGKILL);
    }
};

// Window opacity is kept in steps of 1/255.
constexpr double kAlphaStep = 1.0 / 255;

// Each address fills the first of six cells; a selected index of -1 leaves no row selected. The
// main window comes from StartedApp, so one must be alive.
Window1 *mainWithRows(const QStringList &addresses, int selected)
{
    Window1 *main = Window1::existing();
    for (const QString &a : addresses)
        main->Listbox1->addRow({a, "", "", "", "", ""});
    main->Listbox1->setListIndex(selected);
    return main;
}
}

class WhoisTest : public QObject
{
    Q_OBJECT
private slots:
    // LookupTimeoutMs is static and outlives each test, so it is reset here to keep one test's
    // short timeout out of the next.
    void cleanup() { Window11::LookupTimeoutMs = 30000; }

    void onlyAddressesReachWhois_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("argument");  // empty: whois must not run

        // Accepted forms are IPv4 and IPv6, with or without a prefix length; each reaches whois
        // unchanged except that surrounding blanks are trimmed.
        QTest::newRow("ipv4") << "203.0.113.7" << "203.0.113.7";
        QTest::newRow("blanks around") << "  203.0.113.7\t " << "203.0.113.7";
        QTest::newRow("ipv4 cidr") << "192.168.0.0/16" << "192.168.0.0/16";
        QTest::newRow("ipv6") << "2001:db8::1" << "2001:db8::1";
        QTest::newRow("ipv6 cidr") << "2001:db8::/32" << "2001:db8::/32";
        QTest::newRow("mapped ipv4") << "::ffff:1.2.3.4" << "::ffff:1.2.3.4";

        // Refused: text carrying shell syntax, a leading '-' that whois would take as an option,
        // host names, out-of-range octets or prefixes, and blank text. ${IFS} keeps blanks out of
        // the word, so only the semicolon marks it as a command.
        QTest::newRow("command after semicolon") << "1.2.3.4;touch${IFS}x" << "";
        QTest::newRow("command substitution") << "$(id)" << "";
        QTest::newRow("backquotes") << "`touch x`" << "";
        QTest::newRow("and list") << "1.2.3.4 && touch x" << "";
        QTest::newRow("pipe") << "1.2.3.4|touch x" << "";
        QTest::newRow("option") << "-h" << "";
        QTest::newRow("line break") << "1.2.3.4\ntouch x" << "";
        // A scope id after '%' is not accepted as a way to carry other text.
        QTest::newRow("scope id") << "fe80::1%$(id)" << "";
        QTest::newRow("octet too large") << "256.1.1.1" << "";
        QTest::newRow("three octets") << "1.2.3" << "";
        QTest::newRow("prefix too long") << "1.2.3.4/33" << "";
        QTest::newRow("host name") << "example.com" << "";
        QTest::newRow("blank") << "   " << "";
    }

    // The temporary folder is made current so an injected "touch x" would create x exactly where
    // the test looks; the old folder is restored right after the call.
    void onlyAddressesReachWhois()
    {
        QFETCH(QString, cell);
        QFETCH(QString, argument);
        StartedApp run;
        FakeWhois whois;
        QTemporaryDir work;
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(work.path());

        Window1 *main = mainWithRows({cell}, 0);
        // In these rows the action returns false for accepted and refused cells alike, so the
        // outcome is read from the log and the palette instead.
        QCOMPARE(main->_List1Who_Action(), false);
        QDir::setCurrent(oldCwd);

        QVERIFY(!QFile::exists(work.path() + "/x"));
        if (argument.isEmpty()) {
            QCOMPARE(whois.log(), QStringList());
            QVERIFY(!Window11::existing());
            return;
        }
        // "--" before the address ends whois's option parsing, so the address can never be read as
        // an option.
        QCOMPARE(whois.log(), QStringList({"CALL", "--", argument}));
        Window11 *palette = Window11::existing();
        QVERIFY(palette);
        // The palette shows the script's standard output as printed, trailing newline included.
        QCOMPARE(palette->TextArea1->toPlainText(), QString("ARGS: [--] [%1]\n").arg(argument));
    }

    void noSelectionDoesNothing_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("selected");
        QTest::newRow("no row selected") << QStringList{"203.0.113.7"} << -1;
        QTest::newRow("empty list") << QStringList{} << -1;
    }

    // With no selection the action runs no whois, opens no palette and asks the user nothing.
    void noSelectionDoesNothing()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, selected);
        StartedApp run;
        FakeWhois whois;
        Window1 *main = mainWithRows(rows, selected);
        QCOMPARE(main->_List1Who_Action(), false);
        QCOMPARE(whois.log(), QStringList());
        QVERIFY(!Window11::existing());
        QVERIFY(run.prompts->asked.empty());
    }

    // The list menu's "List1Who" item leads to the same look-up.
    void chosenFromTheListMenu()
    {
        StartedApp run;
        FakeWhois whois;
        mainWithRows({"198.51.100.1"}, 0);
        menus::choose("List1Who");
        QCOMPARE(whois.log(), QStringList({"CALL", "--", "198.51.100.1"}));
        QVERIFY(Window11::existing());
    }

    // The second look-up reuses the one palette, raises it and replaces its whole text, discarding
    // what the user typed into the editable area.
    void secondLookUpReplacesText()
    {
        StartedApp run;
        FakeWhois whois;
        Window1 *main = mainWithRows({"198.51.100.1", "198.51.100.2"}, 0);
        main->_List1Who_Action();
        Window11 *palette = Window11::existing();
        QVERIFY(palette);
        palette->TextArea1->append("typed by the user");
        QVERIFY(palette->TextArea1->toPlainText().contains("typed by the user"));

        main->Listbox1->setListIndex(1);
        RaiseWatch watch(palette);
        main->_List1Who_Action();
        QCOMPARE(Window11::existing(), palette);  // the same palette, in front
        QVERIFY(watch.raises > 0);
        QCOMPARE(palette->TextArea1->toPlainText(), QString("ARGS: [--] [198.51.100.2]\n"));
    }

    // Nothing looked up: the previous address's output would pass for the
    // refused word's, so the palette is left empty.
    void refusedWordClearsEarlierOutput_data()
    {
        QTest::addColumn<QString>("cell");  // the second row; "-" leaves no row selected
        QTest::newRow("host name") << "example.com";
        QTest::newRow("shell command") << "1.2.3.4;id";
        QTest::newRow("octet too large") << "256.1.1.1";
        QTest::newRow("blank") << "  ";
        QTest::newRow("no row selected") << "-";
    }

    void refusedWordClearsEarlierOutput()
    {
        QFETCH(QString, cell);
        StartedApp run;
        FakeWhois whois;
        // For "-" the second row holds a valid address, so only the missing selection can cause
        // the refusal.
        Window1 *main = mainWithRows({"198.51.100.1", cell == "-" ? "198.51.100.2" : cell}, 0);
        main->_List1Who_Action();
        Window11 *palette = Window11::existing();
        QVERIFY(palette);
        QCOMPARE(palette->TextArea1->toPlainText(), QString("ARGS: [--] [198.51.100.1]\n"));

        main->Listbox1->setListIndex(cell == "-" ? -1 : 1);
        QCOMPARE(main->_List1Who_Action(), false);
        QCOMPARE(Window11::existing(), palette);
        // A refusal empties the palette rather than leaving the first address's answer, and the
        // log shows whois ran only once.
        QCOMPARE(palette->TextArea1->toPlainText(), QString());
        QCOMPARE(whois.log(), QStringList({"CALL", "--", "198.51.100.1"}));
        QVERIFY(run.prompts->asked.empty());
    }

    // Markup and an image tag come back unchanged from toPlainText, so setOutput does not
    // interpret rich text.
    void outputIsPlainText()
    {
        StartedApp run;
        Window11 *palette = Window11::instance();
        palette->setOutput("<b>bold</b> <img src=x>");
        QCOMPARE(palette->TextArea1->toPlainText(), QString("<b>bold</b> <img src=x>"));
    }

    // Closing the palette deletes it, which the QPointer shows by turning null; the next look-up
    // builds a new one at full opacity.
    void closedPaletteComesBackNew()
    {
        StartedApp run;
        FakeWhois whois;
        Window1 *main = mainWithRows({"198.51.100.1"}, 0);
        main->_List1Who_Action();
        QPointer<Window11> first = Window11::existing();
        QVERIFY(first);
        first->close();
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 2000);
        QVERIFY(!Window11::existing());
        main->_List1Who_Action();
        QVERIFY(Window11::existing());
        QCOMPARE(Window11::existing()->windowOpacity(), 1.0);
    }

    // The script execs sleep 30 for this address; with a 300 ms timeout the call must return well
    // within 10 s and report the limit in seconds, 300 ms shown as 0.3.
    void hangingWhoisIsStopped()
    {
        StartedApp run;
        FakeWhois whois;
        Window11::LookupTimeoutMs = 300;
        Window1 *main = mainWithRows({"192.0.2.99"}, 0);
        QElapsedTimer clock;
        clock.start();
        main->_List1Who_Action();
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(Window11::existing());
        QVERIFY(Window11::existing()->TextArea1->toPlainText().contains("did not finish within 0.3 seconds"));
    }

    // The stop takes every process the look-up started with it.
    void stoppedWhoisEndsWhatItStarted()
    {
        // A 2000 ms timeout is reported as "2 seconds". Both the child shell's sleep and the
        // background sleep must stop within 5 s; KillAtEnd kills them if a check fails first.
        StartedApp run;
        FakeWhois whois;
        Window11::LookupTimeoutMs = 2000;
        Window1 *main = mainWithRows({"192.0.2.98"}, 0);
        main->_List1Who_Action();
        QVERIFY(Window11::existing());
        QVERIFY(Window11::existing()->TextArea1->toPlainText().contains("did not finish within 2 seconds"));
        KillAtEnd left{whois.childPids()};
        for (const pid_t pid : left.pids) {
            QVERIFY(pid > 0);
            QTRY_VERIFY_WITH_TIMEOUT(!running(pid), 5000);
        }
    }

    // A whois that prints without end: the palette shows the output's start
    // up to the bound, says so, and the call ends in its time whatever
    // comes. The rows bound what they print, so old code cannot fill memory.
    void endlessOutputIsCut_data()
    {
        QTest::addColumn<QString>("printing");  // sh commands; $P: the pid file
        // 16777216 bytes is 16 MiB of repeated whois-like lines, far past the bound; the script
        // then sleeps without exiting, so the look-up has to stop it.
        QTest::newRow("a flood, then silence")
            << "echo $$ > \"$P\"; yes 'netname: EXAMPLE-NET-1 descr: a line of a whois answer' "
               "| head -c 16777216; exec sleep 300";
        // 64 KiB of x characters per line every 20 ms, never exiting.
        QTest::newRow("a steady stream that never ends")
            << "echo $$ > \"$P\"; while :; do head -c 65536 /dev/zero | tr '\\000' x; echo; sleep 0.02; done";
    }

    void endlessOutputIsCut()
    {
        QFETCH(QString, printing);
        StartedApp run;
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("whois.pid");
        // P names the pid file; each script writes $$, its shell's pid, there first, so the test
        // can check that process ended.
        QVERIFY(writeFile(dir.filePath("whois"), "#!/bin/sh\nP='" + pidFile.toUtf8() + "'\n" + printing.toUtf8() + "\n"));
        QFile::setPermissions(dir.filePath("whois"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        // Prepended for this call only; PATH is put back right after the look-up returns.
        qputenv("PATH", (dir.path() + ":").toLocal8Bit() + oldPath);
        Window11::LookupTimeoutMs = 4000;
        Window1 *main = mainWithRows({"192.0.2.10"}, 0);
        QElapsedTimer clock;
        clock.start();
        main->_List1Who_Action();
        const qint64 took = clock.elapsed();
        qputenv("PATH", oldPath);
        KillAtEnd left{{pid_t(readFile(pidFile).trimmed().toInt())}};

        // Whichever script runs, the call must end within the 4000 ms timeout plus 3000 ms of
        // slack, 7000 ms in all.
        QVERIFY2(took < Window11::LookupTimeoutMs + 3000, qPrintable(QString::number(took)));
        QVERIFY(Window11::existing());
        const QString shown = Window11::existing()->TextArea1->toPlainText();
        const QString note = "whois printed more than 2 MB: only the first 2 MB is shown, and whois was stopped.";
        QVERIFY2(shown.size() <= Window11::kOutputLimit + 100, qPrintable(QString::number(shown.size())));
        QVERIFY(shown.endsWith("\n\n" + note));
        // The exact size means the kept output is kOutputLimit characters, followed by two
        // newlines and the note.
        QCOMPARE(shown.size(), Window11::kOutputLimit + 2 + note.size());
        QVERIFY(left.pids.first() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!running(left.pids.first()), 5000);
    }

    // PATH holds only an empty folder, so whois cannot be found and the fixed message is all the
    // palette shows.
    void missingWhoisIsReported()
    {
        StartedApp run;
        QTemporaryDir empty;
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", empty.path().toLocal8Bit());
        Window1 *main = mainWithRows({"198.51.100.1"}, 0);
        main->_List1Who_Action();
        qputenv("PATH", oldPath);
        QVERIFY(Window11::existing());
        QCOMPARE(Window11::existing()->TextArea1->toPlainText(), QString("whois could not be started."));
    }

    // Opacity is compared within one 1/255 step because 0.95 falls between 242/255 and 243/255.
    // Timer1 ticks every 100 ms and each tick sets 0.95 again; UpdateButton1 does the same at
    // once.
    void opacity()
    {
        StartedApp run;
        Window11 *palette = Window11::instance();
        QCOMPARE(palette->windowOpacity(), 1.0);  // creating it sets none
        QVERIFY(palette->Timer1->isActive());
        QCOMPARE(palette->Timer1->interval(), 100);

        palette->Timer1_Action();
        QVERIFY(qAbs(palette->windowOpacity() - 0.95) < kAlphaStep);

        // The slider sets opacity as a percentage, 50 giving 0.5, with 0.1 as the floor.
        palette->Slider1->setValue(50);
        QVERIFY(qAbs(palette->windowOpacity() - 0.5) < kAlphaStep);
        palette->Slider1->setValue(0);  // never below 0.1
        QVERIFY(qAbs(palette->windowOpacity() - 0.1) < kAlphaStep);
        palette->UpdateButton1_Action();
        QVERIFY(qAbs(palette->windowOpacity() - 0.95) < kAlphaStep);

        // The running timer brings it back too.
        palette->Slider1->setValue(30);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(palette->windowOpacity() - 0.95) < kAlphaStep, 2000);
    }

    void design()
    {
        StartedApp run;
        // Room below the main window for the designed height.
        Screen::setFixed(QRect(0, 0, 1600, 1200));
        Window11 *palette = Window11::instance();
        QCOMPARE(palette->windowTitle(), QString());
        QCOMPARE(palette->minimumSize(), QSize(260, 215));
        QCOMPARE(palette->maximumSize(), QSize(1200, 900));
        QCOMPARE(palette->size(), QSize(260, 300));
        const QPalette colours = palette->TextArea1->palette();
        QCOMPARE(colours.color(QPalette::Text), QColor(230, 230, 230));
        QCOMPARE(colours.color(QPalette::Base), QColor(0, 0, 0));
        QCOMPARE(palette->TextArea1->font().pixelSize(), 11);
        QVERIFY(!palette->TextArea1->isReadOnly());
        QVERIFY(palette->Slider1->isHidden());

        // The text area follows resizing.
        const int before = palette->TextArea1->height();
        // Growing from 260x300 to 400x500 must add the same 200 pixels to the text area's height
        // and make it exactly as wide as the window.
        palette->resize(400, 500);
        QTRY_VERIFY_WITH_TIMEOUT(palette->TextArea1->height() == before + 200, 2000);
        QCOMPARE(palette->TextArea1->width(), 400);
    }

    // frame is the main window's outer rectangle; pos() of a top-level window is its frame's
    // top-left corner.
    void dockedBesideMainWindow()
    {
        StartedApp run;
        // Room on the screen for the docked place.
        Screen::setFixed(QRect(0, 0, 1600, 1200));
        Window1 *main = Window1::existing();
        main->move(120, 90);
        QTRY_COMPARE_WITH_TIMEOUT(main->pos(), QPoint(120, 90), 2000);
        const QRect frame = main->frameGeometry();

        // Below the detail palette's place: that palette (215 and a title
        // bar) lies below an upload palette's outer frame (64 and a title bar).
        Window11 *palette = Window11::instance();
        QVERIFY(QTest::qWaitForWindowExposed(palette));
        const int titleBar = palette->frameGeometry().height() - palette->height();
        // 279 is 64 + 215 from the comment above, plus one title bar for each of the two palettes.
        // With the main frame at y 90 and 24-pixel title bars, docked y is 90 + 279 + 48 = 417; x
        // is 6 pixels past the main frame's right edge.
        const QPoint docked(frame.x() + frame.width() + 6, frame.y() + 279 + 2 * titleBar);
        QTRY_COMPARE_WITH_TIMEOUT(palette->pos(), docked, 2000);

        // Dragged away, it snaps back.
        palette->move(10, 10);
        QTRY_COMPARE_WITH_TIMEOUT(palette->pos(), docked, 2000);

        // It does not follow the main window.
        main->move(300, 200);
        QTRY_COMPARE_WITH_TIMEOUT(main->pos(), QPoint(300, 200), 2000);
        // The palette keeps its docked place after the main window moves.
        QCOMPARE(palette->pos(), docked);
    }

    void menuRule()
    {
        StartedApp run;
        // An empty string means the palette's auxiliary menus keep the rule.
        QCOMPARE(auxiliaryMenuRuleBroken(*Window11::instance()), QString());
    }
};

QTEST_MAIN(WhoisTest)
#include "test_whois.moc"
