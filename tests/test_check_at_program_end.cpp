// An Upload that writes straight over the site's file on a server that
// stores every upload as a new 0600 file (pure-ftpd -0 -U 177:077): the
// web server can read the file only once the check after the write has
// given it back its read. Whatever ends the program once the put has begun
// (a quit signal, the display lost, File > Quit while the written file is
// listed), that check still runs: the private Apache, running as
// www-data, goes on deciding by the new rules, and the next start has
// nothing to tell. The program runs as a child of this test.
#include "core/app.h"
#include "core/pending_writes.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "support/apache_server.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/upload_child.h"
#include "support/upload_fixture.h"
#include "support/x_display.h"
#include "transfer/upload_palettes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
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
constexpr int kWaitMs = 60000;
// About 170 KB: more than a client without the long reply wait may put,
// and seconds at the server's 40 KB/s.
constexpr int kAddresses = 8000;

// The child: the application with an Upload to the server at `port` under
// way. "quit": File > Quit once the written file's listing has been sent,
// before its answer is read. As it ends it prints every question it asked.
int childMain(int argc, char **argv, const QByteArray &how, int port)
{
    QApplication application(argc, argv);
    ScriptedPrompterGuard prompts;
    // A quit question is answered with its default, Yes.
    prompts->yesNoAnswers = {true, true};
    ScriptedPrompter *asked = &*prompts;
    return runInApplication([how, port, asked] {
        Window1 *w = Window1::existing();
        startChildUpload(w, port, kSiteUser, kSitePassword, kAddresses, TransferPalette::Stage::PlainPut);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [asked] {
            for (const ScriptedPrompter::Asked &a : asked->asked)
                if (a.kind == QLatin1String("yesno"))
                    std::printf("asked: %s %s\n", qPrintable(a.text), qPrintable(a.detail));
            std::fflush(stdout);
        });
        Window7 *palette = Window7::existing();
        if (how == "term" || how == "display" || !palette)
            return;
        // Connected after the palette's own tick: the listing is sent in a
        // tick, and its answer is read in a later one.
        QObject::connect(palette->Timer1, &QTimer::timeout, palette, [w, palette, how] {
            static bool done = false;
            const bool duringPut = how == "quit during the put";
            static QElapsedTimer putFor;
            if (done || palette->stage() != (duringPut ? TransferPalette::Stage::PlainPut : TransferPalette::Stage::Recheck))
                return;
            // A second of the put on the server first.
            if (duringPut && !putFor.isValid())
                putFor.start();
            if (duringPut && putFor.elapsed() < 1500)
                return;
            done = true;
            std::printf("listing\n");
            std::fflush(stdout);
            if (how == "kill") {
                // Held there until the test kills it.
                palette->Timer1->stop();
            } else if (how == "close") {
                palette->close();
                QTimer::singleShot(0, w, [w] { w->_FileQuit_Action(); });
            } else if (how != "logout") {
                w->_FileQuit_Action();
            }
        });
    });
}

// The process and every process it started, as a logout reaches them.
QList<pid_t> withDescendants(pid_t top)
{
    QList<pid_t> found{top};
    for (qsizetype i = 0; i < found.size(); ++i) {
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (entry.toInt() <= 0 || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // pid (comm) state ppid ...
            const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (after.size() > 1 && after[1].toInt() == found[i])
                found << entry.toInt();
        }
    }
    return found;
}

// A server at 40 KB/s with `extra` options whose www/.htaccess is the FTP
// user's, of the web server's group, `mode`; the private Apache reads it
// as that group.
bool startWebSite(FtpServer &server, ApacheServer &apache, const QStringList &extra, int mode)
{
    server.extraArguments = extra;
    FtpServer::Options options;
    options.uploadBytesPerSecond = 40000;
    if (!server.start(kSiteUser, kSitePassword, options) || !server.makeFolder("www")
        || !server.putFile("www/.htaccess", kSiteFile))
        return false;
    const QString live = server.root() + "/www/.htaccess";
    const passwd *ftpUser = getpwnam("nobody");
    return ftpUser && ::chown(QFile::encodeName(live).constData(), ftpUser->pw_uid, webGroup()) == 0
        && setMode(live, mode) && apache.start(server.root() + "/www", "www-data");
}
}

class CheckAtProgramEndTest : public QObject
{
    Q_OBJECT
private slots:
    void checkedWhateverEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("chmodRefused");
        QTest::addColumn<int>("siteMode");  // of the web server's group
        QTest::addColumn<QString>("told");  // what the window would have said, told at the next start
        const QString newGroup = "The server stored the upload of www/.htaccess as a new file: its group is listed as ";
        QTest::newRow("SIGTERM during the put") << "term" << 0 << false << 0640 << newGroup;
        QTest::newRow("display lost during the put") << "display" << 1 << false << 0640 << newGroup;
        QTest::newRow("File > Quit while the written file is listed") << "quit" << 0 << false << 0640 << newGroup;
        QTest::newRow("SIGTERM during the put, chmod refused") << "term" << 0 << true << 0640 << QString();
        QTest::newRow("display lost during the put, chmod refused") << "display" << 1 << true << 0640 << QString();
        // Written in place: the system clears set-user-id, which the check
        // sets back and sees set.
        QTest::newRow("SIGTERM during the put, set-user-id file")
            << "term" << 0 << false << 04640 << "The set-user-id bit is gone from www/.htaccess";
    }

    // Where the server lets the permissions be set, the web server reads the
    // file and the next start says nothing. Where it refuses (pure-ftpd -R),
    // the file stays as the server left it, and the next start says so: the
    // file was written whole, not checked, what to check. That record is no
    // cut put: Access offers nothing to put back, and the next Upload of the
    // file ends it.
    void checkedWhateverEnds()
    {
        QFETCH(QString, how);
        QFETCH(int, exitCode);
        QFETCH(bool, chmodRefused);
        QFETCH(int, siteMode);
        QFETCH(QString, told);
        FtpServer server;
        ApacheServer apache;
        QStringList extra{"-U", "177:077"};
        if (siteMode == 0640)
            extra << "-0";
        if (chmodRefused)
            extra << "-R";
        QVERIFY(startWebSite(server, apache, extra, siteMode));
        const QString live = server.root() + "/www/.htaccess";

        TestHome home;
        const QString folder = home.dataFolder();
        XDisplay x;
        QProcess child;
        if (how == "display") {
            QVERIFY2(x.start(QSize(1024, 768), false), qPrintable(x.error()));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", x.name());
            env.insert("XAUTHORITY", x.authorityFile());
            child.setProcessEnvironment(env);
        }
        QByteArray out;
        QVERIFY2(childTransferring(child, {how, QString::number(server.port())}, &out, kWaitMs), out.constData());
        if (how == "term")
            QVERIFY(::kill(pid_t(child.processId()), SIGTERM) == 0);
        else if (how == "display")
            x.killServer();
        QVERIFY(child.waitForFinished(kWaitMs));
        out += child.readAllStandardOutput();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == exitCode, out.constData());
        if (how == "quit")
            QVERIFY2(out.contains("listing\n"), out.constData());
        // Once the file is written, no question is asked: the quit waits.
        QVERIFY2(!out.contains("asked:"), out.constData());

        // The whole list went.
        const QByteArray sent = readFile(folder + "/htaccess.txt");
        QVERIFY(sent.size() > 48 * 1024);
        QCOMPARE(readFile(live), sent);
        QVERIFY(!(modeOf(live) & 0022));
        if (!chmodRefused)
            QCOMPARE(QString::number(modeOf(live), 8), QString::number(siteMode == 0640 ? 0644 : 04644, 8));
        const QList<pending_writes::Record> records = pending_writes::read(folder);
        ScriptedPrompterGuard prompts;
        if (!chmodRefused) {
            // The web server reads it. What the window would have said of
            // the new file's group is told once, at the next start.
            QVERIFY2(apache.status("10.0.0.1", "/index.html") == 403, apache.errorLog().right(300).constData());
            QVERIFY2(apache.status("192.0.2.200", "/index.html") == 200, apache.errorLog().right(300).constData());
            QCOMPARE(records.size(), 1);
            QCOMPARE(records.first().ending, pending_writes::Record::Ending::Told);
            QVERIFY(startUp());
            QCOMPARE(prompts->messages().size(), 1);
            for (const QString &part : {"An upload ended as Tarnwick ended, with this to tell:\n\n'My Site' "
                                        "(127.0.0.1): " + told,
                                        QString("So its permissions are now %1").arg(siteMode == 0640 ? 644 : 4644)})
                QVERIFY2(prompts->messages().first().contains(part, Qt::CaseInsensitive),
                         qPrintable(prompts->messages().first()));
            QVERIFY2(!prompts->messages().first().contains("not seen"), qPrintable(prompts->messages().first()));
            shutDown();
            prompts->clear();
            QCOMPARE(pending_writes::read(folder).size(), 0);
            QVERIFY(startUp());
            QCOMPARE(prompts->messages(), QStringList());
            shutDown();
            return;
        }
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().target, QString("www/.htaccess"));
        QCOMPARE(records.first().ending, pending_writes::Record::Ending::Unchecked);
        QVERIFY(!records.first().endedBy.isEmpty());
        QVERIFY(startUp());
        QCOMPARE(prompts->messages().size(), 1);
        const QString startTold = prompts->messages().first();
        for (const QString &part : {QString("An upload wrote the file on the server whole, but what the server left of "
                                            "it was not seen to be what the web server could read before:\n\n"
                                            "'My Site' (127.0.0.1): "),
                                    records.first().endedBy,
                                    QString("Before the upload it was listed as 640, owner "),
                                    QString("The web server may not be able to read it. Please check its permissions "
                                            "with the host's file manager")})
            QVERIFY2(startTold.contains(part), qPrintable(startTold));
        QVERIFY2(startTold.count("www/.htaccess") == 1, qPrintable(startTold));
        QVERIFY2(!startTold.contains("incomplete"), qPrintable(startTold));

        // Access lists the file the server holds, says nothing of a way
        // back, and tells that the web server may not read it.
        Window1 *w = Window1::existing();
        chooseSiteBookmark(w, server.port(), kSiteUser, kSitePassword);
        QVERIFY(fetch(w));
        QCOMPARE(readFile(w->workingCopyPath()), sent);
        QCOMPARE(prompts->messages().size(), 2);
        QVERIFY2(prompts->messages().last().startsWith("An upload wrote www/.htaccess whole, but what the server left "
                                                       "of it was not seen"),
                 qPrintable(prompts->messages().last()));
        addAddress(w, "192.0.2.9");
        QString transcript;
        QVERIFY2(upload(w, &transcript), qPrintable(transcript));
        // Judged by the file as it was before the first write, the upload
        // leaves it unreadable still, says so, and the record stays.
        QVERIFY2(apache.status("192.0.2.200", "/index.html") != 200, apache.errorLog().right(300).constData());
        QCOMPARE(prompts->messages().size(), 3);
        QVERIFY2(prompts->messages().last().contains("the web server may"), qPrintable(prompts->messages().last()));
        QCOMPARE(pending_writes::read(folder).size(), 1);
        shutDown();
        prompts->clear();
        QVERIFY(startUp());
        QCOMPARE(prompts->messages().size(), 1);
        QVERIFY2(prompts->messages().first().contains("not seen to be what the web server could read before"),
                 qPrintable(prompts->messages().first()));
        shutDown();
    }

    void toldUntilReadable_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("told");  // what the next start says; empty: the check ran to its end
        const QString written = "The server confirmed it whole, and Tarnwick ended before it could list what the "
                                "server left of it and set it right.";
        QTest::newRow("SIGKILL during the written file's listing") << "kill" << written;
        // The user stopped it: told so, with what was known then.
        QTest::newRow("upload window closed (Yes) during the listing")
            << "close"
            << "The upload wrote www/.htaccess whole, and its check was stopped by the user in Tarnwick: what the "
               "server left of it was not listed yet (before the upload it was listed as 0640)";
        // TERM then HUP to the program, its shell and its client at once.
        QTest::newRow("logout during the listing") << "logout" << "was not seen to be what the web server could read";
        QTest::newRow("File > Quit (Yes) during the put") << "quit during the put" << "was cut before its end";
    }

    // On a server that stores every upload as a new 0600 file, whatever
    // ends the program once the put has begun leaves the site refusing
    // every visitor until the check after the write gives the file its
    // read. Where the program ends before that check does, its record
    // stays and the next start tells it; the advised Access and Upload is
    // judged by the file as it was before the first write (0640 of
    // www-data), never by the 0600 file the program itself left, and
    // leaves the web server reading the rules.
    void toldUntilReadable()
    {
        QFETCH(QString, how);
        QFETCH(QString, told);
        FtpServer server;
        ApacheServer apache;
        QVERIFY(startWebSite(server, apache, {"-0", "-U", "177:077"}, 0640));
        const QString live = server.root() + "/www/.htaccess";

        TestHome home;
        const QString folder = home.dataFolder();
        QProcess child;
        QByteArray out;
        QVERIFY2(childTransferring(child, {how, QString::number(server.port())}, &out, kWaitMs), out.constData());
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         out += child.readAllStandardOutput();
                         return out.contains("listing\n") || child.state() == QProcess::NotRunning;
                     },
                     kWaitMs),
                 out.constData());
        QVERIFY2(out.contains("listing\n"), out.constData());
        const pid_t pid = pid_t(child.processId());
        if (how == "kill") {
            QVERIFY(::kill(pid, SIGKILL) == 0);
        } else if (how == "logout") {
            const QList<pid_t> session = withDescendants(pid);
            QVERIFY(session.size() >= 3);
            for (const int signal : {SIGTERM, SIGHUP})
                for (const pid_t p : session)
                    ::kill(p, signal);
        }
        QVERIFY(child.waitForFinished(kWaitMs));
        out += child.readAllStandardOutput();
        if (how == "close" || how == "quit during the put")
            QVERIFY2(out.contains("asked:"), out.constData());
        if (how == "quit during the put")
            QVERIFY2(out.contains("until the file is put back whole"), out.constData());

        const auto reads = [&] { return apache.status("192.0.2.200", "/index.html") == 200; };
        ScriptedPrompterGuard prompts;
        QVERIFY(startUp());
        // Left readable by a check that ran to its end, or told.
        if (!reads() || how != "logout") {
            QVERIFY2(!reads(), apache.errorLog().right(300).constData());
            QCOMPARE(prompts->messages().size(), 1);
            QVERIFY2(prompts->messages().first().contains(told), qPrintable(prompts->messages().first()));
            QCOMPARE(pending_writes::read(folder).size(), 1);
        }

        Window1 *w = Window1::existing();
        chooseSiteBookmark(w, server.port(), kSiteUser, kSitePassword);
        QVERIFY(fetch(w));
        addAddress(w, "192.0.2.9");
        QString transcript;
        QVERIFY2(upload(w, &transcript), qPrintable(transcript));
        QVERIFY2(reads(), apache.errorLog().right(300).constData());
        QVERIFY2(apache.status("192.0.2.9", "/index.html") == 403, apache.errorLog().right(300).constData());
        QVERIFY2(apache.status("10.0.0.1", "/index.html") == 403, apache.errorLog().right(300).constData());
        QVERIFY(!(modeOf(live) & 0022));
        QCOMPARE(pending_writes::read(folder).size(), 0);
        shutDown();
    }
};

int main(int argc, char **argv)
{
    if (argc > 3 && qstrcmp(argv[1], "--child") == 0)
        return childMain(1, argv, QByteArray(argv[2]), QByteArray(argv[3]).toInt());
    QApplication application(argc, argv);
    CheckAtProgramEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_check_at_program_end.moc"
