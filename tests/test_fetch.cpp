// Fetching the access file through the fetch palette against a real server,
// and the download poll's decisions.
#include "core/app.h"
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "platform/shell.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "transfer/fetch_palette.h"
#include "transfer/ftp_client.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QElapsedTimer>
#include <QtTest>

#include <csignal>

using namespace tarnwick;

namespace {

// The password holds a space, ';' and '$', characters that shells and netrc files treat specially,
// so the real-server tests prove it reaches the server intact.
const QString kUser = QStringLiteral("site");
const QString kPassword = QStringLiteral("pa ss;$word");
// Expected to parse into three denied addresses (the comment after the last one dropped) and two
// other lines; the commented-out deny is not an address.
const QByteArray kHtaccess = "\n<Files 403.shtml>\norder allow,deny\nallow from all\n</Files>\n"
                             "ErrorDocument 403 /403.shtml\n# deny from 10.9.9.9\n"
                             "deny from 192.0.2.7\ndeny from 198.51.100.0/24 203.0.113.5 # office\n";

// Puts one bookmark in the cache and chooses it.
void chooseBookmark(Window1 *w, const QString &server, const QString &user, const QString &password,
                    const QString &path, const QString &port, const QString &mode)
{
    w->Listbox0.deleteAllRows();
    // Twelve columns; the last, "7", is the bookmark id that fetchedBookmarkId is checked against
    // after a completed fetch.
    w->Listbox0.addRow(QStringList{"Site", server, user, password, path, port, mode, "", "", "d", "t", "7"});
    w->PopupMenu1->clear();
    w->PopupMenu1->addItems({"- Select a connection -", "Site"});
    // Index 0 is the "- Select a connection -" placeholder; index 1 chooses the one bookmark.
    w->PopupMenu1->setCurrentIndex(1);
}

// What the timers would do, without waiting for them.
void pump(Window1 *w)
{
    // Runs the palette's tick first, then the window's download poll only if that timer is active,
    // in the order the real timers would feed each other.
    if (Window4 *p = Window4::existing(); p && p->isVisible())
        p->Timer1_Action();
    if (w->Timer1->isActive())
        w->Timer1_Action();
}

QStringList column0(ListBox *list)
{
    QStringList out;
    for (int r = 0; r < list->listCount(); ++r)
        out << list->cell(r, 0);
    return out;
}

}

class TestFetch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fetchFillsTheList_data();
    void fetchFillsTheList();
    void largeFileAtTheFirstPoll();
    void missingRemoteFile();
    void emptyRemoteFileIsAnEmptyAccessFile();
    void failedLogin_data();
    void failedLogin();
    void serverGoneMidwayNeverYieldsAList();

    void scriptLines();
    void noBookmarkChosen();
    void controlCharacterInBookmarkIsRefused();
    void modeWithoutInvocationLine();
    void accessWhileRunningEndsTheOldShell();
    void closingThePaletteCancels();

    void pollNeedsTheClientsCount();
    void fileShorterThanTheCountFails();
    void completionWithoutWorkingCopy();

private:
    // Recreated per test in init() and destroyed in cleanup(), so each test starts with a fresh
    // app and prompter.
    std::unique_ptr<test::StartedApp> m_run;
    std::unique_ptr<FtpServer> m_server;
    Window1 *w = nullptr;
};

void TestFetch::init()
{
    m_run = std::make_unique<test::StartedApp>();
    QVERIFY(m_run->started);
    w = Window1::existing();
    QVERIFY(w);
    QVERIFY(!w->MyFolder.isEmpty());
}

void TestFetch::cleanup()
{
    if (QTest::currentTestFailed())
        if (Window4 *p = Window4::existing())
            qInfo().noquote() << "palette transcript:\n" << p->OutputField1->toPlainText();
    // The app is reset before the server is stopped, so its shells end while the server is still
    // up.
    m_run.reset();
    m_server.reset();
}

void TestFetch::fetchFillsTheList_data()
{
    QTest::addColumn<QString>("mode");
    // The bookmark's mode column: "0" is passive and "1" active.
    QTest::newRow("passive") << "0";
    QTest::newRow("active") << "1";
}

void TestFetch::fetchFillsTheList()
{
    QFETCH(QString, mode);
    m_server = std::make_unique<FtpServer>();
    QVERIFY(m_server->start(kUser, kPassword));
    QVERIFY(QDir(m_server->root()).mkdir("public_html"));
    QVERIFY(m_server->putFile("public_html/.htaccess", kHtaccess));

    // A stored profile for one of the addresses.
    QVERIFY(app()->myDB2->insert("IPs", {{"IPNum", "203.0.113.5"}, {"Year", "2024"}, {"Month", "3"}, {"Day", "9"},
                                         {"Notes", "scraper"}}));

    // The date format preference; with "1" the stored date is expected to show as 2024/03/09.
    WindowP::instance()->EditFieldB->setText("1");
    chooseBookmark(w, "127.0.0.1", kUser, kPassword, "public_html/", QString::number(m_server->port()), mode);
    w->ToolItemAccess_Action();
    Window4 *palette = Window4::existing();
    QVERIFY(palette);
    // Kept so the test can prove the file is deleted once the palette closes.
    const QString netrc = palette->netrcPath();
    QVERIFY(QFile::exists(netrc));

    // DoneField1 becomes "2" once the list is built; pump() drives both timers inside the retry so
    // the test need not wait for their intervals.
    QTRY_VERIFY_WITH_TIMEOUT((pump(w), w->DoneField1.text() == "2"), 15000);
    QCOMPARE(column0(w->Listbox1), (QStringList{"192.0.2.7", "198.51.100.0/24", "203.0.113.5"}));
    QCOMPARE(w->Listbox4.rowCount(), 2);
    QCOMPARE(w->Listbox4.cell(0, 0).trimmed(), QString("ErrorDocument 403 /403.shtml"));
    QCOMPARE(w->Listbox4.cell(1, 0).trimmed(), QString("# deny from 10.9.9.9"));
    QCOMPARE(test::readFile(w->workingCopyPath()), kHtaccess);
    QVERIFY(w->Listbox1->isEnabled());
    QVERIFY(w->UploadBevel1->isEnabled());
    QVERIFY(!w->Timer1->isActive());
    QVERIFY(w->listFromCompletedFetch);
    QCOMPARE(w->fetchedBookmarkId, QString("7"));
    // Annotated from the database, the date shown in the chosen format.
    QCOMPARE(w->Listbox1->cell(2, 2), QString("scraper"));
    QCOMPARE(w->Listbox1->cell(2, 3), QString("2024"));
    QCOMPARE(w->Listbox1->cell(2, 1), QString("2024/03/09"));
    // An address with no stored profile gets an empty date cell.
    QCOMPARE(w->Listbox1->cell(0, 1), QString());
    // The backup offer came last; unanswered, it made nothing.
    QCOMPARE(m_run->prompts->kinds(), QStringList{"yesno"});
    QCOMPARE(m_run->prompts->asked[0].text, QString("Save a duplicate of this htaccess file?"));

    // The palette closed and its shell took the password file with it.
    QTRY_VERIFY_WITH_TIMEOUT(!Window4::existing(), 3000);
    QVERIFY(!QFile::exists(netrc));
}

// A 100,000-line file completes at the download poll's first tick after the
// transfer; the time it took goes to the log (a figure, not a limit).
void TestFetch::largeFileAtTheFirstPoll()
{
    QByteArray site;
    for (int i = 0; i < 100000; ++i)
        site += "deny from 10." + QByteArray::number(i / 65536) + '.' + QByteArray::number(i / 256 % 256) + '.'
            + QByteArray::number(i % 256) + '\n';
    m_server = std::make_unique<FtpServer>();
    QVERIFY(m_server->start(kUser, kPassword));
    QVERIFY(m_server->putFile(".htaccess", site));
    WindowP::instance()->EditFieldB->setText("0");
    chooseBookmark(w, "127.0.0.1", kUser, kPassword, "", QString::number(m_server->port()), "0");
    QElapsedTimer timer;
    timer.start();
    w->ToolItemAccess_Action();
    int polls = 0;
    // Connected after the fetch starts, so only poll ticks from then on are counted.
    connect(w->Timer1, &QTimer::timeout, this, [&polls] { ++polls; });
    QTRY_VERIFY_WITH_TIMEOUT(w->listFromCompletedFetch, 20000);
    const qint64 ms = timer.elapsed();
    QCOMPARE(w->Listbox1->listCount(), 100000);
    // The whole file must be taken at the very first poll tick after the transfer ends.
    QCOMPARE(polls, 1);
    qInfo("fetch of 100000 lines (%lld bytes) on loopback: %lld ms, %d poll tick", qint64(site.size()), ms, polls);
}

void TestFetch::missingRemoteFile()
{
    m_server = std::make_unique<FtpServer>();
    QVERIFY(m_server->start(kUser, kPassword));
    // A row already in the list, to show a failed fetch leaves the list untouched.
    w->Listbox1->addRow({"10.1.1.1", "", "", "", "", ""});
    chooseBookmark(w, "127.0.0.1", kUser, kPassword, "", QString::number(m_server->port()), "0");
    w->ToolItemAccess_Action();
    // Polls until a message appears, since the missing file is reported through a message, not
    // only the palette.
    QTRY_VERIFY_WITH_TIMEOUT((pump(w), !m_run->prompts->messages().isEmpty()), 10000);
    QCOMPARE(m_run->prompts->messages().size(), 1);
    QVERIFY2(m_run->prompts->messages().first().startsWith(
                 "Access found no htaccess file at 'Site' (127.0.0.1): .htaccess is not on the server."),
             qPrintable(m_run->prompts->messages().first()));
    QCOMPARE(w->DoneField1.text(), QString());
    QCOMPARE(column0(w->Listbox1), QStringList{"10.1.1.1"});
    QVERIFY(!w->Timer1->isActive());
    // No working copy is written when there was nothing to download.
    QVERIFY(!QFile::exists(w->workingCopyPath()));
    QVERIFY(!w->listFromCompletedFetch);
    QTRY_VERIFY_WITH_TIMEOUT(!Window4::existing(), 3000);
}

void TestFetch::emptyRemoteFileIsAnEmptyAccessFile()
{
    m_server = std::make_unique<FtpServer>();
    QVERIFY(m_server->start(kUser, kPassword));
    // A zero-byte remote file, which must count as a completed fetch, not a failure.
    QVERIFY(m_server->putFile(".htaccess", QByteArray()));
    w->Listbox1->addRow({"10.1.1.1", "", "", "", "", ""});
    chooseBookmark(w, "127.0.0.1", kUser, kPassword, "", QString::number(m_server->port()), "0");
    w->ToolItemAccess_Action();
    QTRY_VERIFY_WITH_TIMEOUT((pump(w), w->DoneField1.text() == "2"), 10000);
    QVERIFY(m_run->prompts->messages().isEmpty());
    QCOMPARE(w->Listbox1->listCount(), 0);
    // An empty access file still yields one row holding just a newline in Listbox3, while the
    // address list is empty.
    QCOMPARE(w->Listbox3.rowCount(), 1);
    QCOMPARE(w->Listbox3.cell(0, 0), QString("\n"));
    QVERIFY(w->listFromCompletedFetch);
}

void TestFetch::failedLogin_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::newRow("wrong password") << true;
    QTest::newRow("closed port") << false;
}

void TestFetch::failedLogin()
{
    QFETCH(bool, serverUp);
    m_server = std::make_unique<FtpServer>();
    QVERIFY(m_server->start(kUser, kPassword));
    // The port is read before stopping, so the closed-port case points at a port that had just
    // been in use and now has no listener.
    const int port = m_server->port();
    if (!serverUp)
        m_server->stop();
    w->Listbox1->addRow({"10.1.1.1", "", "", "", "", ""});
    // Preset to "2" to show that a failed login leaves the earlier completion mark alone.
    w->DoneField1.set("2");
    chooseBookmark(w, "127.0.0.1", kUser, serverUp ? "wrong" : kPassword, "", QString::number(port), "0");
    w->ToolItemAccess_Action();
    Window4 *palette = Window4::existing();
    QTRY_COMPARE_WITH_TIMEOUT((pump(w), palette->StaticText1->text()), QString("Failing to connect 127.0.0.1"),
                              10000);
    // The client's goodbye after a refused login does not hide the failure.
    if (serverUp)
        QTRY_VERIFY_WITH_TIMEOUT((pump(w), palette->OutputField1->toPlainText().contains("Logout.")), 5000);
    pump(w);
    QCOMPARE(palette->StaticText1->text(), QString("Failing to connect 127.0.0.1"));
    // The palette stops waiting for a reply once the failure is known.
    QVERIFY(!palette->awaitingReply());
    QVERIFY(!w->Timer1->isActive());
    QCOMPARE(w->DoneField1.text(), QString("2"));
    QCOMPARE(column0(w->Listbox1), QStringList{"10.1.1.1"});
    QVERIFY(m_run->prompts->messages().isEmpty());
    QVERIFY(!w->listFromCompletedFetch);
    // The fetch is over: Upload does not wait for it.
    QVERIFY(!w->fetchRunning());
}

void TestFetch::serverGoneMidwayNeverYieldsAList()
{
    m_server = std::make_unique<FtpServer>();
    QVERIFY(m_server->start(kUser, kPassword));
    QVERIFY(m_server->putFile(".htaccess", kHtaccess));
    w->Listbox1->addRow({"10.1.1.1", "", "", "", "", ""});
    chooseBookmark(w, "127.0.0.1", kUser, kPassword, "", QString::number(m_server->port()), "0");
    w->ToolItemAccess_Action();
    Window4 *palette = Window4::existing();
    // Both timers are stopped so the test drives every tick by hand and can stop the server at a
    // known point.
    palette->Timer1->stop();
    w->Timer1->stop();
    // Logged in, the type line on its way: the server goes.
    QTRY_VERIFY_WITH_TIMEOUT((palette->Timer1_Action(), palette->StaticText1->text().startsWith("Successfully")),
                             10000);
    m_server->stop();
    // The client says the connection is gone: a failure, not silence.
    QTRY_VERIFY_WITH_TIMEOUT((palette->Timer1_Action(), w->Timer1->isActive() ? w->Timer1_Action() : void(),
                              !w->fetchRunning()),
                             20000);
    QCOMPARE(palette->StaticText1->text(), QString("Failing to download htaccess from 127.0.0.1"));
    QVERIFY(palette->failed());
    QCOMPARE(w->DoneField1.text(), QString());
    QCOMPARE(column0(w->Listbox1), QStringList{"10.1.1.1"});
    QVERIFY(!w->Timer1->isActive());
    QVERIFY(!QFile::exists(w->workingCopyPath()));
    QVERIFY(!palette->shellRunning());
    QVERIFY(!w->listFromCompletedFetch);
}

void TestFetch::scriptLines()
{
    chooseBookmark(w, "ftp.example.com", "me", "pw", "public_html/", "21", "0");
    // An old working copy, which must survive the command: only a whole download replaces it.
    QVERIFY(test::writeFile(w->workingCopyPath(), "old"));
    // The script as it stands before the palette's first tick.
    w->_FTPConnect_Action();
    // Replaced only by a whole download.
    QCOMPARE(test::readFile(w->workingCopyPath()), QByteArray("old"));
    Window4 *palette = Window4::existing();
    QVERIFY(palette);
    palette->Timer1->stop();
    // Empty here because the login line is sent by GoButton1, not kept in this field.
    QCOMPARE(palette->InputField1->text(), QString());  // sent by GoButton1
    QCOMPARE(palette->InputField2->text(), QString("binary"));
    // The palette goes into the folder first: the get names the file alone,
    // and writes it into a file of its own in the data folder until it is
    // whole.
    const QFileInfo download(w->downloadPath());
    QCOMPARE(download.absolutePath(), QFileInfo(w->workingCopyPath()).absolutePath());
    QVERIFY(App::isDownloadFileName(download.fileName()));
    QVERIFY(download.isFile());
    QCOMPARE(palette->InputField3->text(), ftp::getLine(".htaccess", download.absoluteFilePath()));
    // The escaping shows in the line's start, with both the remote name and the local path passed
    // through it.
    QVERIFY(palette->InputField3->text().startsWith("get \\.htaccess \\/"));
    QCOMPARE(palette->InputField4->text(), QString("quit"));
    QCOMPARE(palette->TextField1->text(), QString("ftp.example.com"));
    QVERIFY(palette->shellRunning());
    QVERIFY(w->fetchRunning());
}

void TestFetch::noBookmarkChosen()
{
    chooseBookmark(w, "h", "u", "p", "", "21", "0");
    w->PopupMenu1->setCurrentIndex(0);
    QVERIFY(test::writeFile(w->workingCopyPath(), "kept"));
    w->ToolItemAccess_Action();
    QCOMPARE(m_run->prompts->messages(), QStringList{"Please choose a connection bookmark."});
    QVERIFY(!Window4::existing());
    QCOMPARE(test::readFile(w->workingCopyPath()), QByteArray("kept"));
}

void TestFetch::controlCharacterInBookmarkIsRefused()
{
    chooseBookmark(w, "h", "u", "p\nquit", "", "21", "0");
    QVERIFY(test::writeFile(w->workingCopyPath(), "kept"));
    w->ToolItemAccess_Action();
    QCOMPARE(m_run->prompts->messages(), QStringList{ftp::kControlCharacterMessage});
    QVERIFY(!Window4::existing());
    QCOMPARE(test::readFile(w->workingCopyPath()), QByteArray("kept"));
}

void TestFetch::modeWithoutInvocationLine()
{
    // Mode "2": the shell starts but no login file is written, and eight rounds of ticks leave the
    // status empty and the poll inactive.
    chooseBookmark(w, "h", "u", "p", "", "21", "2");
    w->ToolItemAccess_Action();
    Window4 *palette = Window4::existing();
    QVERIFY(palette);
    QVERIFY(palette->shellRunning());
    QVERIFY(palette->netrcPath().isEmpty());
    for (int i = 0; i < 8; ++i)
        pump(w);
    QVERIFY(!w->Timer1->isActive());
    QCOMPARE(palette->StaticText1->text(), QString());
}

void TestFetch::accessWhileRunningEndsTheOldShell()
{
    chooseBookmark(w, "h", "u", "p", "", "21", "2");
    w->ToolItemAccess_Action();
    Window4 *palette = Window4::existing();
    // The first shell's pid, to prove a second Access replaces the process while keeping the same
    // palette.
    const int oldPid = palette->mShell->pid();
    QVERIFY(oldPid > 0);
    w->ToolItemAccess_Action();
    QCOMPARE(Window4::existing(), palette);
    QVERIFY(palette->shellRunning());
    QVERIFY(palette->mShell->pid() != oldPid);
    // The old shell is gone (reaped: no such process).
    QCOMPARE(::kill(oldPid, 0), -1);
}

void TestFetch::closingThePaletteCancels()
{
    w->Listbox1->addRow({"10.1.1.1", "", "", "", "", ""});
    w->DoneField1.set("2");
    // Port "1" with a fake login: the test only needs the palette to be running, not to connect.
    chooseBookmark(w, "127.0.0.1", "u", "p", "", "1", "0");
    w->ToolItemAccess_Action();
    Window4 *palette = Window4::existing();
    const QString netrc = palette->netrcPath();
    QVERIFY(QFile::exists(netrc));
    // The transfer had begun when the user closed the palette.
    w->fetchGetSent();
    const QString download = w->downloadPath();
    QVERIFY(test::writeFile(download, "partial"));
    palette->close();
    QVERIFY(!w->fetchRunning());
    QVERIFY(!w->Timer1->isActive());
    QCOMPARE(w->DoneField1.text(), QString());
    QVERIFY(!QFile::exists(w->workingCopyPath()));
    QVERIFY(!QFile::exists(download));
    QVERIFY(!QFile::exists(netrc));
    QCOMPARE(column0(w->Listbox1), QStringList{"10.1.1.1"});
    // Upload stays disabled, since no completed list came from this fetch.
    QVERIFY(!w->UploadBevel1->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!Window4::existing(), 3000);
}

void TestFetch::pollNeedsTheClientsCount()
{
    chooseBookmark(w, "h", "u", "p", "", "21", "2");
    w->ToolItemAccess_Action();
    w->fetchGetSent();
    w->Timer1->stop();
    // A stalled partial file settles, but the client never said it was done.
    const QByteArray text = "deny from 10.0.0.1\ndeny from 10.0.0.2\n";
    // Two lines of 19 bytes each, 38 bytes in all; four ticks with no reported count must not
    // complete the fetch.
    QVERIFY(test::writeFile(w->downloadPath(), text));
    for (int i = 0; i < 4; ++i)
        w->Timer1_Action();
    QCOMPARE(w->DoneField1.text(), QString());
    // Reporting 38 bytes, the file's exact size, lets the very next tick decide.
    w->fetchTransferReported(text.size());
    w->Timer1_Action();  // one reading decides
    QCOMPARE(w->DoneField1.text(), QString("2"));
    QCOMPARE(column0(w->Listbox1), (QStringList{"10.0.0.1", "10.0.0.2"}));
    QVERIFY(w->listFromCompletedFetch);
    QCOMPARE(test::readFile(w->workingCopyPath()), text);
    // The download path is cleared once the file has become the working copy.
    QVERIFY(w->downloadPath().isEmpty());
}

void TestFetch::fileShorterThanTheCountFails()
{
    w->Listbox1->addRow({"10.1.1.1", "", "", "", "", ""});
    w->DoneField1.set("2");
    chooseBookmark(w, "h", "u", "p", "", "21", "2");
    w->ToolItemAccess_Action();
    Window4 *palette = Window4::existing();
    palette->TextField1->setText("h");
    w->fetchGetSent();
    w->Timer1->stop();
    // What a full disk leaves: the client counted more than it could write.
    const QString download = w->downloadPath();
    // 19 bytes for the first line plus 7 for "deny fr" make 26, the figure the reason quotes
    // against the reported 5000.
    QVERIFY(test::writeFile(download, "deny from 10.0.0.1\ndeny fr"));
    w->fetchTransferReported(5000);
    w->Timer1_Action();
    QCOMPARE(palette->StaticText1->text(), QString("Failing to download htaccess from h"));
    QCOMPARE(palette->ReasonText1->text(),
             QString("The ftp client reported 5000 bytes received, but the file holds 26."));
    // The short download is deleted and nothing becomes the working copy.
    QVERIFY(!QFile::exists(download));
    QVERIFY(palette->failed());
    QVERIFY(!w->fetchRunning());
    QVERIFY(!w->Timer1->isActive());
    QCOMPARE(w->DoneField1.text(), QString("2"));
    QCOMPARE(column0(w->Listbox1), QStringList{"10.1.1.1"});
    QVERIFY(!w->listFromCompletedFetch);
    QVERIFY(!QFile::exists(w->workingCopyPath()));
    QVERIFY(m_run->prompts->messages().isEmpty());
}

void TestFetch::completionWithoutWorkingCopy()
{
    w->Listbox1->addRow({"10.1.1.1", "", "", "", "", ""});
    // No working copy: completing then raises error 0002 instead of building a list.
    QFile::remove(w->workingCopyPath());
    w->PushButton1_Action();
    QCOMPARE(m_run->prompts->messages(), QStringList{"An error has occurred. Error - 0002"});
    // The completion mark and enabled list still come out, but the row is kept and the list is not
    // marked as from a fetch.
    QCOMPARE(w->DoneField1.text(), QString("2"));
    QVERIFY(w->Listbox1->isEnabled());
    QCOMPARE(column0(w->Listbox1), QStringList{"10.1.1.1"});
    QVERIFY(!w->listFromCompletedFetch);
}

QTEST_MAIN(TestFetch)
#include "test_fetch.moc"
