// Every palette's failure says why, in the words of whoever said it, where
// the user sees it without the hidden transcript; against real servers and
// the real client.
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "transfer/delete_palette.h"
#include "transfer/fetch_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/ftp_client.h"
#include "transfer/upload_palettes.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// Upper bound for every QTRY wait here; the stalled rows give up after about 6 s, so this leaves
// wide margin without letting a hung row block forever.
constexpr int kWaitMs = 30000;
// Credentials the test server is started with; the "wrong password" rows log in with "wrong"
// instead of kPassword.
const QString kUser = QStringLiteral("site");
const QString kPassword = QStringLiteral("pw");

// Picks which of the four palettes a data row drives; registered with Q_DECLARE_METATYPE below so
// it can be a QTest column.
enum class Which { Fetch, Upload, Delete, FileUpload };

// Maps each choice to its window's existing() instance; cleanup() checks the result for null,
// since a palette that was never opened has nothing to report.
FtpPalette *paletteOf(Which which)
{
    switch (which) {
    case Which::Fetch:
        return Window4::existing();
    case Which::Upload:
        return Window7::existing();
    case Which::Delete:
        return Window8::existing();
    case Which::FileUpload:
        return Window9::existing();
    }
    // Reached only for a value outside the four enumerators, which the switch covers in full.
    return nullptr;
}

// Starts the palette's command for the chosen bookmark, as the user does.
void start(Which which, Window1 *w, ScriptedPrompter &prompts, const QString &localFile)
{
    switch (which) {
    case Which::Fetch:
        w->ToolItemAccess_Action();
        break;
    case Which::Upload:
        // Upload needs a fetched list to send; at the killed rows' 20000 bytes per second, about
        // 400 KB keeps the transfer running for roughly 20 s, long enough for the kill to land
        // mid-way.
        setFetchedList(w, 20000);  // about 400 KB
        w->UploadBevel1_Action();
        break;
    case Which::Delete:
        // Delete asks for confirmation first; queuing a yes makes the scripted prompter confirm,
        // so the command reaches the server.
        prompts.yesNoAnswers.push_back(true);
        w->_FTPDelete_Action();
        break;
    case Which::FileUpload:
        // Sends the local file written in the test under the remote name ".htaccess".
        w->uploadChosenFile(localFile, ".htaccess");
        break;
    }
}

// What the palette shows besides its status line (whole, inside the
// palette), and the messages shown.
QStringList shown(FtpPalette *p, ScriptedPrompter &prompts)
{
    // Collects every label the user could read inside the palette, then appends the prompter's
    // messages, so a reason counts whether shown in place or in a message box.
    QStringList texts;
    for (QLabel *label : p->findChildren<QLabel *>()) {
        // Skips the status line (compared on its own), hidden or empty labels, and any label not
        // wholly inside the palette's rect, so a reason drawn off the edge does not pass.
        if (label != p->StaticText1 && label->isVisibleTo(p) && !label->text().isEmpty()
            && p->rect().contains(label->geometry()))
            texts << label->text();
    }
    return texts + prompts.messages();
}

// A small tmpfs over a folder, unmounted on every way out of a test.
struct Mount
{
    QString path;
    bool mounted = false;
    bool mount(const QString &where, bool readOnly)
    {
        path = where;
        const QByteArray name = QFile::encodeName(where);
        // Mounts a 4 KB tmpfs over the folder; mounted records success so the destructor unmounts
        // only what was mounted.
        mounted = ::mount("tmpfs", name.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4k,mode=0700") == 0;
        // For read-only, a remount with MS_RDONLY follows. If the first mount failed, the && skips
        // it and false is returned.
        return mounted
            && (!readOnly
                || ::mount("tmpfs", name.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr)
                    == 0);
    }
    // A lazy detach, so the unmount succeeds even if a file inside is still open when a QVERIFY
    // returns early.
    ~Mount()
    {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
};

// True if any one of the texts matches the pattern; an empty list never matches.
bool mentions(const QStringList &texts, const QRegularExpression &reason)
{
    for (const QString &text : texts)
        if (reason.match(text).hasMatch())
            return true;
    return false;
}
}

// Needed for addColumn<Which> and QFETCH(Which, ...) to accept the enum.
Q_DECLARE_METATYPE(Which)

class FailureReasonsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Cleared on every row, passed or failed, so the next row does not inherit the 1 s stall
        // limit set by a stalls row.
        qunsetenv("TARNWICK_FTP_STALL_SECONDS");
        if (!QTest::currentTestFailed())
            return;
        // On failure only, dumps each open palette's hidden transcript, which the assertions
        // deliberately never read.
        for (Which which : {Which::Fetch, Which::Upload, Which::Delete, Which::FileUpload})
            if (FtpPalette *p = paletteOf(which))
                qInfo().noquote() << p->objectName() << "transcript:\n" << p->OutputField1->toPlainText();
    }

    void everyFailureSaysWhy_data()
    {
        QTest::addColumn<Which>("which");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("status");
        // PORT in a pattern is replaced by the bookmark's port before matching; only the
        // closed-port rows use it.
        QTest::addColumn<QString>("reason");  // a pattern; PORT: the bookmark's port
        const QString connect = "Failing to connect 127.0.0.1";
        const QString download = "Failing to download htaccess from 127.0.0.1";
        const QString unchanged = "Failing to upload htaccess, the site's file is unchanged: 127.0.0.1";
        const struct
        {
            const char *name;
            Which which;
        } all[] = {{"fetch", Which::Fetch},
                   {"upload", Which::Upload},
                   {"delete", Which::Delete},
                   {"file upload", Which::FileUpload}};
        // Both login failures are checked for all four palettes, eight rows in all, each expecting
        // the same connect status line.
        for (const auto &palette : all) {
            QTest::addRow("%s, wrong password", palette.name)
                << palette.which << "wrong password" << connect
                << "^The server answered: 530 Login authentication failed$";
            QTest::addRow("%s, closed port", palette.name)
                << palette.which << "closed port" << connect
                << "^The ftp client reported: ftp: Can't connect to `127\\.0\\.0\\.1:PORT': Connection refused$";
        }
        QTest::newRow("fetch, file not readable")
            << Which::Fetch << "unreadable" << download
            << "^The server answered: 550 Can't open (www/)?\\.htaccess: Permission denied$";
        QTest::newRow("fetch, server killed mid-way")
            << Which::Fetch << "killed" << download
            << "^The ftp client reported: 421 Service not available, remote server has closed connection\\.$";
        // The client is writing or waiting for the reply: either way its
        // own line says so.
        QTest::newRow("upload, server killed mid-way") << Which::Upload << "killed" << unchanged
                                                       << "^The ftp client reported: ";
        QTest::newRow("delete, folder not writable")
            << Which::Delete << "read-only folder" << "Failing to delete htaccess at 127.0.0.1"
            << "^The server answered: 550 Could not delete (www/)?\\.htaccess: Permission denied$";
        // A step the server never answers: how long the silence lasted
        // says why (the stall limit of 1 s gives up after 6 s).
        const QString silence = "^Nothing came from the server for 6 seconds, so the transfer was given up\\.$";
        // Every stall row shares this status and the silence pattern, whichever command or listing
        // the server withholds.
        const QString noReply = "No reply from 127.0.0.1";
        QTest::newRow("fetch, SIZE unanswered") << Which::Fetch << "SIZE stalls" << noReply << silence;
        QTest::newRow("upload, listing stalls after its 150") << Which::Upload << "listing stalls" << noReply
                                                              << silence;
        QTest::newRow("delete, DELE unanswered") << Which::Delete << "DELE stalls" << noReply << silence;
        QTest::newRow("file upload, listing stalls after its 150")
            << Which::FileUpload << "listing stalls" << noReply << silence;
        // The bookmark's path is "missing/" for this row, so the client's change into it is what
        // fails.
        QTest::newRow("file upload, folder missing")
            << Which::FileUpload << "missing folder"
            << "The folder 'missing/' cannot be found on 127.0.0.1"
            << "^The server answered: 550 Can't change directory to missing/?: No such file or directory$";
    }

    void everyFailureSaysWhy()
    {
        QFETCH(Which, which);
        QFETCH(QString, fault);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        FtpServer server;
        // Slowed, so that a transfer runs when the server is killed.
        FtpServer::Options options;
        // Throttles both directions to 20000 bytes per second, so the roughly 400 KB transfer
        // lasts about 20 s.
        if (fault == "killed") {
            options.uploadBytesPerSecond = 20000;
            options.downloadBytesPerSecond = 20000;
        }
        const bool stalls = fault.endsWith("stalls");
        if (stalls) {
            // Stall rows run the other server kind, the one given the stall arguments.
            options.kind = FtpServer::Kind::Pyftpdlib;
            // "listing stalls" maps to --list-stalls; otherwise the fault's first word names the
            // command, e.g. "SIZE stalls" gives --stall-on SIZE and "DELE stalls" gives --stall-on
            // DELE.
            server.extraArguments = fault == "listing stalls" ? QStringList{"--list-stalls"}
                                                              : QStringList{"--stall-on", fault.section(' ', 0, 0)};
            // Gives the client a 1 s stall limit, which the expected "6 seconds" message follows
            // from.
            qputenv("TARNWICK_FTP_STALL_SECONDS", "1");
        }
        QVERIFY(server.start(kUser, kPassword, options));
        QVERIFY(server.makeFolder("www"));
        QByteArray site = "deny from 192.0.2.7\n";
        // Each line is 20 bytes; 20000 copies make 400,000 bytes, about 20 s at the throttled
        // rate.
        if (fault == "killed")
            site = site.repeated(20000);
        QVERIFY(server.putFile("www/.htaccess", site));
        const QByteArray path = QFile::encodeName(server.root() + "/www/.htaccess");
        // Mode 0 on the file, so the server's read of it is expected to fail with 550 Permission
        // denied.
        if (fault == "unreadable")
            QCOMPARE(::chmod(path.constData(), 0), 0);
        if (fault == "read-only folder")
            QCOMPARE(::chown(QFile::encodeName(server.root() + "/www").constData(), 0, 0), 0);
        int port = server.port();
        if (fault == "closed port")
            port = closedPort();
        StartedApp run;
        Window1 *w = Window1::existing();
        // Only the wrong-password and missing-folder rows change the bookmark; every other row
        // logs in normally into www/.
        chooseSiteBookmark(w, port, kUser, fault == "wrong password" ? "wrong" : kPassword,
                           fault == "missing folder" ? "missing/" : "www/");
        const QString local = run.home.path() + "/chosen.txt";
        // The local file is read only by the file-upload palette; the other palettes ignore it.
        QVERIFY(writeFile(local, "deny from 192.0.2.8\n"));
        start(which, w, *run.prompts, local);
        // QPointer turns to null if the palette is deleted while waiting, so the wait below ends
        // and the next QVERIFY fails cleanly instead of touching a dangling pointer.
        QPointer<FtpPalette> p = paletteOf(which);
        QVERIFY(p);
        if (fault == "killed") {
            // Waits for a 150 reply, meaning the transfer has begun, so the kill lands during the
            // data transfer rather than before it.
            QTRY_VERIFY_WITH_TIMEOUT(p->OutputField1->toPlainText().contains("150 "), kWaitMs);
            server.kill();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!p || p->conversationOver(), kWaitMs);
        QVERIFY(p);
        // The status line keeps its text; why is shown beside it.
        QCOMPARE(p->StaticText1->text(), status);
        reason.replace("PORT", QString::number(port));
        const QStringList texts = shown(p, *run.prompts);
        // MultilineOption lets ^ and $ anchor on any line of a multi-line label or message, not
        // only on the whole text.
        QVERIFY2(mentions(texts, QRegularExpression(reason, QRegularExpression::MultilineOption)),
                 qPrintable(texts.join(" | ")));
        if (fault == "listing stalls")
            QVERIFY(p->OutputField1->toPlainText().contains("150 Here comes the directory listing."));
        if (stalls) {
            // Under the status, and for what follows the login in a message too.
            QVERIFY2(QRegularExpression(reason).match(p->ReasonText1->text()).hasMatch(),
                     qPrintable(p->ReasonText1->text()));
            // For the palettes other than fetch, the silence reason must also reach a message.
            if (which != Which::Fetch)
                QVERIFY2(mentions(run.prompts->messages(),
                                  QRegularExpression(reason, QRegularExpression::MultilineOption)),
                         qPrintable(run.prompts->messages().join(" | ")));
        }
    }

    // The password's file cannot be written: the message names the file
    // (or its folder) and the system's reason.
    void loginDetailsNotWritten_data()
    {
        QTest::addColumn<Which>("which");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("reason");
        QTest::newRow("fetch, read-only folder") << Which::Fetch << true << "Read-only file system";
        QTest::newRow("delete, read-only folder") << Which::Delete << true << "Read-only file system";
        // Full disk is made by filling a writable tmpfs, not by remounting it read-only.
        QTest::newRow("upload, full disk") << Which::Upload << false << "No space left on device";
    }

    void loginDetailsNotWritten()
    {
        QFETCH(Which, which);
        QFETCH(bool, readOnly);
        QFETCH(QString, reason);
        StartedApp run;
        Window1 *w = Window1::existing();
        // The tmpfs is mounted over the folder where the palettes write their temporary login
        // file.
        const QString folder = run.home.dataFolder() + "/netrc";
        Mount mount;
        QVERIFY(mount.mount(folder, readOnly));
        if (!readOnly)
            QVERIFY(writeFile(folder + "/filler", QByteArray(4096, 'x')));
        // A closed port: if anything reached the network, no connection could succeed anyway.
        chooseSiteBookmark(w, closedPort(), kUser, kPassword);
        start(which, w, *run.prompts, QString());
        const QStringList messages = run.prompts->messages();
        // Exactly one message: the failure must not be followed by further errors from a
        // half-started command.
        QCOMPARE(messages.size(), 1);
        const QString heading = "The login details could not be written to a temporary file:\n\n";
        // Read-only names only the folder, since no file could be created there. A full disk names
        // the created file with a six-character suffix, e.g. folder + "/tarnwick-netrc-aB3dE9",
        // and then the system's reason.
        const QRegularExpression named("^" + QRegularExpression::escape(heading + folder)
                                       + (readOnly ? QString() : "/tarnwick-netrc-[A-Za-z0-9]{6}") + "\n"
                                       + QRegularExpression::escape(reason) + "$");
        QVERIFY2(named.match(messages.first()).hasMatch(), qPrintable(messages.first()));
        // Nothing started, nothing left.
        FtpPalette *p = paletteOf(which);
        // A palette may exist, but no shell may be running in it.
        QVERIFY(!p || !p->shellRunning());
        // The login file and any download file must both be gone after the failure.
        QCOMPARE(QDir(folder).entryList({"tarnwick-netrc-*"}, QDir::Files), QStringList());
        QCOMPARE(QDir(run.home.dataFolder()).entryList({"htaccess-download-*"}, QDir::Files), QStringList());
    }

    // Who said a line: the client prints two lines of its own with a
    // reply's code; a server's 421 is still the server's.
    void whoSaidIt_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reason");
        QTest::newRow("client, server closed")
            << "421 Service not available, remote server has closed connection"
            << "The ftp client reported: 421 Service not available, remote server has closed connection";
        QTest::newRow("client, timed out")
            << "421 Service not available, remote server timed out. Connection closed"
            << "The ftp client reported: 421 Service not available, remote server timed out. Connection closed";
        QTest::newRow("client, after its prompt")
            << "ftp> 421 Service not available, remote server has closed connection"
            << "The ftp client reported: 421 Service not available, remote server has closed connection";
        QTest::newRow("server, 421 of its own")
            << "421 Too many connections (2) from this IP"
            << "The server answered: 421 Too many connections (2) from this IP";
        QTest::newRow("server, timed out in its own words")
            << "421 Timeout - try typing a little faster next time"
            << "The server answered: 421 Timeout - try typing a little faster next time";
        QTest::newRow("server, after the prompt") << "ftp> 550 Permission denied."
                                                  << "The server answered: 550 Permission denied.";
        QTest::newRow("client, stalled") << "ftp: transfer aborted because stalled for 3 sec."
                                         << "The ftp client reported: ftp: transfer aborted because stalled for 3 sec.";
        QTest::newRow("client, its count") << "3 bytes sent in 00:00 (1 KiB/s)"
                                           << "The ftp client reported: 3 bytes sent in 00:00 (1 KiB/s)";
        // Lines from the shell itself, not the client, are credited to the shell.
        QTest::newRow("shell") << "sh: 1: ftp: not found" << "The shell reported: sh: 1: ftp: not found";
        // A meter redrawn 1,554 times on one line, in a form not read as one:
        // only the line's end is quoted, with what cut it.
        QTest::newRow("client, a meter a thousand times over")
            << QString("  1024 bytes of 999999 sent").repeated(1554) + " ftp: Writing to network: Connection reset by peer"
            << QString::fromUtf8("The ftp client reported: \u2026")
                + QString("1024 bytes of 999999 sent  ").repeated(13).trimmed()
                + " ftp: Writing to network: Connection reset by peer";
    }

    void whoSaidIt()
    {
        QFETCH(QString, line);
        QFETCH(QString, reason);
        // reasonText works on one line alone, with no palette or server needed.
        QCOMPARE(ftp::reasonText(line), reason);
    }
};

QTEST_MAIN(FailureReasonsTest)
#include "test_failure_reasons.moc"
