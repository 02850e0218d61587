/*
 * Runs a command-line ftp client inside a Shell against an FtpServer on the loopback address, and
 * checks the reply lines the client prints. init starts a fresh server for each test with one
 * user, one password and a seeded .htaccess. Each test then writes a netrc holding the password
 * into a temporary folder, points NETRC at it, starts the shell and types ftp commands into it.
 * FtpClient::send moves a mark to the end of the transcript, so each later saw() only searches the
 * output of the most recent command. cleanup prints the whole transcript when a test failed and
 * then drops the client before the server.
 */
#include "platform/shell.h"
#include "support/ftp_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using tarnwick::Shell;

// Needed so FtpServer::Kind can be a QTest data column and be read back with QFETCH in
// everyServerKind.
Q_DECLARE_METATYPE(FtpServer::Kind)

namespace {

const QString kUser = QStringLiteral("tester");
// A space, a quote and a backslash: the netrc entry must quote them.
const QString kPassword = QStringLiteral("s3cr et\"\\x");
// Every line ends in a bare LF, which the ASCII-mode byte count relies on, and the last line holds
// non-ASCII bytes that must survive the transfer unchanged.
const QByteArray kHtaccess = "# blocked\nOrder Allow,Deny\nDeny from 192.0.2.7\nAllow from all\n"
                             "<Files 403.shtml>\nallow from all\n</Files>\n# Grüße\n";

// Wraps the word in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and reaches the command as one word.
QString shellQuoted(QString word)
{
    return QLatin1Char('\'') + word.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}

QString netrcQuoted(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened yields a marker text that never equals the expected bytes, so
    // QCOMPARE prints a readable mismatch.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The ftp client in a Shell, as the transfer palettes drive it.
class FtpClient
{
public:
    // Writes a netrc for the loopback host that the test URLs use, so the client takes the
    // password from it while the URL carries only the user. Returns false without starting the
    // shell if the file cannot be opened or limited to owner read and write.
    bool start(const QString &folder, const QString &password)
    {
        const QString netrc = folder + QStringLiteral("/netrc");
        QFile file(netrc);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            return false;
        file.write(QStringLiteral("machine 127.0.0.1 login %1 password %2\n")
                       .arg(kUser, netrcQuoted(password))
                       .toUtf8());
        file.close();
        // Set before execute so the started shell, and the ftp it runs, inherit NETRC.
        shell.setEnvironment(QStringLiteral("NETRC"), netrc);
        return shell.execute();
    }

    // Sends a line; later waits look only at what follows it.
    void send(const QString &line)
    {
        // Collects pending output first so that replies to earlier commands land before the new
        // mark and are not matched again.
        collect();
        m_mark = transcript.size();
        // The line ends in a carriage return, as if Return were pressed in the shell.
        shell.write(line + QLatin1Char('\r'));
    }

    bool saw(const QString &text)
    {
        collect();
        // Searches only from the mark, so a reply printed for an earlier command cannot satisfy a
        // wait for this one.
        return transcript.indexOf(text, m_mark) >= 0;
    }

    Shell shell;
    QString transcript;

private:
    // Appends, never replaces: the transcript keeps every line for the dump in cleanup.
    void collect() { transcript += shell.readAllIncludingPartial(); }
    // Starts at 0, so saw() before any send searches the whole transcript.
    qsizetype m_mark = 0;
};

} // namespace

class TestFtpServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void downloadIsByteIdentical_data();
    void downloadIsByteIdentical();
    void uploadReplaceAndDelete();
    void failureReplies();
    void wrongPasswordIsRefused();
    void closedPortIsRefused();
    void everyServerKind_data();
    void everyServerKind();

private:
    bool login(const QString &options = QString());

    // Held by pointer so that init can build, and cleanup destroy, a fresh server, client and
    // temporary folder for each test function and data row.
    std::unique_ptr<FtpServer> m_server;
    std::unique_ptr<FtpClient> m_client;
    std::unique_ptr<QTemporaryDir> m_local;
};

void TestFtpServer::init()
{
    m_server = std::make_unique<FtpServer>();
    m_client = std::make_unique<FtpClient>();
    m_local = std::make_unique<QTemporaryDir>();
    QVERIFY(m_server->start(kUser, kPassword));
    // Seeds the server root with the file that the download, upload and rename tests work on.
    QVERIFY(m_server->putFile(QStringLiteral(".htaccess"), kHtaccess));
}

void TestFtpServer::cleanup()
{
    // Prints the client transcript only on failure, to show which reply was missing.
    if (QTest::currentTestFailed())
        qInfo().noquote() << "ftp transcript:\n" << m_client->transcript;
    // The client's shell goes first, then the server, then the folder holding the netrc and
    // downloads.
    m_client.reset();
    m_server.reset();
    m_local.reset();
}

bool TestFtpServer::login(const QString &options)
{
    // options is put in front of the quoted URL, for example "-A " to make the client use active
    // mode.
    if (!m_client->start(m_local->path(), kPassword))
        return false;
    const QString url = QStringLiteral("ftp://%1@127.0.0.1:%2").arg(kUser).arg(m_server->port());
    m_client->send(QStringLiteral("ftp %1%2").arg(options, shellQuoted(url)));
    // Waits up to 15 seconds for the login reply, since the client also connects and authenticates
    // in this time.
    return QTest::qWaitFor([this] { return m_client->saw(QStringLiteral("230 OK. Current directory is /\n")); },
                           15000);
}

void TestFtpServer::downloadIsByteIdentical_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("modeReply");
    // Passive mode is expected to be negotiated with an extended passive reply, active mode with a
    // PORT reply.
    QTest::newRow("passive") << QString() << QStringLiteral("229 Extended Passive mode OK");
    QTest::newRow("active") << QStringLiteral("-A ") << QStringLiteral("200 PORT command successful");
}

void TestFtpServer::downloadIsByteIdentical()
{
    QFETCH(QString, options);
    QFETCH(QString, modeReply);
    QVERIFY(login(options));

    m_client->send(QStringLiteral("ascii"));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral("200 TYPE is now ASCII\n")), 10000);

    const QString local = m_local->path() + QStringLiteral("/downloaded");
    m_client->send(QStringLiteral("get .htaccess ") + local);
    // Waits for any byte count first, so that the exact count checked next is not read before the
    // line is complete.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral(" bytes received in ")), 10000);
    // In ASCII mode the client counts the bytes on the wire: CRLF line ends.
    QVERIFY(m_client->saw(QStringLiteral("\n%1 bytes received in ").arg(kHtaccess.size() + kHtaccess.count('\n'))));
    QVERIFY(m_client->saw(modeReply));
    QVERIFY(m_client->saw(QStringLiteral("226-File successfully transferred\n")));
    // The client turns the CRLF line ends back into LF on disk, so the saved file must equal the
    // seeded bytes exactly.
    QCOMPARE(contents(local), kHtaccess);

    m_client->send(QStringLiteral("quit"));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral("221 Logout.\n")), 10000);
    // The echo only prints once ftp has exited and the shell reads input again.
    m_client->send(QStringLiteral("echo back in the shell"));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral("back in the shell\n")), 5000);
}

void TestFtpServer::uploadReplaceAndDelete()
{
    QVERIFY(login());
    const QString local = m_local->path() + QStringLiteral("/upload");
    // One extra line makes the upload differ from the seeded .htaccess, so a replaced file shows.
    const QByteArray edited = kHtaccess + "Deny from 198.51.100.0/24\n";
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(edited);
    file.close();

    m_client->send(QStringLiteral("ascii"));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral("200 TYPE is now ASCII\n")), 10000);
    // The first put overwrites the existing .htaccess, the second creates a new name; both must
    // arrive as the same bytes in the server root.
    for (const QString remote : {QStringLiteral(".htaccess"), QStringLiteral("copy.txt")}) {
        m_client->send(QStringLiteral("put %1 %2").arg(local, remote));
        // send moves the mark on each pass, so these checks only see this put's replies.
        QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral(" bytes sent in ")), 10000);
        QVERIFY(m_client->saw(QStringLiteral("226-File successfully transferred\n")));
        QCOMPARE(contents(m_server->root() + QLatin1Char('/') + remote), edited);
    }

    m_client->send(QStringLiteral("delete copy.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral("250 Deleted copy.txt\n")), 10000);
    QVERIFY(!QFile::exists(m_server->root() + QStringLiteral("/copy.txt")));
}

void TestFtpServer::failureReplies()
{
    // Created on the server's disk before login, so the later cd has a real folder to enter.
    QVERIFY(QDir(m_server->root()).mkdir(QStringLiteral("sub")));
    QVERIFY(login());

    const QString local = m_local->path() + QStringLiteral("/never");
    m_client->send(QStringLiteral("get nothere ") + local);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral("550 Can't open nothere: No such file or directory\n")),
                             10000);
    // A failed get must print no success line and must leave no local file behind.
    QVERIFY(!m_client->saw(QStringLiteral("File successfully transferred")));
    QVERIFY(!QFile::exists(local));

    m_client->send(QStringLiteral("cd nofolder"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_client->saw(QStringLiteral("550 Can't change directory to nofolder: No such file or directory\n")), 10000);
    // After the failed cd, a valid one shows that the session stays usable and that the path is
    // reported from the root.
    m_client->send(QStringLiteral("cd sub"));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral("250 OK. Current directory is /sub\n")), 10000);
}

void TestFtpServer::wrongPasswordIsRefused()
{
    // The netrc carries a wrong password, so the server refuses the login.
    QVERIFY(m_client->start(m_local->path(), QStringLiteral("wrong")));
    m_client->send(QStringLiteral("ftp %1").arg(shellQuoted(QStringLiteral("ftp://%1@127.0.0.1:%2").arg(kUser).arg(m_server->port()))));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral("530 Login authentication failed\n")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral("ftp: Login failed\n")), 5000);
    // Checks that no successful login reply came, alongside the refusal.
    QVERIFY(!m_client->saw(QStringLiteral("230 OK")));
    // The client gives up by itself and the shell takes the next line.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral("221 Logout.\n")), 5000);
    m_client->send(QStringLiteral("echo back in the shell"));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral("back in the shell\n")), 5000);
}

void TestFtpServer::closedPortIsRefused()
{
    // The port is read before stop, so the URL points at a port on which nothing listens any more.
    const int port = m_server->port();
    m_server->stop();
    QVERIFY(m_client->start(m_local->path(), kPassword));
    m_client->send(QStringLiteral("ftp %1").arg(shellQuoted(QStringLiteral("ftp://%1@127.0.0.1:%2").arg(kUser).arg(port))));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_client->saw(QStringLiteral("ftp: Can't connect to `127.0.0.1:%1': Connection refused\n").arg(port)), 10000);
}


void TestFtpServer::everyServerKind_data()
{
    QTest::addColumn<FtpServer::Kind>("kind");
    QTest::addColumn<QString>("loginReply");
    for (const auto &[kind, reply] :
         {std::pair{FtpServer::Kind::PureFtpd, QStringLiteral("230 OK. Current directory is /\n")},
          std::pair{FtpServer::Kind::PureFtpdChrooted, QStringLiteral("230 OK. Current restricted directory is /\n")},
          std::pair{FtpServer::Kind::Pyftpdlib, QStringLiteral("230 Login successful.\n")}})
        QTest::newRow(qPrintable(FtpServer::kindName(kind))) << kind << reply;
}

// Each server logs in with its own text, takes a file under one name and
// renames it over an existing one.
void TestFtpServer::everyServerKind()
{
    QFETCH(FtpServer::Kind, kind);
    QFETCH(QString, loginReply);
    // Starts the server with this row's kind, then seeds a short .htaccess so that the overwrite
    // done by the rename can be seen.
    QVERIFY(m_server->start(kUser, kPassword, {kind}));
    QVERIFY(m_server->putFile(QStringLiteral(".htaccess"), "old\n"));
    QVERIFY(m_client->start(m_local->path(), kPassword));
    const QString url = QStringLiteral("ftp://%1@127.0.0.1:%2").arg(kUser).arg(m_server->port());
    m_client->send(QStringLiteral("ftp -q 10 %1").arg(shellQuoted(url)));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(loginReply), 10000);
    const QString local = m_local->filePath(QStringLiteral("new.txt"));
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kHtaccess) == kHtaccess.size());
    file.close();
    m_client->send(QStringLiteral("put %1 .htupload-1.tmp").arg(local));
    // No ascii command is sent here, so the count expected is the plain byte size, without the one
    // CR per line added in the ASCII download test.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral("%1 bytes sent in ").arg(kHtaccess.size())), 10000);
    // Matches a 226 at the start of a line, whatever text each server type adds after it.
    QVERIFY(m_client->saw(QStringLiteral("\n226")));
    m_client->send(QStringLiteral("rename .htupload-1.tmp .htaccess"));
    // A rename sends RNFR and then RNTO, so the final 250 is awaited and then the 350 that RNFR
    // got before it is checked.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral("\n250 ")), 10000);
    QVERIFY(m_client->saw(QStringLiteral("350 ")));
    QCOMPARE(contents(m_server->root() + QStringLiteral("/.htaccess")), kHtaccess);
    // The temporary upload name must be gone once it has been renamed over .htaccess.
    QVERIFY(!QFile::exists(m_server->root() + QStringLiteral("/.htupload-1.tmp")));
    m_client->send(QStringLiteral("quit"));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->saw(QStringLiteral("221")), 10000);
}

QTEST_GUILESS_MAIN(TestFtpServer)
#include "test_ftp_server.moc"
