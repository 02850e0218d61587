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
        if (how != "quit" || !palette)
            return;
        // Connected after the palette's own tick: the listing is sent in a
        // tick, and its answer is read in a later one.
        QObject::connect(palette->Timer1, &QTimer::timeout, palette, [w, palette] {
            static bool quitting = false;
            if (quitting || palette->stage() != TransferPalette::Stage::Recheck)
                return;
            quitting = true;
            std::printf("listing\n");
            std::fflush(stdout);
            w->_FileQuit_Action();
        });
    });
}

// The file is the FTP user's, of the web server's group, which alone reads it.
bool toWebGroup(const QString &path)
{
    const passwd *ftpUser = getpwnam("nobody");
    return ftpUser && ::chown(QFile::encodeName(path).constData(), ftpUser->pw_uid, webGroup()) == 0
        && setMode(path, 0640);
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
        QTest::newRow("SIGTERM during the put") << "term" << 0 << false;
        QTest::newRow("display lost during the put") << "display" << 1 << false;
        QTest::newRow("File > Quit while the written file is listed") << "quit" << 0 << false;
        QTest::newRow("SIGTERM during the put, chmod refused") << "term" << 0 << true;
        QTest::newRow("display lost during the put, chmod refused") << "display" << 1 << true;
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
        FtpServer server;
        server.extraArguments = {"-0", "-U", "177:077"};
        if (chmodRefused)
            server.extraArguments << "-R";
        FtpServer::Options options;
        options.uploadBytesPerSecond = 40000;
        QVERIFY(server.start(kSiteUser, kSitePassword, options));
        QVERIFY(server.makeFolder("www"));
        QVERIFY(server.putFile("www/.htaccess", kSiteFile));
        const QString live = server.root() + "/www/.htaccess";
        QVERIFY(toWebGroup(live));
        ApacheServer apache;
        QVERIFY2(apache.start(server.root() + "/www", "www-data"), "apache2 did not start");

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
        const QList<pending_writes::Record> records = pending_writes::read(folder);
        ScriptedPrompterGuard prompts;
        if (!chmodRefused) {
            // The web server reads it, and nothing is left to tell.
            QVERIFY2(apache.status("10.0.0.1", "/index.html") == 403, apache.errorLog().right(300).constData());
            QVERIFY2(apache.status("192.0.2.200", "/index.html") == 200, apache.errorLog().right(300).constData());
            QCOMPARE(records.size(), 0);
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
        const QString told = prompts->messages().first();
        // The file is named once, by the reason where that names it.
        const QString endedBy = records.first().endedBy;
        for (const QString &part : {QString("An upload wrote the file on the server whole, but what the server left of "
                                            "it was not checked and set right before Tarnwick ended:\n\n"
                                            "'My Site' (127.0.0.1): ")
                                        + (endedBy.contains("www/.htaccess") ? endedBy : "www/.htaccess. " + endedBy),
                                    QString("The web server may not be able to read it. Please check its permissions "
                                            "with the host's file manager")})
            QVERIFY2(told.contains(part), qPrintable(told));
        QVERIFY2(told.count("www/.htaccess") == 1, qPrintable(told));
        QVERIFY2(!told.contains("incomplete"), qPrintable(told));

        // Access lists the file the server holds and says nothing of a way back.
        Window1 *w = Window1::existing();
        chooseSiteBookmark(w, server.port(), kSiteUser, kSitePassword);
        QVERIFY(fetch(w));
        QCOMPARE(readFile(w->workingCopyPath()), sent);
        QCOMPARE(prompts->messages().size(), 1);
        addAddress(w, "192.0.2.9");
        QString transcript;
        QVERIFY2(upload(w, &transcript), qPrintable(transcript));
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
