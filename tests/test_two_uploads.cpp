// Two copies of the program upload to one site at once (each its own data
// folder, as two people or two machines would): the second one's clean-up
// never deletes the temporary file the first is still writing, so both go
// through the rename and neither falls back to a direct put.
// Each copy runs as a child of this test (this program again, through the
// start-up path the application itself runs).
#include "core/app.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/upload_fixture.h"
#include "transfer/upload_palettes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kUser = "site user";
const QString kPassword = "secret pw";
constexpr int kWaitMs = 60000;

void say(const char *what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

// The child: uploads a list of `addresses` rows (the third number of each
// is `mark`) to www/ on the server at `port`; prints "transferring" once
// its put to the temporary name runs, "direct" if it put over the site's
// file directly, then "done" or "failed".
int childMain(int argc, char **argv, int port, int addresses, int mark)
{
    QApplication application(argc, argv);
    ScriptedPrompterGuard prompts;
    return runInApplication([=] {
        Window1 *w = Window1::existing();
        const bool stored = storeSiteBookmark(w, port, kUser, kPassword);
        const bool written = writeFile(w->workingCopyPath(), "as fetched\n");
        std::vector<QStringList> rows;
        for (int i = 0; i < addresses; ++i)
            rows.push_back({QStringLiteral("10.%1.%2.%3").arg(i / 256).arg(mark).arg(i % 256), "", "", "", "", ""});
        w->Listbox1->listModel()->setRows(std::move(rows));
        w->DoneField1.store("2");
        w->listFromCompletedFetch = true;
        if (!stored || !written) {
            say("set-up failed");
            app()->Quit(1);
            return;
        }
        w->UploadBevel1_Action();
        QPointer<Window7> palette = Window7::existing();
        QObject::connect(palette->OutputField1, &QPlainTextEdit::textChanged, palette, [p = palette.data()] {
            static bool told = false;
            if (!told && p->OutputField1->toPlainText().contains("Uploading directly over")) {
                told = true;
                say("direct");
            }
        });
        auto *poll = new QTimer(w);
        QObject::connect(poll, &QTimer::timeout, poll, [palette] {
            static bool transferring = false;
            if (!transferring && palette && palette->stage() == TransferPalette::Stage::Command
                && palette->transferInProgress()) {
                transferring = true;
                say("transferring");
            }
            if (!palette || palette->failed()) {
                say(palette ? "failed" : "done");
                app()->Quit(0);
            }
        });
        poll->start(20);
    });
}

struct Copy
{
    QTemporaryDir home;
    QProcess process;
    QByteArray out;

    void start(int port, int addresses, int mark)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {"--child", QString::number(port), QString::number(addresses), QString::number(mark)});
    }
    bool said(const QByteArray &what)
    {
        out += process.readAllStandardOutput();
        return out.contains(what + '\n');
    }
    bool ended()
    {
        return said("done") || said("failed") || process.state() == QProcess::NotRunning;
    }
    QByteArray sent() const
    {
        QDirIterator it(home.path(), {"htaccess.txt"}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? readFile(it.next()) : QByteArray();
    }
};
}

class TwoUploadsTest : public QObject
{
    Q_OBJECT
private slots:
    void neitherDeletesTheOthersTemporaryFile()
    {
        FtpServer server;
        // 50 KB/s a transfer: the first copy's put of about 200 KB runs for
        // seconds.
        server.extraArguments = {"-T", "50"};
        QVERIFY(server.start(kUser, kPassword));
        QVERIFY(server.makeFolder("www"));
        QVERIFY(server.putFile("www/.htaccess", "remote rules\n"));

        Copy first, second;
        first.start(server.port(), 10000, 1);
        QVERIFY2(QTest::qWaitFor([&] { return first.said("transferring") || first.ended(); }, kWaitMs),
                 first.out.constData());
        QVERIFY2(first.said("transferring"), first.out.constData());
        second.start(server.port(), 10, 2);
        QVERIFY2(QTest::qWaitFor([&] { return second.ended(); }, kWaitMs), second.out.constData());
        QVERIFY2(QTest::qWaitFor([&] { return first.ended(); }, kWaitMs), first.out.constData());
        for (Copy *copy : {&first, &second}) {
            QTRY_VERIFY_WITH_TIMEOUT(copy->process.state() == QProcess::NotRunning, kWaitMs);
            QCOMPARE(copy->process.exitCode(), 0);
        }
        // Neither went over the site's file directly.
        QVERIFY2(second.said("done") && !second.said("direct"), second.out.constData());
        QVERIFY2(first.said("done") && !first.said("direct"), first.out.constData());
        // The first renamed last: its file is the site's, whole.
        const QByteArray sent = first.sent();
        QVERIFY(sent.size() > 100000);
        QCOMPARE(readFile(server.root() + "/www/.htaccess"), sent);
        QCOMPARE(filesIn(server.root() + "/www"), QStringList{".htaccess"});
    }
};

int main(int argc, char **argv)
{
    if (argc > 4 && qstrcmp(argv[1], "--child") == 0)
        return childMain(1, argv, QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt());
    QApplication application(argc, argv);
    TwoUploadsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_two_uploads.moc"
