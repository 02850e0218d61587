/*
 * Drives the main window's update check against local TCP servers and checks the one message the
 * user is shown. VersionServer answers each complete HTTP request with a set status and body,
 * while StallingServer accepts connections but never finishes a reply. Each test points
 * TARNWICK_UPDATE_URL at one of them, may fix the running version through AppVersion, starts the
 * app with StartedApp and reads the recorded prompts. cleanup clears the fixed version and the
 * variable after every run so that rows do not leak into each other.
 */
#include "main_window/main_window.h"
#include "platform/http_socket.h"
#include "preferences/app_version.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// Answers every GET with one status and body.
class VersionServer : public QTcpServer
{
public:
    // The test sets status and body before the check runs; requests counts complete requests
    // answered and proves that exactly one fetch happened.
    int status = 200;
    QByteArray body;
    int requests = 0;

    VersionServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                // Each socket deletes itself when the client hangs up, so the server never has to
                // track it.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/version.txt").arg(serverPort()); }

private:
    void answer(QTcpSocket *socket)
    {
        // A request can arrive over several readyRead signals, so the part read so far is kept on
        // the socket as a dynamic property and grows until the blank line that ends the headers
        // appears.
        const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n"))
            return;
        // The count is raised only once the headers are complete, so a request split across reads
        // still counts as one.
        ++requests;
        // The reason phrase is "OK" for 200 and "Not Found" for any other status; Content-Length
        // and Connection: close tell the client where the body ends.
        socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
                      "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
};

// Accepts and never gives a whole reply: says nothing, or sends a header
// line one byte at a time without end.
class StallingServer : public QTcpServer
{
public:
    bool drip = false;
    // Raised for every accepted connection, whether or not drip is set.
    int connections = 0;

    StallingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++connections;
                // Without drip the socket stays open and silent.
                if (!drip)
                    continue;
                // Sends a status line and an unfinished header, then one byte every 100 ms from a
                // timer parented to the socket. Because the header never ends, only a limit on the
                // whole exchange can stop the check.
                socket->write("HTTP/1.1 200 OK\r\nX-Drip: ");
                auto *timer = new QTimer(socket);
                connect(timer, &QTimer::timeout, socket, [socket] { socket->write("a"); });
                timer->start(100);
            }
        });
    }
};

// These strings are compared exactly, including the different wording for a failed fetch and a bad
// running version.
const QString kFailed = "An error occurred\n\nFailed to check for new updates.";
const QString kBadVersion = "An error has occurred.\n\nFailed to check for new updates...";
const QString kLatest = "There is no update available.  You are currently running the latest version of Tarnwick";

}

class UpdateCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        AppVersion::clearFixed();
        qunsetenv("TARNWICK_UPDATE_URL");
    }

    void replies_data()
    {
        QTest::addColumn<QString>("running");
        // "closed" points at a port where nothing listens, and "unset" leaves the variable unset.
        QTest::addColumn<QString>("where");  // "server", "closed" or "unset"
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");

        QTest::newRow("newer") << "1.2.3" << "server" << 200 << QByteArray("1.2.4")
                               << "Tarnwick Version 1.2.4 is available.";
        QTest::newRow("same") << "1.2.3" << "server" << 200 << QByteArray("1.2.3") << kLatest;
        QTest::newRow("older") << "1.2.3" << "server" << 200 << QByteArray("1.2.2") << kLatest;
        // A body with no points, "12345", is expected to count as newer than 1.2.3.
        QTest::newRow("no points, greater") << "1.2.3" << "server" << 200 << QByteArray("12345")
                                            << "Tarnwick Version 12345 is available.";
        // The body must be exactly the version, so a trailing newline is expected to make the
        // check fail.
        QTest::newRow("line end after the version") << "1.2.3" << "server" << 200 << QByteArray("1.2.4\n")
                                                    << kFailed;
        QTest::newRow("empty body") << "1.2.3" << "server" << 200 << QByteArray() << kFailed;
        // The status does not decide the result: a five-character body under a 404 is still read
        // as a version, while the longer HTML page below fails.
        QTest::newRow("404 with five characters") << "1.2.3" << "server" << 404 << QByteArray("9.9.9")
                                                  << "Tarnwick Version 9.9.9 is available.";
        QTest::newRow("404 page") << "1.2.3" << "server" << 404 << QByteArray("<html>Not Found</html>")
                                  << kFailed;
        // A running version of "1.2" is expected to give the bad-version message instead of a
        // comparison.
        QTest::newRow("running version too short") << "1.2" << "server" << 200 << QByteArray("1.2.4")
                                                   << kBadVersion;
        // An empty value leaves the built version in place, and 0.0.1 is expected to be no newer
        // than it.
        QTest::newRow("built version") << "" << "server" << 200 << QByteArray("0.0.1") << kLatest;
        QTest::newRow("closed port") << "1.2.3" << "closed" << 0 << QByteArray() << kFailed;
        QTest::newRow("no address set") << "1.2.3" << "unset" << 0 << QByteArray() << kFailed;
    }

    void replies()
    {
        QFETCH(QString, running);
        QFETCH(QString, where);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);

        VersionServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        server.status = status;
        server.body = body;
        if (where == "server")
            qputenv("TARNWICK_UPDATE_URL", server.url().toUtf8());
        else if (where == "closed")
            qputenv("TARNWICK_UPDATE_URL", QString("http://127.0.0.1:%1/").arg(closedPort()).toUtf8());
        if (!running.isEmpty())
            AppVersion::setFixed(running);

        StartedApp run;
        Window1 *main = Window1::existing();
        // The action returns false with no prompt yet, because the result arrives later through
        // the event loop.
        QCOMPARE(main->_HelpCheckUpdate_Action(), false);
        QVERIFY(run.prompts->asked.empty());  // the answer comes later
        // Processes events for up to 10 s until exactly one message has been recorded.
        QTRY_COMPARE_WITH_TIMEOUT(run.prompts->messages().size(), 1, 10000);
        QCOMPARE(run.prompts->messages().first(), message);
        // Only the "server" rows ever reach VersionServer.
        QCOMPARE(server.requests, where == "server" ? 1 : 0);
    }

    // The third line of the settings file decides whether the start-up
    // checks. With no address set the check fails at once, reported from the
    // event loop, so after the posted events the answer is final either way.
    void startUpChecksWhenTheSettingAsks_data()
    {
        QTest::addColumn<QByteArray>("switchLine");
        QTest::addColumn<bool>("checks");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("01") << QByteArray("01") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("0") << QByteArray("0") << false;
    }

    void startUpChecksWhenTheSettingAsks()
    {
        QFETCH(QByteArray, switchLine);
        QFETCH(bool, checks);
        qunsetenv("TARNWICK_UPDATE_URL");
        // Built with false so the preferences file can be written before run.start().
        StartedApp run(false);
        QVERIFY(QDir().mkpath(run.home.dataFolder()));
        // Two empty lines come first, which puts the switch on the third line; the "01" row
        // expects a leading zero to still mean on.
        QVERIFY(writeFile(run.home.dataFolder() + "/Preferences.txt", "\n\n" + switchLine + "\n"));
        QVERIFY(run.start());
        // Delivers the failure posted at start-up, so no waiting is needed.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(run.prompts->messages(), checks ? QStringList{kFailed} : QStringList());
    }

    void noWholeReplyIsGivenUp_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("drip");
        QTest::newRow("silent") << "http" << false;
        QTest::newRow("a byte at a time") << "http" << true;
        QTest::newRow("TLS never completes") << "https" << false;
    }

    // The check ends at its time limit (shortened here) with the failure
    // message, whatever the server does meanwhile.
    void noWholeReplyIsGivenUp()
    {
        QFETCH(QString, scheme);
        QFETCH(bool, drip);
        // The server speaks no TLS, so the handshake never completes.
        if (scheme == "https" && !QSslSocket::supportsSsl())
            QSKIP("Qt has no TLS backend here");
        StallingServer server;
        server.drip = drip;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        qputenv("TARNWICK_UPDATE_URL",
                QString("%1://127.0.0.1:%2/version.txt").arg(scheme).arg(server.serverPort()).toUtf8());
        AppVersion::setFixed("1.2.3");

        StartedApp run;
        Window1 *main = Window1::existing();
        // Shortened so the test runs quickly; the 15 s bound below is far above it.
        main->UpdateCheck->setTimeLimit(1500);
        QElapsedTimer clock;
        clock.start();
        main->_HelpCheckUpdate_Action();
        QTRY_COMPARE_WITH_TIMEOUT(run.prompts->messages(), QStringList{kFailed}, 15000);
        // Given up at the limit, not refused at once.
        QVERIFY(clock.elapsed() >= 1400);
        // Exactly one connection, so the check made no retry.
        QCOMPARE(server.connections, 1);
    }

    void builtVersionHasFiveCharacters()
    {
        QCOMPARE(AppVersion::longVersion(), QString(TARNWICK_VERSION));
        QCOMPARE(AppVersion::longVersion().length(), 5);
    }

    void everyErrorCodeGivesTheSameMessage()
    {
        StartedApp run;
        Window1 *main = Window1::existing();
        // Both code 0 and code 203 are expected to give the same failure text.
        main->UpdateCheck_Error(0);
        main->UpdateCheck_Error(203);
        QCOMPARE(run.prompts->messages(), QStringList({kFailed, kFailed}));
    }
};

QTEST_MAIN(UpdateCheckTest)
#include "test_update_check.moc"
