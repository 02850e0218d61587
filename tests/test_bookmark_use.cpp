// A bookmark is checked where it is used, before a client starts: fields
// stored before they were checked, and folders or files whose lines the
// terminal would cut, are refused with what is wrong; nothing is sent.
#include "main_window/main_window.h"
#include "support/ftp_server.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/upload_fixture.h"
#include "transfer/delete_palette.h"
#include "transfer/fetch_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/upload_palettes.h"

#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Stands in for the site's port in a row's values.
const QString kPort = QStringLiteral("PORT");

// "Site" for the given server and port (as stored, unchecked), chosen.
void chooseBookmark(Window1 *w, const QString &server, const QString &port, const QString &password,
                    const QString &path)
{
    w->Listbox0.deleteAllRows();
    w->Listbox0.addRow(QStringList{"Site", server, kSiteUser, password, path, port, "0", "", "", "d", "t", "7"});
    w->PopupMenu1->clear();
    w->PopupMenu1->addItems({"- Select a connection -", "Site"});
    w->PopupMenu1->setCurrentIndex(1);
}

// 185 underscores and a slash per part: every character is typed with a
// backslash before it, so a part takes 372 bytes of a line.
QString underscores(int parts, int last = 0)
{
    QString folder;
    for (int i = 0; i < parts; ++i)
        folder += QString(185, QLatin1Char('_')) + QLatin1Char('/');
    if (last > 0)
        folder += QString(last, QLatin1Char('_')) + QLatin1Char('/');
    return folder;
}

const QString kLineRule = QStringLiteral(
    " bytes long, and a terminal passes at most 4095 bytes in one line (every character but a letter or digit is "
    "typed with a backslash before it, and one beyond ASCII takes two bytes or more).\n\nNothing was sent to the "
    "server.");

const QStringList kCommands{"Access", "Upload", "Delete", "Upload Backup htaccess", "Upload File"};

}

class BookmarkUseTest : public UploadSiteTest
{
    Q_OBJECT

    // Starts the command; the palette it opened, if any, runs to its end
    // (closed: true). `local`: the file an upload of a chosen file sends.
    bool runCommand(const QString &command, const QString &local, QPointer<FtpPalette> *palette)
    {
        Window1 *w = Window1::existing();
        if (command == "Access") {
            w->ToolItemAccess_Action();
            QPointer<Window4> fetch = Window4::existing();
            *palette = fetch.data();
            return QTest::qWaitFor([&] { return !fetch || fetch->failed(); }, kSiteWaitMs) && !fetch;
        }
        if (command == "Delete") {
            run->prompts->yesNoAnswers = {true};
            w->_FTPDelete_Action();
            QPointer<Window8> remove = Window8::existing();
            *palette = remove.data();
            return finished(remove);
        }
        if (command == "Upload") {
            setFetchedList(w, 2);
            w->UploadBevel1_Action();
            QPointer<Window7> upload = Window7::existing();
            *palette = upload.data();
            return finished(upload);
        }
        run->prompts->fileAnswers = {local};
        if (command == "Upload File")
            w->_FTPUpload2_Action();
        else
            w->_FTPUpload_Action();
        QPointer<Window9> upload = Window9::existing();
        *palette = upload.data();
        return finished(upload);
    }

    // A file to upload, `parts` folders of underscores deep in the test's home.
    QString localFile(const QString &command, int parts)
    {
        const QString folder = run->home.path() + "/" + underscores(parts);
        const QString file = folder + (command == "Upload File" ? "index.html" : "htaccess.txt");
        if (!QDir().mkpath(folder) || !writeFile(file, "deny from 192.0.2.1\n"))
            return {};
        return file;
    }

    // Whatever the palette did: no client ran.
    static bool noClientRan(const QPointer<FtpPalette> &palette)
    {
        return !palette || (palette->OutputField1->toPlainText().isEmpty() && !palette->shellRunning());
    }

private slots:
    void cleanup() { endSite(); }

    // A bookmark stored before its fields were checked is refused, naming
    // the bookmark and the field. Run in an empty working folder: a port
    // that carries a path made the client fetch the server's .bashrc into
    // it, and the lines typed after went to the shell.
    void storedFieldsAreRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("problem");

        const QString tooLong = QString(120, QLatin1Char('p'));
        for (const QString &command : kCommands) {
            QTest::addRow("port with a path, %s", qPrintable(command))
                << command << "127.0.0.1" << kPort + "/.bashrc" << kSitePassword
                << "The port '" + kPort + "/.bashrc' is not a number from 1 to 65535.";
            QTest::addRow("server with a path, %s", qPrintable(command))
                << command << "127.0.0.1:" + kPort + "/.bashrc" << "21" << kSitePassword
                << "The server '127.0.0.1:" + kPort
                       + "/.bashrc' is not a host name (letters, digits, hyphens and dots), an IPv4 address or an "
                         "IPv6 address.";
            QTest::addRow("password the client cannot read, %s", qPrintable(command))
                << command << "127.0.0.1" << kPort << tooLong
                << "The password is 120 bytes long, and the ftp client takes at most 99 (a character beyond ASCII "
                   "takes two bytes or more).";
            // The client would ask for it at its own prompt.
            QTest::addRow("no password, %s", qPrintable(command))
                << command << "127.0.0.1" << kPort << QString()
                << "No password is given: the ftp client would ask for it at its own prompt, where Tarnwick types "
                   "nothing.";
            QTest::addRow("server in hexadecimal, %s", qPrintable(command))
                << command << "0x7f000001" << kPort << kSitePassword
                << "The server '0x7f000001' is not a host name (letters, digits, hyphens and dots), an IPv4 address "
                   "or an IPv6 address.";
        }
    }

    void storedFieldsAreRefused()
    {
        QFETCH(QString, command);
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(QString, password);
        QFETCH(QString, problem);
        QVERIFY(startSite());
        QVERIFY(this->server->putFile(".bashrc", "echo the server's\n"));
        const QString sitePort = QString::number(this->server->port());
        server.replace(kPort, sitePort);
        port.replace(kPort, sitePort);
        problem.replace(kPort, sitePort);
        chooseBookmark(Window1::existing(), server, port, password, "www/");
        const QString local = localFile(command, 1);
        QVERIFY(!local.isEmpty());

        QTemporaryDir work;
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(work.path());
        QPointer<FtpPalette> palette;
        runCommand(command, local, &palette);
        QDir::setCurrent(oldCwd);

        QCOMPARE(filesIn(work.path()), QStringList());
        QVERIFY(noClientRan(palette));
        QCOMPARE(run->prompts->messages(),
                 QStringList{"The connection bookmark 'Site' cannot be used. " + problem
                             + "\n\nNothing was sent to the server. Please correct the bookmark with Edit."});
        QCOMPARE(filesIn(www()), QStringList{".htaccess"});
        QCOMPARE(readFile(www() + "/.htaccess"), kSiteFile);
    }

    // A folder whose "cd" line passes the terminal's limit was cut there,
    // and the client went into a shallower folder and read or wrote its
    // file. It is refused, naming the line's length and the limit; a
    // folder whose line just fits is reached.
    void longLinesAreRefused_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("path");  // the bookmark's folder
        QTest::addColumn<int>("localParts");  // how deep the uploaded file lies
        QTest::addColumn<QString>("message");  // empty: the length is checked, not given
        QTest::addColumn<QString>("reached");  // a folder whose line just fits, and is used

        // 2,059 characters: 11 parts, then one of 12. The first 2,046 (the
        // 11 parts) are what a cut line leaves: a folder of its own, with a
        // file the long one must never touch.
        const QString deep = underscores(11, 12);
        const QString cut = underscores(11);
        for (const QString &command : kCommands)
            QTest::addRow("folder of 2059 characters, %s", qPrintable(command))
                << command << deep << 0
                << "The folder of the connection bookmark 'Site' is too long for the ftp client: the line that opens "
                   "it would be 4121"
                       + kLineRule
                << cut;
        for (const QString &command : {"Upload Backup htaccess", "Upload File"})
            QTest::addRow("local file 11 folders deep, %s", qPrintable(command))
                << command << "www/" << 11 << QString() << QString();
    }

    void longLinesAreRefused()
    {
        QFETCH(QString, command);
        QFETCH(QString, path);
        QFETCH(int, localParts);
        QFETCH(QString, message);
        QFETCH(QString, reached);
        QVERIFY(startSite());
        const QString cut = underscores(11);
        // Each level the user's own, as folders made by FTP are.
        for (int parts = 1; parts <= 11; ++parts)
            QVERIFY(server->makeFolder(underscores(parts)));
        QVERIFY(server->makeFolder(underscores(11, 12)));
        const QByteArray decoy = "# a shallower folder's rules\ndeny from 10.7.7.7\n";
        QVERIFY(server->putFile(cut + ".htaccess", decoy));
        QVERIFY(server->putFile(underscores(11, 12) + ".htaccess", kSiteFile));
        const QString local = localFile(command, localParts);
        QVERIFY(!local.isEmpty());
        Window1 *w = Window1::existing();
        chooseBookmark(w, "127.0.0.1", QString::number(server->port()), kSitePassword, path);
        const QStringList before = filesIn(www());

        QPointer<FtpPalette> palette;
        runCommand(command, local, &palette);
        // Neither the long folder's file nor a shallower one's was read or
        // written.
        QCOMPARE(readFile(server->root() + "/" + cut + ".htaccess"), decoy);
        QCOMPARE(readFile(server->root() + "/" + underscores(11, 12) + ".htaccess"), kSiteFile);
        QCOMPARE(filesIn(server->root() + "/" + cut), QStringList{".htaccess"});
        QCOMPARE(filesIn(server->root() + "/" + underscores(11, 12)), QStringList{".htaccess"});
        QCOMPARE(filesIn(www()), before);
        QCOMPARE(readFile(www() + "/.htaccess"), kSiteFile);
        QVERIFY(!QFile::exists(w->workingCopyPath()) || readFile(w->workingCopyPath()) != decoy);
        QVERIFY(noClientRan(palette));
        const QStringList messages = run->prompts->messages();
        QCOMPARE(messages.size(), 1);
        if (!message.isEmpty()) {
            QCOMPARE(messages.first(), message);
        } else {
            static const QRegularExpression said(
                "^A file name or path is too long for the ftp client: the line that names it would be (\\d+)"
                + QRegularExpression::escape(kLineRule) + "$");
            const QRegularExpressionMatch m = said.match(messages.first());
            QVERIFY2(m.hasMatch(), qPrintable(messages.first()));
            QVERIFY(m.captured(1).toInt() > 4095);
        }
        if (reached.isEmpty())
            return;

        // At the limit: the line arrives whole, and that folder is used.
        QCOMPARE(3 + 2 * reached.size(), 4095);
        run->prompts->clear();
        chooseBookmark(w, "127.0.0.1", QString::number(server->port()), kSitePassword, reached);
        if (command == "Upload") {
            QVERIFY(fetch(w));
            QCOMPARE(readFile(w->workingCopyPath()), decoy);
        }
        const bool closed = runCommand(command, local, &palette);
        QVERIFY2(closed, qPrintable(palette ? palette->StaticText1->text() + "\n" + palette->ReasonText1->text() + "\n" + run->prompts->messages().join("|")
                                              : QString("no palette")));
        const QString decoyPath = server->root() + "/" + cut + ".htaccess";
        if (command == "Access")
            QCOMPARE(readFile(w->workingCopyPath()), decoy);
        else if (command == "Delete")
            QVERIFY(!QFile::exists(decoyPath));
        else if (command == "Upload File")
            QCOMPARE(readFile(server->root() + "/" + cut + "index.html"), QByteArray("deny from 192.0.2.1\n"));
        else
            QVERIFY(readFile(decoyPath) != decoy);
        QCOMPARE(readFile(server->root() + "/" + underscores(11, 12) + ".htaccess"), kSiteFile);
    }
};

QTEST_MAIN(BookmarkUseTest)
#include "test_bookmark_use.moc"
