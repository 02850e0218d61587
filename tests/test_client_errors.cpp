// What the palettes make of the ftp client giving up before the login, and of
// a get the server refuses, against the real client and real servers.
#include "main_window/main_window.h"
#include "platform/shell.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "transfer/delete_palette.h"
#include "transfer/fetch_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/ftp_client.h"
#include "transfer/upload_palettes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
constexpr int kWaitMs = 15000;
const QString kUser = QStringLiteral("site");
const QString kPassword = QStringLiteral("pw");
const QByteArray kSiteFile = "deny from 192.0.2.7\n";

enum class Which { Fetch, Upload, Delete, FileUpload };

FtpPalette *openPalette(Which which)
{
    switch (which) {
    case Which::Fetch:
        return Window4::existing();
    case Which::Upload:
        return Window7::instance();
    case Which::Delete:
        return Window8::instance();
    case Which::FileUpload:
        return Window9::instance();
    }
    return nullptr;
}

void pumpFetch(Window1 *w)
{
    if (Window4 *p = Window4::existing(); p && p->isVisible())
        p->Timer1_Action();
    if (w->Timer1->isActive())
        w->Timer1_Action();
}

QString transcript(FtpPalette *p)
{
    return p ? p->OutputField1->toPlainText() : QString();
}
}

Q_DECLARE_METATYPE(Which)
Q_DECLARE_METATYPE(FtpServer::Kind)

class ClientErrorsTest : public QObject
{
    Q_OBJECT

private slots:
    // The client gives up on the bookmark at once (or the shell cannot run
    // it): by the time its last line is in, the palette has failed.
    void clientErrorBeforeLoginFailsAtOnce_data()
    {
        QTest::addColumn<Which>("which");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("noClient");
        QTest::addColumn<QString>("lastLine");  // the client's (or shell's) last word
        const QString refused = QString::number(closedPort());
        const struct
        {
            const char *name;
            QString server, port;
            bool noClient;
            QString lastLine;
        } faults[] = {
            {"port 21x", "127.0.0.1", "21x", false, "Invalid URL"},
            {"port out of range", "127.0.0.1", "70000", false, "Invalid URL"},
            {"malformed address", "[::1", "21", false, "Invalid URL"},
            {"refused", "127.0.0.1", refused, false, "Can't connect or login to host"},
            {"client missing", "127.0.0.1", "21", true, "not found"},
        };
        const struct
        {
            const char *name;
            Which which;
        } palettes[] = {{"fetch", Which::Fetch},
                        {"upload", Which::Upload},
                        {"delete", Which::Delete},
                        {"file upload", Which::FileUpload}};
        for (const auto &palette : palettes)
            for (const auto &fault : faults) {
                // Access refuses a bookmark whose port or server is malformed
                // before any client runs (test_bookmark_use); the palettes
                // below are given the line directly.
                if (palette.which == Which::Fetch && (!ftp::isPort(fault.port) || !ftp::isHost(fault.server)))
                    continue;
                QTest::addRow("%s, %s", palette.name, fault.name)
                    << palette.which << fault.server << fault.port << fault.noClient << fault.lastLine;
            }
    }

    void clientErrorBeforeLoginFailsAtOnce()
    {
        QFETCH(Which, which);
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(bool, noClient);
        QFETCH(QString, lastLine);
        StartedApp run;
        Window1 *w = Window1::existing();
        QTemporaryDir emptyFolder;
        const FtpAccount account{server, kUser, kPassword, port, "0"};
        FtpPalette *p = nullptr;
        // The shell takes its environment when it starts.
        if (noClient) {
            FtpPalette *opened = which == Which::Fetch ? Window4::instance() : openPalette(which);
            opened->mShell->setEnvironment("PATH", emptyFolder.path());
        }
        if (which == Which::Fetch) {
            w->Listbox0.deleteAllRows();
            w->Listbox0.addRow(QStringList{"Site", server, kUser, kPassword, "", port, "0", "", "", "d", "t", "7"});
            w->PopupMenu1->clear();
            w->PopupMenu1->addItems({"- Select a connection -", "Site"});
            w->PopupMenu1->setCurrentIndex(1);
            setFetchedList(w, 2);
            w->ToolItemAccess_Action();
            p = openPalette(which);
            QVERIFY(p);
        } else {
            p = openPalette(which);
            auto *t = static_cast<TransferPalette *>(p);
            QVERIFY(t->beginScript(account));
            if (which != Which::Delete)
                t->setUpload({"/tmp/x", ".htaccess", 5});
            p->InputField1->setText(ftp::invocationLine(account));
            p->InputField2->setText(which == Which::Delete ? ftp::deleteLine(".htaccess") : ftp::putLine("x", "tmp"));
            p->InputField3->setText("quit");
            p->TextField1->setText(server);
        }
        p->Timer1->stop();
        w->Timer1->stop();
        if (which != Which::Fetch)
            p->GoButton1_Action();
        QTRY_VERIFY_WITH_TIMEOUT((which == Which::Fetch ? pumpFetch(w) : p->Timer1_Action(),
                                  transcript(p).contains(lastLine)),
                                 kWaitMs);
        QVERIFY2(p->StaticText1->text() == "Failing to connect " + server, qPrintable(transcript(p)));
        QVERIFY(p->conversationOver());
        QVERIFY(!p->awaitingReply());
        QVERIFY(!p->shellRunning());
        QVERIFY(p->netrcPath().isEmpty());
        if (which == Which::Fetch) {
            QVERIFY(static_cast<Window4 *>(p)->failed());
            QVERIFY(!w->fetchRunning());
            QCOMPARE(w->Listbox1->listCount(), 2);
            QVERIFY(!w->listFromCompletedFetch);
        } else {
            QVERIFY(static_cast<TransferPalette *>(p)->failed());
        }
        QVERIFY(run.prompts->messages().isEmpty());
    }

    // What a real client prints on the way to a login that works: none of it
    // is a failure. The dual-stack lines are tnftp's own for a name with an
    // IPv6 address that refuses and an IPv4 one that answers.
    void linesBeforeTheLoginThatAreNotFailures_data()
    {
        QTest::addColumn<bool>("fetch");
        QTest::addColumn<QString>("lines");
        const struct
        {
            const char *name;
            QString lines;
        } cases[] = {
            {"another address answers",
             "Trying [::1]:21 ...\\nftp: Can't connect to `::1:21': Connection refused\\nTrying 127.0.0.1:21 ...\\n"
             "Connected to example.org.\\n220 hello\\n331 User site OK. Password required"},
            {"banner text",
             "Connected to example.org.\\n220-Welcome.\\n  Permission denied to abusers; connection refused to bots.\\n"
             "ftp: a banner may say anything\\n220 Ready\\n331 Password required"},
        };
        for (const auto &c : cases) {
            QTest::addRow("fetch, %s", c.name) << true << c.lines;
            QTest::addRow("delete, %s", c.name) << false << c.lines;
        }
    }

    void linesBeforeTheLoginThatAreNotFailures()
    {
        QFETCH(bool, fetch);
        QFETCH(QString, lines);
        StartedApp run;
        QTemporaryDir dir;
        const QString sent = dir.filePath("sent");
        // Joined by backslash-n escapes: the script itself must be one line.
        const QString script = "printf '%b\\n' " + ftp::shellQuote(lines) + "; printf '230 OK. Current directory is /\\n'; "
                               "read c; echo \"$c\" > " + ftp::shellQuote(sent);
        FtpPalette *p = nullptr;
        if (fetch) {
            Window4 *f = Window4::instance();
            QVERIFY(f->setAccount({"example.org", kUser, kPassword, "21", "0"}));
            p = f;
        } else {
            Window8 *d = Window8::instance();
            QVERIFY(d->beginScript({"example.org", kUser, kPassword, "21", "0"}));
            p = d;
        }
        p->Timer1->stop();
        p->InputField1->setText(script);
        p->InputField2->setText("the command");
        p->TextField1->setText("example.org");
        p->GoButton1_Action();
        QTRY_VERIFY_WITH_TIMEOUT((p->Timer1_Action(), QFile::exists(sent)), kWaitMs);
        QCOMPARE(readFile(sent), QByteArray("the command\n"));
        QCOMPARE(p->StaticText1->text(), QString("Successfully connecting to example.org"));
        QVERIFY(!p->conversationOver());
        if (fetch)
            QVERIFY(!static_cast<Window4 *>(p)->failed());
        else
            QVERIFY(!static_cast<TransferPalette *>(p)->failed());
    }

    // A get the server refuses for a file that is there is a failed
    // download, never "cannot be found": nothing may then be built in its
    // place, and the site's file stays as it was.
    void refusedGet_data()
    {
        QTest::addColumn<FtpServer::Kind>("kind");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("notFound");
        QTest::addColumn<QStringList>("config");
        using K = FtpServer::Kind;
        QTest::newRow("pure-ftpd, missing") << K::PureFtpd << "missing" << true << QStringList();
        QTest::newRow("pure-ftpd, mode 0000") << K::PureFtpd << "mode 0000" << false << QStringList();
        QTest::newRow("pure-ftpd, root's 0600") << K::PureFtpd << "root's 0600" << false << QStringList();
        QTest::newRow("pure-ftpd, a folder") << K::PureFtpd << "folder" << false << QStringList();
        QTest::newRow("chrooted pure-ftpd, missing") << K::PureFtpdChrooted << "missing" << true << QStringList();
        QTest::newRow("chrooted pure-ftpd, mode 0000") << K::PureFtpdChrooted << "mode 0000" << false << QStringList();
        // pyftpdlib runs as root and reads any file; its own wordings.
        QTest::newRow("pyftpdlib, missing") << K::Pyftpdlib << "missing" << true << QStringList();
        QTest::newRow("pyftpdlib, a folder") << K::Pyftpdlib << "folder" << false << QStringList();
        // vsftpd says "Failed to open file." to all of them: its answer to
        // SIZE tells a file that is there, and its listing of the folder a
        // folder from a missing name.
        QTest::newRow("vsftpd, missing") << K::Vsftpd << "missing" << true << QStringList();
        QTest::newRow("vsftpd, mode 0000") << K::Vsftpd << "mode 0000" << false << QStringList();
        QTest::newRow("vsftpd, root's 0600") << K::Vsftpd << "root's 0600" << false << QStringList();
        QTest::newRow("vsftpd, a folder") << K::Vsftpd << "folder" << false << QStringList();
        // A listing that cannot show the name leaves SIZE to decide.
        QTest::newRow("vsftpd, mode 0000, hidden from listings")
            << K::Vsftpd << "mode 0000" << false << QStringList{"hide_file={.htaccess}"};
        QTest::newRow("vsftpd, missing, no listings") << K::Vsftpd << "missing" << true
                                                      << QStringList{"dirlist_enable=NO"};
    }

    void refusedGet()
    {
        QFETCH(FtpServer::Kind, kind);
        QFETCH(QString, fault);
        QFETCH(bool, notFound);
        QFETCH(QStringList, config);
        StartedApp run;
        Window1 *w = Window1::existing();
        FtpServer server;
        FtpServer::Options options;
        options.kind = kind;
        server.extraArguments = config;
        QVERIFY(server.start(kUser, kPassword, options));
        QVERIFY(server.makeFolder("www"));
        const QByteArray path = QFile::encodeName(server.root() + "/www/.htaccess");
        if (fault == "folder") {
            QVERIFY(server.makeFolder("www/.htaccess"));
        } else if (fault != "missing") {
            QVERIFY(server.putFile("www/.htaccess", kSiteFile));
            if (fault == "root's 0600")
                QCOMPARE(::chown(path.constData(), 0, 0), 0);
            QCOMPARE(::chmod(path.constData(), fault == "mode 0000" ? 0 : 0600), 0);
        }
        struct stat before = {};
        const bool existed = ::stat(path.constData(), &before) == 0;

        chooseSiteBookmark(w, server.port(), server.user(), kPassword);
        setFetchedList(w, 2);
        w->ToolItemAccess_Action();
        Window4 *p = Window4::existing();
        QVERIFY(p);
        p->Timer1->stop();
        w->Timer1->stop();
        QTRY_VERIFY_WITH_TIMEOUT((pumpFetch(w), !w->fetchRunning()), kWaitMs);
        const QString said = transcript(p);
        QVERIFY2(said.contains(QRegularExpression("\\b550 ")), qPrintable(said));

        // The list the user had stays; it never counts as fetched.
        QCOMPARE(w->Listbox1->listCount(), 2);
        QVERIFY(!w->listFromCompletedFetch);
        // So does the working copy of the last whole download.
        QCOMPARE(readFile(w->workingCopyPath()), QByteArray("as fetched\n"));
        if (notFound) {
            QCOMPARE(run.prompts->messages().size(), 1);
            QVERIFY2(run.prompts->messages().first().startsWith(
                         "Access found no htaccess file at 'Site' (127.0.0.1): www/.htaccess is not on the server."),
                     qPrintable(run.prompts->messages().first()));
            QTRY_VERIFY_WITH_TIMEOUT(!Window4::existing(), kWaitMs);
        } else {
            QVERIFY(run.prompts->messages().isEmpty());
            QCOMPARE(p->StaticText1->text(), QString("Failing to download htaccess from 127.0.0.1"));
            QVERIFY(p->failed());
            QVERIFY(!p->shellRunning());
            QVERIFY(Window4::existing());
        }
        // A failure leaves the download state as it was.
        QCOMPARE(w->DoneField1.text(), notFound ? QString() : QString("2"));

        // Upload refuses a list that no completed fetch gave; where the
        // server has no such file, it says that file is missing.
        w->UploadBevel1_Action();
        const QString refused = run.prompts->messages().last();
        if (notFound)
            QVERIFY2(refused.startsWith("The last Access found no htaccess file at 'Site' (127.0.0.1): www/.htaccess "
                                        "is not on the server."),
                     qPrintable(refused));
        else
            QCOMPARE(refused, QString("Please access a remote server at first."));
        QVERIFY(!Window7::existing());
        struct stat after = {};
        QCOMPARE(::stat(path.constData(), &after) == 0, existed);
        if (existed) {
            QCOMPARE(after.st_mode, before.st_mode);
            QCOMPARE(after.st_uid, before.st_uid);
            QCOMPARE(after.st_mtime, before.st_mtime);
            if (S_ISREG(after.st_mode))
                QCOMPARE(readFile(QFile::decodeName(path)), kSiteFile);
        }
    }

    // How the 550 to a get is read, for the wordings of servers in use: only
    // one that says the file is not there counts as missing; one that says
    // neither missing nor refused is left to a listing of the folder.
    void notFoundWordings_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("notFound");
        QTest::addColumn<bool>("unclear");
        QTest::newRow("pure-ftpd missing") << "550 Can't open .htaccess: No such file or directory" << true << false;
        QTest::newRow("pure-ftpd unreadable") << "550 Can't open .htaccess: Permission denied" << false << false;
        QTest::newRow("pure-ftpd folder") << "550 I can only retrieve regular files" << false << true;
        QTest::newRow("pyftpdlib missing") << "550 No such file or directory." << true << false;
        QTest::newRow("pyftpdlib folder") << "550 Is a directory." << false << true;
        QTest::newRow("ProFTPD missing") << "550 .htaccess: No such file or directory" << true << false;
        QTest::newRow("ProFTPD unreadable") << "550 .htaccess: Permission denied" << false << false;
        QTest::newRow("vsftpd either") << "550 Failed to open file." << false << true;
        QTest::newRow("Windows missing") << "550 The system cannot find the file specified." << true << false;
        QTest::newRow("Windows unreadable") << "550 Access is denied." << false << false;
        QTest::newRow("other missing") << "550 File not found" << true << false;
        QTest::newRow("unknown") << "550 Requested action not taken." << false << true;
        QTest::newRow("missing and denied") << "550 No such file or directory, or permission denied" << false << false;
        QTest::newRow("after the prompt") << "ftp> 550 Can't open .htaccess: No such file or directory" << true << false;
        QTest::newRow("not the last line") << "550-No such file or directory" << false << false;
        QTest::newRow("another code") << "553 No such file or directory" << false << false;
    }

    void notFoundWordings()
    {
        QFETCH(QString, reply);
        QFETCH(bool, notFound);
        QFETCH(bool, unclear);
        QCOMPARE(ftp::isNotFoundReply(ftp::readLine(reply)), notFound);
        QCOMPARE(ftp::isUnclearRefusal(ftp::readLine(reply)), unclear);
    }
};

QTEST_MAIN(ClientErrorsTest)
#include "test_client_errors.moc"
