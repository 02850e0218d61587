/*
 * Checks HttpSocket against a small HTTP server in the same process on the loopback address.
 * TinyHttpServer gathers each connection's request bytes until the blank line that ends the
 * headers, picks a reply by path, writes it and closes. Each test watches pageReceived and error
 * with signal spies: any HTTP status, 200 or 404, must come as a page with URL, status and body,
 * while transport failures and unusable URLs must come as one error code, later than get()
 * returns, and never together with a page. The server listens once for the whole test case and
 * every row uses it.
 */
#include "platform/http_socket.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using tarnwick::HttpSocket;

namespace {

// Answers GET /page (200), /missing (404) and /truncated (a body cut short
// by a closed connection).
class TinyHttpServer : public QTcpServer
{
public:
    TinyHttpServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Takes every pending connection, since one newConnection signal can stand for
            // several.
            while (QTcpSocket *socket = nextPendingConnection()) {
                // Each socket deletes itself after the peer disconnects.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { answer(socket); });
            }
        });
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

private:
    static void answer(QTcpSocket *socket)
    {
        // A dynamic property holds the bytes read so far, since the headers may arrive across
        // several readyRead signals.
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n"))
            return;
        // The path is the second space-separated word of the request line, so "GET /page HTTP/1.1"
        // gives /page; a missing word gives an empty path, which gets the truncated reply.
        const QByteArray path = request.split(' ').value(1);
        QByteArray head;
        QByteArray body;
        if (path == "/page") {
            head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
            body = "<html>Grüße</html>\n";
        } else if (path == "/missing") {
            head = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n";
            body = "no such page";
        } else {
            // Promises 100 bytes, sends 9 and closes, which the client sees as the remote host
            // closing the connection.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
            socket->disconnectFromHost();
            return;
        }
        // Content-Length counts bytes of the QByteArray, not characters, so the non-ASCII page
        // body is sized by its encoded length.
        socket->write(head + "Content-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
};

} // namespace

class TestHttpSocket : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void anyHttpReplyIsAPage_data();
    void anyHttpReplyIsAPage();
    void transportFailureIsAnError_data();
    void transportFailureIsAnError();

private:
    TinyHttpServer m_server;
};

void TestHttpSocket::initTestCase()
{
    // Binds to any free local port; url() reads the port back.
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
}

void TestHttpSocket::anyHttpReplyIsAPage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::newRow("found") << "/page" << 200 << QStringLiteral("<html>Grüße</html>\n");
    QTest::newRow("not found") << "/missing" << 404 << QStringLiteral("no such page");
}

void TestHttpSocket::anyHttpReplyIsAPage()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, body);
    HttpSocket socket;
    QSignalSpy pages(&socket, &HttpSocket::pageReceived);
    QSignalSpy errors(&socket, &HttpSocket::error);
    const QString url = m_server.url(path);
    socket.get(url);
    QTRY_COMPARE_WITH_TIMEOUT(pages.count(), 1, 10000);
    // Signal arguments in order: the requested URL, the HTTP status, the decoded body.
    QCOMPARE(pages[0][0].toString(), url);
    QCOMPARE(pages[0][1].toInt(), status);
    QCOMPARE(pages[0][2].toString(), body);
    QCOMPARE(errors.count(), 0);
}

void TestHttpSocket::transportFailureIsAnError_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("code");

    QTcpServer closed;
    // Listening and then closing frees a port on which nothing listens, so a connection to it is
    // expected to be refused.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString closedUrl = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();

    QTest::newRow("refused") << closedUrl << int(QNetworkReply::ConnectionRefusedError);
    QTest::newRow("cut off") << m_server.url(QStringLiteral("/truncated"))
                             << int(QNetworkReply::RemoteHostClosedError);
    // An empty URL, a non-HTTP scheme and a malformed URL all report the same unknown-protocol
    // code.
    QTest::newRow("empty URL") << QString() << int(QNetworkReply::ProtocolUnknownError);
    QTest::newRow("not a web URL") << "ftp://127.0.0.1/x" << int(QNetworkReply::ProtocolUnknownError);
    QTest::newRow("malformed") << "http://[::1" << int(QNetworkReply::ProtocolUnknownError);
}

void TestHttpSocket::transportFailureIsAnError()
{
    QFETCH(QString, url);
    QFETCH(int, code);
    HttpSocket socket;
    QSignalSpy pages(&socket, &HttpSocket::pageReceived);
    QSignalSpy errors(&socket, &HttpSocket::error);
    socket.get(url);
    QCOMPARE(errors.count(), 0); // never from inside get()
    // The error is expected to arrive later from the event loop, exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 10000);
    QCOMPARE(errors[0][0].toInt(), code);
    QCOMPARE(pages.count(), 0);
}

QTEST_GUILESS_MAIN(TestHttpSocket)
#include "test_http_socket.moc"
