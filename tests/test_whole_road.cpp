// The main road as a user walks it, against a real FTP server and the
// system's ftp client: bookmark, Access, add an address, Save, Upload, fetch
// again, restart; the FTP menu's delete; a wrong password.
#include "core/app.h"
#include "core/preferences_window.h"
#include "core/startup.h"
#include "main_window/add_ip_dialog.h"
#include "main_window/ip_detail_palette.h"
#include "main_window/main_window.h"
#include "platform/clock.h"
#include "platform/menus.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "transfer/delete_palette.h"
#include "transfer/fetch_palette.h"
#include "transfer/file_upload_palette.h"
#include "transfer/new_bookmark_dialog.h"
#include "transfer/upload_palettes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

using namespace tarnwick;

// Registers FtpServer::Kind with Qt's meta-type system so everyServer_data can use it as a data
// column.
Q_DECLARE_METATYPE(FtpServer::Kind)

namespace {

// The password holds a space, and each Access that succeeds here logs in with it, so it has to
// reach the server whole.
const QString kUser = QStringLiteral("webmaster");
const QString kPassword = QStringLiteral("s3cret pass");

// The site's file as the user keeps it: the builder's 403 block, an error
// page, sections of the user's own (one with its own rules), a comment, a
// rule with a trailing comment and two addresses on one line.
const QByteArray kSiteFile = "\n<Files 403.shtml>\norder allow,deny\nallow from all\n</Files>\n"
                             "ErrorDocument 403 /403.shtml\n"
                             "<Files \".ht*\">\nRequire all denied\n</Files>\n"
                             "<Files wp-config.php>\norder allow,deny\ndeny from all\n</Files>\n"
                             "# blocked by hand\n"
                             "deny from 192.0.2.7 # scraper\n"
                             "deny from 198.51.100.9 203.0.113.77\n";

// The ticks the palettes and the download poll would run, without waiting.
void pump()
{
    // Gives each visible palette one tick, and the main window's Timer1 one tick only while it
    // runs. QTRY_ conditions call this through the comma operator, so every retry moves the
    // transfers forward instead of waiting for real timers; hidden or absent palettes are skipped.
    if (Window4 *p = Window4::existing(); p && p->isVisible())
        p->Timer1_Action();
    if (Window7 *p = Window7::existing(); p && p->isVisible())
        p->Timer1_Action();
    if (Window8 *p = Window8::existing(); p && p->isVisible())
        p->Timer1_Action();
    if (Window9 *p = Window9::existing(); p && p->isVisible())
        p->Timer1_Action();
    if (Window1 *w = Window1::existing(); w && w->Timer1->isActive())
        w->Timer1_Action();
}

// Creates a bookmark the way the user does: the new-bookmark dialog and its
// Save button.
void newBookmark(Window1 *w, const QString &name, int port, const QString &password)
{
    // Fills in name, host, user, password, folder and port, clicks the first radio button and
    // Save, then waits up to 2 s for the dialog to close.
    w->AddButton1->click();
    Window2 *dialog = Window2::existing();
    QVERIFY(dialog);
    dialog->TextField1->setText(name);
    dialog->TextField2->setText("127.0.0.1");
    dialog->TextField3->setText(kUser);
    dialog->TextField4->setText(password);
    dialog->TextField5->setText("public_html");
    dialog->TextField6->setText(QString::number(port));
    dialog->RadioButton1[0]->click();
    dialog->OkayButton1->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Window2::existing(), 2000);
}

void choose(Window1 *w, const QString &name)
{
    // findText gives -1 for a missing name, and the check also rejects index 0, so the name must
    // sit at index 1 or later. QVERIFY here returns from this helper only: the test is marked
    // failed but the caller carries on.
    const int index = w->PopupMenu1->findText(name);
    QVERIFY(index >= 1);
    w->PopupMenu1->setCurrentIndex(index);
}

// Access from the toolbar; waits until the list is the downloaded one.
void access(Window1 *w)
{
    // Access opens the fetch palette Window4. pump drives it until the main window marks its list
    // as coming from a completed fetch; then DoneField1 must read "2" and the palette must close
    // on its own.
    w->Toolbar1_Action("ToolItemAccess");
    QVERIFY(Window4::existing());
    QTRY_VERIFY_WITH_TIMEOUT((pump(), w->listFromCompletedFetch), 15000);
    QCOMPARE(w->DoneField1.text(), QString("2"));
    QTRY_VERIFY_WITH_TIMEOUT(!Window4::existing(), 3000);
}

// Only the first three cells are compared; the defaulted == lets QCOMPARE compare lists of rows.
struct Row
{
    QString address, date, notes;
    bool operator==(const Row &) const = default;
};

QList<Row> listed(Window1 *w)
{
    QList<Row> out;
    for (int r = 0; r < w->Listbox1->listCount(); ++r)
        out.append({w->Listbox1->cell(r, 0), w->Listbox1->cell(r, 1), w->Listbox1->cell(r, 2)});
    return out;
}

// qstrdup allocates with new[], which QTest frees with delete[] after printing; rows are joined
// one per line as address | date | notes.
char *toString(const QList<Row> &rows)
{
    QStringList parts;
    for (const Row &r : rows)
        parts << r.address + " | " + r.date + " | " + r.notes;
    return qstrdup(parts.join("\n").toUtf8().constData());
}

}

namespace QTest {
// With this specialization, a failing QCOMPARE of row lists prints both lists instead of nothing
// useful.
template <>
char *toString(const QList<Row> &rows)
{
    return ::toString(rows);
}
}

class TestWholeRoad : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test: prints transcripts if the test failed, then clears the fixed clock so
    // later tests see real time.
    void cleanup();

    void fetchEditSaveUploadAndBack();
    void plainHeaderMacLineEndsThenDelete();
    void wrongPassword();
    void noFileThenMakeOne();
    void everyServer_data();
    void everyServer();

private:
    void failedTranscript();
};

void TestWholeRoad::cleanup()
{
    failedTranscript();
    Clock::clearFixed();
}

void TestWholeRoad::failedTranscript()
{
    // Transcripts are printed only for a failed test; each of the four palettes that still exists
    // logs its object name and its output field.
    if (!QTest::currentTestFailed())
        return;
    for (FtpPalette *p : std::initializer_list<FtpPalette *>{Window4::existing(), Window7::existing(),
                                                             Window8::existing(), Window9::existing()})
        if (p)
            qInfo().noquote() << p->objectName() << "transcript:\n" << p->OutputField1->toPlainText();
}

void TestWholeRoad::fetchEditSaveUploadAndBack()
{
    // Each test runs its own FTP server, with the site's file in public_html, the folder every
    // bookmark here names.
    FtpServer server;
    QVERIFY(server.start(kUser, kPassword));
    QVERIFY(server.makeFolder("public_html"));
    QVERIFY(server.putFile("public_html/.htaccess", kSiteFile));

    // Fixing the clock fixes the date the add-IP dialog stamps on its row, so the expected rows
    // below can name it.
    Clock::setFixed(QDateTime(QDate(2025, 2, 3), QTime(10, 30, 0)));
    test::StartedApp run;
    QVERIFY(run.started);
    Window1 *w = Window1::existing();
    QVERIFY(w);

    // Preferences as the user sets them: Linux, day first with "-", no
    // backup offer; "Close" keeps them.
    w->Toolbar1_Action("ToolItemPreferences");
    WindowP *p = WindowP::existing();
    QVERIFY(p && p->isVisible());
    p->RadioButton3[0]->click();
    p->RadioButton1[4]->click();
    p->FormatField2->setText("-");
    // Clicked only when checked, so the option ends up off whatever its default.
    if (p->CheckBox2->isChecked())
        p->CheckBox2->click();
    p->CloseButton1->click();
    QVERIFY(!p->isVisible());

    // A profile saved earlier for one of the site's addresses.
    QVERIFY(app()->myDB2->insert("IPs", {{"IPNum", "192.0.2.7"}, {"Year", "2024"}, {"Month", "11"}, {"Day", "5"},
                                         {"Notes", "scraper bot"}}));

    newBookmark(w, "My site", server.port(), kPassword);
    choose(w, "My site");
    access(w);
    // The comment after the first address is dropped and the two addresses on one line become two
    // rows. Only the address with a stored profile gets a date, day first with "-", and notes; the
    // others are left empty.
    const QList<Row> fetched{{"192.0.2.7", "05-11-2024", "scraper bot"},
                             {"198.51.100.9", "", ""},
                             {"203.0.113.77", "", ""}};
    QCOMPARE(listed(w), fetched);
    QVERIFY(run.prompts->messages().isEmpty());

    // An address with notes through the add-IP dialog.
    menus::choose("List1Add");
    Window5 *add = Window5::existing();
    QVERIFY(add);
    add->TextField1->setText("10");
    add->TextField2->setText("20");
    add->TextField3->setText("30");
    add->TextField4->setText("40");
    add->TextArea1->setPlainText("tried wp-login");
    // The dialog's own tick enables OK once the four octets are valid; it is called here instead
    // of waiting for it.
    add->Timer1_Action();
    QVERIFY(add->OkayButton1->isEnabled());
    add->OkayButton1->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Window5::existing(), 2000);
    QList<Row> edited = fetched;
    // The new row takes its date from the fixed clock, in the same day-first format.
    edited.append({"10.20.30.40", "03-02-2025", "tried wp-login"});
    QCOMPARE(listed(w), edited);

    // Timer2's tick updates which of Save and Upload can be pressed; it is run by hand here.
    w->Timer2_Action();
    QVERIFY(w->SaveBevel1->isEnabled());
    w->SaveBevel1->click();
    const auto saved = app()->myDB2->select("SELECT IPNum, Notes, Year, Month, Day FROM IPs ORDER BY IPNum");
    QVERIFY(saved);
    // Four rows: every listed address is stored, including those with no notes.
    QCOMPARE(saved->rowCount(), 4);

    // The upload palette closes itself when done, turning the QPointer null; pump drives it there.
    w->UploadBevel1->click();
    QPointer<Window7> upload = Window7::existing();
    QVERIFY(upload);
    QTRY_VERIFY_WITH_TIMEOUT((pump(), upload.isNull()), 15000);
    QVERIFY(run.prompts->messages().isEmpty());

    // Under the Linux setting, the builder's block and the user's sections come back unchanged and
    // the comment after an address is gone. Each address gets its own deny line, the added one
    // last, and every line ends with "\n".
    const QByteArray expected = "\n<Files 403.shtml>\norder allow,deny\nallow from all\n</Files>\n"
                                "ErrorDocument 403 /403.shtml\n"
                                "<Files \".ht*\">\nRequire all denied\n</Files>\n"
                                "<Files wp-config.php>\norder allow,deny\ndeny from all\n</Files>\n"
                                "# blocked by hand\n"
                                "deny from 192.0.2.7\n"
                                "deny from 198.51.100.9\n"
                                "deny from 203.0.113.77\n"
                                "deny from 10.20.30.40\n";
    const QString remote = server.root() + "/public_html/.htaccess";
    QCOMPARE(test::readFile(remote), expected);

    // Back from the server: the same rows, notes and dates.
    w->Listbox1->deleteAllRows();
    // With the list emptied first, the rows compared next can only come from the server's file and
    // the stored profiles.
    access(w);
    QCOMPARE(listed(w), edited);

    // Uploading what came back changes nothing on the server.
    w->UploadBevel1->click();
    upload = Window7::existing();
    QVERIFY(upload);
    QTRY_VERIFY_WITH_TIMEOUT((pump(), upload.isNull()), 15000);
    // Uploading the list again writes the same bytes, so a fetch and upload round trip is stable.
    QCOMPARE(test::readFile(remote), expected);

    // A fresh start in the same home: the stored profiles still annotate.
    shutDown();
    // shutDown and startUp keep the same home folder, so the bookmark and the stored profiles
    // survive while the list starts empty.
    QVERIFY(startUp());
    w = Window1::existing();
    QVERIFY(w);
    QCOMPARE(w->Listbox1->listCount(), 0);
    choose(w, "My site");
    access(w);
    QCOMPARE(listed(w), edited);
    QVERIFY(run.prompts->messages().isEmpty());
}

void TestWholeRoad::plainHeaderMacLineEndsThenDelete()
{
    FtpServer server;
    QVERIFY(server.start(kUser, kPassword));
    QVERIFY(server.makeFolder("public_html"));
    QVERIFY(server.putFile("public_html/.htaccess", kSiteFile));
    QVERIFY(server.putFile("public_html/index.html", "hello"));

    test::StartedApp run;
    QVERIFY(run.started);
    Window1 *w = Window1::existing();

    // No 403 page block, the "Mac" server setting.
    w->Toolbar1_Action("ToolItemPreferences");
    WindowP *p = WindowP::existing();
    // The 403 option starts on and is clicked off; RadioButton3[1] picks the Mac setting.
    QVERIFY(p->CheckBox3->isChecked());
    p->CheckBox3->click();
    p->RadioButton3[1]->click();
    if (p->CheckBox2->isChecked())
        p->CheckBox2->click();
    p->CloseButton1->click();

    newBookmark(w, "My site", server.port(), kPassword);
    choose(w, "My site");
    access(w);

    // A note given through the IP detail palette.
    w->Listbox1->setListIndex(2);
    // Selecting row index 2 opened the detail palette Window6 for that row; its OK writes the note
    // into that row's third cell.
    Window6 *detail = Window6::existing();
    QVERIFY(detail);
    QCOMPARE(detail->StaticText1->text(), QString("IP address: 203.0.113.77"));
    detail->TextArea1->setPlainText("comment spam");
    detail->OkayButton1_Action();
    QCOMPARE(w->Listbox1->cell(2, 2), QString("comment spam"));
    w->SaveBevel1->click();

    w->UploadBevel1->click();
    QPointer<Window7> upload = Window7::existing();
    QVERIFY(upload);
    QTRY_VERIFY_WITH_TIMEOUT((pump(), upload.isNull()), 15000);
    // With the 403 option off, the upload drops the "<Files 403.shtml>" line and its "</Files>".
    // The two lines between them, the ErrorDocument line and the user's own sections stay.
    const QString remote = server.root() + "/public_html/.htaccess";
    // "Mac" writes LF: Apache on a Mac ends lines there too.
    QCOMPARE(test::readFile(remote), QByteArray("\norder allow,deny\nallow from all\n"
                                                "ErrorDocument 403 /403.shtml\n"
                                                "<Files \".ht*\">\nRequire all denied\n</Files>\n"
                                                "<Files wp-config.php>\norder allow,deny\ndeny from all\n</Files>\n"
                                                "# blocked by hand\n"
                                                "deny from 192.0.2.7\n"
                                                "deny from 198.51.100.9\n"
                                                "deny from 203.0.113.77\n"));

    // The file comes back as the same list, the note included.
    w->Listbox1->deleteAllRows();
    // The note comes back through the stored profile, saved before the upload, since the list was
    // emptied first.
    access(w);
    QCOMPARE(w->Listbox1->listCount(), 3);
    QCOMPARE(w->Listbox1->cell(2, 0), QString("203.0.113.77"));
    QCOMPARE(w->Listbox1->cell(2, 2), QString("comment spam"));

    // One yes answer is queued for the confirmation FTPDelete asks, and it must be the only
    // prompt, with this exact text.
    run.prompts->yesNoAnswers = {true};
    menus::choose("FTPDelete");
    QCOMPARE(run.prompts->kinds(), QStringList{"yesno"});
    QCOMPARE(run.prompts->asked[0].text, QString("Are you sure you want to delete an htaccess file at 'My site'?"));
    QPointer<Window8> palette = Window8::existing();
    QVERIFY(palette);
    QTRY_VERIFY_WITH_TIMEOUT((pump(), palette.isNull()), 15000);
    // Only the access file is removed; another file in the same folder stays.
    QVERIFY(!QFile::exists(remote));
    QVERIFY(QFile::exists(server.root() + "/public_html/index.html"));

    // Access now finds nothing, and says so.
    w->Toolbar1_Action("ToolItemAccess");
    // The message is polled for because Access reports the missing file only after the fetch
    // palette has run.
    QTRY_VERIFY_WITH_TIMEOUT((pump(), !run.prompts->messages().isEmpty()), 15000);
    QCOMPARE(run.prompts->messages().size(), 1);
    QVERIFY2(run.prompts->messages().first().startsWith(
                 "Access found no htaccess file at 'My site' (127.0.0.1): public_html/.htaccess is not on the server."),
             qPrintable(run.prompts->messages().first()));
    // A failed Access leaves listFromCompletedFetch false, the state Upload checks in the tests
    // below.
    QVERIFY(!w->listFromCompletedFetch);
}

void TestWholeRoad::wrongPassword()
{
    FtpServer server;
    QVERIFY(server.start(kUser, kPassword));
    QVERIFY(server.makeFolder("public_html"));
    QVERIFY(server.putFile("public_html/.htaccess", kSiteFile));

    test::StartedApp run;
    QVERIFY(run.started);
    Window1 *w = Window1::existing();
    // "Typo" points at the same server with a wrong password.
    newBookmark(w, "Typo", server.port(), "wrong");
    choose(w, "Typo");

    w->Toolbar1_Action("ToolItemAccess");
    QPointer<Window4> fetch = Window4::existing();
    QVERIFY(fetch);
    // The palette may be deleted while waiting, so a null QPointer reads as empty text instead of
    // being dereferenced.
    QTRY_COMPARE_WITH_TIMEOUT((pump(), fetch ? fetch->StaticText1->text() : QString()),
                              QString("Failing to connect 127.0.0.1"), 15000);
    // "Logout." in the transcript marks the end of the client's session. One more tick then shows
    // the failure holds: the palette stays with its status, the list is empty, there is no done
    // signal, Timer1 is stopped and nothing is prompted.
    QTRY_VERIFY_WITH_TIMEOUT((pump(), fetch->OutputField1->toPlainText().contains("Logout.")), 8000);
    pump();
    QVERIFY(fetch);
    QCOMPARE(fetch->StaticText1->text(), QString("Failing to connect 127.0.0.1"));
    QCOMPARE(w->Listbox1->listCount(), 0);
    QCOMPARE(w->DoneField1.text(), QString());
    QVERIFY(!w->listFromCompletedFetch);
    QVERIFY(!w->Timer1->isActive());
    QVERIFY(run.prompts->messages().isEmpty());

    // Nor will Upload send anything from here.
    w->UploadBevel1_Action();
    // Upload with no completed fetch is refused with this prompt and opens no palette.
    QCOMPARE(run.prompts->messages(), QStringList{"Please access a remote server at first."});
    QVERIFY(!Window7::existing());

    // A list fetched with the right password, uploaded with the wrong one:
    // a failure, no done signal, the server's file untouched.
    newBookmark(w, "My site", server.port(), kPassword);
    choose(w, "My site");
    access(w);
    // The list now comes from a successful Access, but the chosen bookmark is the wrong-password
    // one.
    choose(w, "Typo");
    run.prompts->yesNoAnswers = {true};
    w->UploadBevel1->click();
    QPointer<Window7> upload = Window7::existing();
    QVERIFY(upload);
    QTRY_COMPARE_WITH_TIMEOUT((pump(), upload ? upload->StaticText1->text() : QString()),
                              QString("Failing to connect 127.0.0.1"), 15000);
    // Eight extra ticks give the failed upload room to show any late done signal; DoneField2 must
    // still be empty and the server's file unchanged.
    for (int i = 0; i < 8; ++i)
        pump();
    QVERIFY(upload);
    QVERIFY(upload->failed());
    QCOMPARE(w->DoneField2.text(), QString());
    QCOMPARE(test::readFile(server.root() + "/public_html/.htaccess"), kSiteFile);
}

// A site with no access file, while the list still shows another site's
// rows: Upload after the Access that found none says how to make one, and
// that way works as the message tells it.
void TestWholeRoad::noFileThenMakeOne()
{
    // "My site" will run on server, which has no access file; "Other site" runs on other, which
    // has a file with one rule.
    FtpServer server, other;
    QVERIFY(server.start(kUser, kPassword));
    QVERIFY(server.makeFolder("public_html"));
    QVERIFY(other.start(kUser, kPassword));
    QVERIFY(other.makeFolder("public_html"));
    QVERIFY(other.putFile("public_html/.htaccess", "deny from 198.51.100.9\n"));
    const QString remote = server.root() + "/public_html/.htaccess";

    test::StartedApp run;
    QVERIFY(run.started);
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText("0");  // no backup offer
    newBookmark(w, "Other site", other.port(), kPassword);
    newBookmark(w, "My site", server.port(), kPassword);
    choose(w, "Other site");
    // Access to the other site fills the list with its one row before "My site" is chosen.
    access(w);
    choose(w, "My site");

    // Access names the missing file and the way to make one.
    w->Toolbar1_Action("ToolItemAccess");
    QTRY_VERIFY_WITH_TIMEOUT((pump(), !run.prompts->messages().isEmpty()), 15000);
    QCOMPARE(run.prompts->messages(),
             QStringList{"Access found no htaccess file at 'My site' (127.0.0.1): public_html/.htaccess is not on "
                         "the server.\n\n"
                         "To make one: choose Create Blank htaccess in the Create menu and save the file, then "
                         "Upload Backup htaccess in the FTP menu and choose that file. Then Access again, add the "
                         "addresses to the list and Upload."});
    run.prompts->clear();
    // The other site's rows stay, and Upload can be pressed.
    QCOMPARE(w->Listbox1->listCount(), 1);
    // Timer2's tick enables Upload even though the last Access failed; the press is then refused
    // with the longer message and no palette.
    w->Timer2_Action();
    QVERIFY(w->UploadBevel1->isEnabled());

    w->UploadBevel1->click();
    QCOMPARE(run.prompts->messages(),
             QStringList{"The last Access found no htaccess file at 'My site' (127.0.0.1): public_html/.htaccess "
                         "is not on the server. Upload writes the list only over a file that Access has read.\n\n"
                         "To make one: choose Create Blank htaccess in the Create menu and save the file, then "
                         "Upload Backup htaccess in the FTP menu and choose that file. Then Access again, add the "
                         "addresses to the list and Upload."});
    QVERIFY(!Window7::existing());
    run.prompts->clear();
    // The other site's file is still there: to send it a list, Access it.
    choose(w, "Other site");
    // Choosing the other site again does not bring back its earlier read: after the failed Access
    // in between, Upload stays refused.
    w->UploadBevel1->click();
    QCOMPARE(run.prompts->messages(), QStringList{"Please access a remote server at first."});
    QVERIFY(!Window7::existing());
    choose(w, "My site");
    run.prompts->clear();

    // The way the message names.
    const QString blank = run.home.path() + "/htaccess.txt";
    // The same path answers the save dialog of CreateBlank and then the open dialog of FTPUpload,
    // which sends that file as the site's access file.
    run.prompts->fileAnswers = {blank};
    menus::choose("CreateBlank");
    QVERIFY(QFile::exists(blank));
    run.prompts->fileAnswers = {blank};
    menus::choose("FTPUpload");
    QPointer<Window9> file = Window9::existing();
    QVERIFY(file);
    QTRY_VERIFY_WITH_TIMEOUT((pump(), file.isNull()), 15000);
    QCOMPARE(test::readFile(remote), test::readFile(blank));

    access(w);
    // Access reads the blank file and lists no rows; the added row is then written after the
    // file's contents.
    QCOMPARE(w->Listbox1->listCount(), 0);
    w->Listbox1->addRow({"192.0.2.50", "", "", "", "", ""});
    w->Timer2_Action();
    w->UploadBevel1->click();
    QPointer<Window7> upload = Window7::existing();
    QVERIFY(upload);
    QTRY_VERIFY_WITH_TIMEOUT((pump(), upload.isNull()), 15000);
    QVERIFY(test::readFile(remote).endsWith("\ndeny from 192.0.2.50\n"));
    QVERIFY(run.prompts->messages().isEmpty());
    // The other server's file is never touched.
    QCOMPARE(test::readFile(other.root() + "/public_html/.htaccess"), QByteArray("deny from 198.51.100.9\n"));
}

void TestWholeRoad::everyServer_data()
{
    // One data row per server kind, each named by kindName.
    QTest::addColumn<FtpServer::Kind>("kind");
    for (FtpServer::Kind kind :
         {FtpServer::Kind::PureFtpd, FtpServer::Kind::PureFtpdChrooted, FtpServer::Kind::Pyftpdlib})
        QTest::newRow(qPrintable(FtpServer::kindName(kind))) << kind;
}

// The road against each server, whatever its reply texts: Access, add an
// address, Save, Upload, Upload Backup htaccess, Upload File, Delete, and
// Access again.
void TestWholeRoad::everyServer()
{
    QFETCH(FtpServer::Kind, kind);
    FtpServer server;
    // The kind is passed to start in a list; each kind runs the whole road once.
    QVERIFY(server.start(kUser, kPassword, {kind}));
    QVERIFY(server.makeFolder("public_html"));
    QVERIFY(server.putFile("public_html/.htaccess", kSiteFile));
    const QString site = server.root() + "/public_html";

    test::StartedApp run;
    QVERIFY(run.started);
    Window1 *w = Window1::existing();
    WindowP::instance()->EditFieldB->setText("0");  // no backup offer
    newBookmark(w, "My site", server.port(), kPassword);
    choose(w, "My site");
    access(w);
    QCOMPARE(w->Listbox1->listCount(), 3);

    w->Listbox1->addRow({"10.20.30.40", "", "", "", "", ""});
    w->Timer2_Action();
    w->SaveBevel1->click();
    w->UploadBevel1->click();
    QPointer<Window7> upload = Window7::existing();
    QVERIFY(upload);
    QTRY_VERIFY_WITH_TIMEOUT((pump(), upload.isNull()), 15000);
    QVERIFY(test::readFile(site + "/.htaccess").endsWith("deny from 203.0.113.77\ndeny from 10.20.30.40\n"));
    // The uploaded file equals the main window's working copy byte for byte.
    QCOMPARE(test::readFile(site + "/.htaccess"), test::readFile(w->workingCopyPath()));

    // A backup copy and another file, through the file-upload palette.
    const QString backup = run.home.path() + "/htaccess.txt";
    QVERIFY(test::writeFile(backup, "deny from 192.0.2.99\n"));
    run.prompts->fileAnswers = {backup};
    // FTPUpload sends the chosen file as the site's access file, replacing the list just uploaded;
    // FTPUpload2 below sends a file under its own name.
    menus::choose("FTPUpload");
    QPointer<Window9> file = Window9::existing();
    QVERIFY(file);
    QTRY_VERIFY_WITH_TIMEOUT((pump(), file.isNull()), 15000);
    QCOMPARE(test::readFile(site + "/.htaccess"), QByteArray("deny from 192.0.2.99\n"));
    const QString page = run.home.path() + "/index.html";
    QVERIFY(test::writeFile(page, "<p>hello</p>\n"));
    run.prompts->fileAnswers = {page};
    menus::choose("FTPUpload2");
    file = Window9::existing();
    QVERIFY(file);
    QTRY_VERIFY_WITH_TIMEOUT((pump(), file.isNull()), 15000);
    QCOMPARE(test::readFile(site + "/index.html"), QByteArray("<p>hello</p>\n"));

    run.prompts->yesNoAnswers = {true};
    menus::choose("FTPDelete");
    QPointer<Window8> remove = Window8::existing();
    QVERIFY(remove);
    QTRY_VERIFY_WITH_TIMEOUT((pump(), remove.isNull()), 15000);
    QVERIFY(!QFile::exists(site + "/.htaccess"));
    // No temporary file was left behind.
    QCOMPARE(QDir(site).entryList(QDir::Files | QDir::Hidden), QStringList{"index.html"});
    QVERIFY(run.prompts->messages().isEmpty());

    w->Toolbar1_Action("ToolItemAccess");
    // Access after the delete finds the file missing and reports it in exactly one message.
    QTRY_VERIFY_WITH_TIMEOUT((pump(), !run.prompts->messages().isEmpty()), 15000);
    QCOMPARE(run.prompts->messages().size(), 1);
    QVERIFY2(run.prompts->messages().first().startsWith(
                 "Access found no htaccess file at 'My site' (127.0.0.1): public_html/.htaccess is not on the server."),
             qPrintable(run.prompts->messages().first()));
}

QTEST_MAIN(TestWholeRoad)
#include "test_whole_road.moc"
