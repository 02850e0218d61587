// File > Quit during a direct put, on a real display with a window manager
// and the program's real dialogs: the stop question is left open while the
// put, its check and its message run to their end and the upload window
// closes itself behind it, or only until the put ends and the check of what
// it wrote runs. The question's words follow: what Yes does then is what
// they say. Yes quits cleanly (status 0), and the site's file is whole, with
// the address the Upload added.
#include "core/app.h"
#include "core/pending_writes.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "support/chmod_proxy.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "support/upload_child.h"
#include "support/x_display.h"
#include "transfer/upload_palettes.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QProcess>
#include <QtTest>

#include <cstdio>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kUser = "site user";
const QString kPassword = "secret pw";
const QString kAdded = "192.0.2.77";
constexpr int kWaitMs = 30000;

// About 300 KB: at the server's 50 KB/s the put runs for seconds.
QByteArray siteFile()
{
    QByteArray out;
    for (int i = 0; i < 15000; ++i)
        out += "deny from 10.8." + QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(i % 256) + '\n';
    return out;
}

QByteArray activeWindow(const XDisplay &x)
{
    return x.run("xdotool", {"getactivewindow"}).trimmed();
}

// The child: the program with its own dialogs, its site fetched, an
// address added and the Upload under way. It prints the words of the
// question open on its screen each time they change ("question: ...").
int childMain(int argc, char **argv, int port)
{
    QApplication application(argc, argv);
    QString shown;
    QTimer words;
    QObject::connect(&words, &QTimer::timeout, [&shown] {
        const auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        const QString now = box ? box->text() + " | " + box->informativeText() : QString();
        if (now == shown)
            return;
        shown = now;
        std::printf("question: %s\n", now.isEmpty() ? "(closed)" : qPrintable(now));
        std::fflush(stdout);
    });
    words.start(50);
    return runInApplication([port] {
        startChildFetchedUpload(Window1::existing(), port, kUser, kPassword, kAdded, TransferPalette::Stage::PlainPut);
    });
}

// The last words the child printed of its open question.
QString lastQuestion(const QByteArray &out)
{
    QString last;
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith("question: "))
            last = QString::fromUtf8(line.mid(10));
    return last;
}
}

class QuitQuestionTest : public QObject
{
    Q_OBJECT
private slots:
    void questionLeftOpenThenYes_data()
    {
        QTest::addColumn<bool>("untilTheCheck");  // left open only until the check of what the put wrote runs
        QTest::addColumn<QString>("answered");  // the words it shows when Yes is given
        QTest::newRow("until the put is done") << false
                                               << "The transfer to 127.0.0.1 has ended. | Nothing is left to stop: Yes "
                                                  "quits Tarnwick.";
        QTest::newRow("until the check runs")
            << true
            << "A transfer to 127.0.0.1 is still running. Quit once it is done? | The file on the server is written, "
               "and what the server made of it is being checked: Tarnwick quits once that check is done.";
    }

    void questionLeftOpenThenYes()
    {
        QFETCH(bool, untilTheCheck);
        QFETCH(QString, answered);
        FtpServer server;
        FtpServer::Options options;
        options.uploadBytesPerSecond = 50000;
        QVERIFY(server.start(kUser, kPassword, options));
        // A folder the FTP user may not write: the file goes over the site's.
        QVERIFY(QDir().mkpath(server.root() + "/www"));
        QVERIFY(server.putFile("www/.htaccess", siteFile()));
        const QString site = server.root() + "/www/.htaccess";
        // Holds the listing of the written file: the check runs until released.
        ChmodProxy proxy;
        QVERIFY(proxy.start(server.port(), {"--hold", untilTheCheck ? "LIST -la .htaccess" : "NOTHING"}));

        XDisplay x;
        QVERIFY2(x.start(QSize(1024, 768)), qPrintable(x.error()));
        TestHome home;
        const QString folder = home.dataFolder();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", x.name());
        env.insert("XAUTHORITY", x.authorityFile());
        // A window used after it was freed fails at once.
        env.insert("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0:glibc.malloc.perturb=165");
        child.setProcessEnvironment(env);
        QByteArray out;
        QVERIFY2(childTransferring(child, {QString::number(proxy.port())}, &out, kWaitMs), out.constData());

        // File > Quit by its shortcut, in the main window.
        const QByteArray main = x.run("xdotool", {"search", "--onlyvisible", "--name", "^Tarnwick$"}).trimmed();
        QVERIFY2(!main.isEmpty() && !main.contains('\n'), main.constData());
        x.run("xdotool", {"windowactivate", "--sync", QString::fromLatin1(main)});
        x.run("xdotool", {"key", "--clearmodifiers", "ctrl+q"});
        // The question takes the focus.
        QTRY_VERIFY_WITH_TIMEOUT(!activeWindow(x).isEmpty() && activeWindow(x) != main, kWaitMs);
        const QByteArray question = activeWindow(x);

        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput(), lastQuestion(out))
                                     == "A transfer to 127.0.0.1 is still running. Stop it? | Stopping it now may "
                                        "leave the site's file cut, and the site refusing visitors until the file is "
                                        "put back whole.",
                                 kWaitMs);
        // Left open: the put, its check and its message run to their end;
        // or the put ends and its check waits for its listing.
        const QByteArray sent = readFile(folder + "/htaccess.txt");
        QVERIFY(sent.contains("deny from " + kAdded.toLatin1()));
        if (untilTheCheck)
            QTRY_VERIFY_WITH_TIMEOUT(proxy.held().startsWith("held LIST"), kWaitMs);
        else
            QTRY_VERIFY_WITH_TIMEOUT(readFile(site) == sent && pending_writes::read(folder).isEmpty(), kWaitMs);
        QCOMPARE(child.state(), QProcess::Running);
        QTRY_COMPARE_WITH_TIMEOUT((out += child.readAllStandardOutput(), lastQuestion(out)), answered, kWaitMs);

        // Yes is the question's default button.
        x.run("xdotool", {"windowactivate", "--sync", QString::fromLatin1(question)});
        x.run("xdotool", {"key", "--clearmodifiers", "Return"});
        if (untilTheCheck) {
            // Nothing is stopped, and nothing more is asked: the quit waits
            // for the check.
            QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput(), lastQuestion(out)) != answered, kWaitMs);
            QCOMPARE(lastQuestion(out), QString("(closed)"));
            QCOMPARE(child.state(), QProcess::Running);
            QVERIFY(proxy.release());
        }
        QVERIFY(child.waitForFinished(kWaitMs));
        out += child.readAllStandardOutput();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, out.constData());
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(readFile(site), sent);
        // The check ran to its end: nothing is left to tell.
        QCOMPARE(pending_writes::read(folder).size(), 0);
        QVERIFY(!QFileInfo::exists(App::lockFilePath(folder)));
    }
};

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return childMain(1, argv, QByteArray(argv[2]).toInt());
    QApplication application(argc, argv);
    QuitQuestionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_quit_question.moc"
