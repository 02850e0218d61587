// The bookmark chooser, the new and edit dialogs and deletion.
#include "core/app.h"
#include "core/startup.h"
#include "main_window/main_window.h"
#include "platform/clock.h"
#include "platform/menus.h"
#include "support/menu_rule.h"
#include "support/test_env.h"
#include "transfer/edit_bookmark_dialog.h"
#include "transfer/new_bookmark_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// One Booksmarks row as addBookmark writes it. The date and time default to one fixed stamp, so
// bookmarks built without them share it; deleteAnswers uses this to give two rows the same stamp.
struct Bookmark
{
    // Fields in table column order. Mode is stored as text. Tests use "0" or "1" for real
    // bookmarks, and empty or other values to see how the dialogs read them.
    QString name, server, user, password, path, port, mode, date = "1/2/24", time = "10:00:00 AM";
};

// Opens the new-bookmark dialog (2) or the edit dialog (3) on chooser row 1.
BookmarkForm *openForm(Window1 *w, int dialog)
{
    // The new dialog does not depend on the chooser's selection, so no row is chosen first.
    if (dialog == 2) {
        w->AddButton1_Action();
        return Window2::existing();
    }
    // Index 1 is the first bookmark, because index 0 is the "- Select a connection -" placeholder.
    // The caller must have reloaded the chooser with UpdateButton1_Action after adding rows, or
    // there is no row 1 to edit.
    w->PopupMenu1->setCurrentIndex(1);
    w->EditButton1_Action();
    return Window3::existing();
}

// Writes straight into the database without the dialogs' checks. Tests can therefore store values
// the dialogs would refuse, such as an empty port or blanks around a server. The chooser sees the
// row only after UpdateButton1_Action reloads it. A failing QVERIFY here returns from this helper
// only; the calling test goes on.
void addBookmark(const Bookmark &b)
{
    QVERIFY(app()->myDB2->insert("Booksmarks", {{"Name", b.name},
                                                {"Server", b.server},
                                                {"UserID", b.user},
                                                {"Password", b.password},
                                                {"Path", b.path},
                                                {"Port", b.port},
                                                {"Mode", b.mode},
                                                {"theDate", b.date},
                                                {"theTime", b.time}}));
}

// Every stored bookmark in table order: Name..theTime.
std::vector<QStringList> storedRows()
{
    // x1 and x2 lie between Mode and theDate, which makes eleven columns; the chooser's Listbox0
    // rows hold the same eleven and then a row id. ORDER BY ID keeps insertion order, so index 0
    // is the first row added.
    const auto rs = app()->myDB2->select(
        "SELECT Name,Server,UserID,Password,Path,Port,Mode,x1,x2,theDate,theTime FROM Booksmarks ORDER BY ID");
    // When select gives nothing, the result is an empty list, so a broken query shows up in
    // comparisons as zero rows.
    return rs ? rs->rows : std::vector<QStringList>{};
}

// The chooser's items in order, with the placeholder at index 0 and duplicate names kept.
QStringList chooserRows(Window1 *w)
{
    QStringList rows;
    for (int i = 0; i < w->PopupMenu1->count(); ++i)
        rows << w->PopupMenu1->itemText(i);
    return rows;
}

// Closed dialogs are deleted on the next turn of the event loop.
void flushClosedWindows()
{
    // A closed dialog is deleted through a posted DeferredDelete event. Sending those events now,
    // for every receiver (nullptr), lets Window2::existing() and Window3::existing() report a
    // closed dialog as gone without running the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Changes one column of the 'Default' row in DefaultBK, which a fresh new-bookmark dialog starts
// from. The column name is pasted into the SQL, so it must be a real column; the value is bound.
void setDefaultBookmark(const QString &column, const QString &value)
{
    QVERIFY(app()->myDB2->execute("UPDATE DefaultBK SET " + column + "=? WHERE Name='Default'", {value}));
}
}

// Each test starts the application with its own StartedApp, adds its own rows with addBookmark or
// the dialogs, and checks the table through storedRows.
class BookmarksTest : public QObject
{
    Q_OBJECT
private slots:
    // Tests that fix the clock would otherwise leave every later test stamped with that fixed
    // time.
    void cleanup() { Clock::clearFixed(); }

    // With no bookmark, the chooser holds only the placeholder. Edit and delete each give the same
    // message, edit opens no dialog and delete asks nothing.
    void reloadWithEmptyTable()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        QCOMPARE(chooserRows(w), QStringList{"- Select a connection -"});
        QCOMPARE(w->PopupMenu1->currentIndex(), 0);
        QCOMPARE(w->Listbox0.rowCount(), 0);

        // Both actions run back to back, so the message list holds one message for each, in call
        // order.
        w->EditButton1_Action();
        w->DeleteButton1_Action();
        QCOMPARE(run.prompts->messages(),
                 QStringList({"There is no connection bookmark.", "There is no connection bookmark."}));
        QVERIFY(!Window3::existing());
        QVERIFY(run.prompts->yesNoAnswers.empty());
    }

    // Three raw rows: two with the same name, one with a quote in its name, an empty port and
    // blanks around its server. All are stored as given because addBookmark skips the checks.
    void reloadKeepsDuplicatesAndEachStamp()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark({"Site", "a.example", "u1", "p1", "x/", "21", "0", "1/1/24", "9:00:00 AM"});
        addBookmark({"Site", "b.example", "u2", "p2", "", "2121", "1", "2/2/24", "11:30:15 PM"});
        addBookmark({"O'Brien", " c ", "", "", "", "", "", "3/3/24", "1:02:03 AM"});
        // Choosing a row before the reload shows that the reload does not keep the earlier choice:
        // the index goes back to 0.
        w->PopupMenu1->setCurrentIndex(2);  // selection before the reload
        w->UpdateButton1_Action();

        QCOMPARE(chooserRows(w), QStringList({"- Select a connection -", "Site", "Site", "O'Brien"}));
        QCOMPARE(w->PopupMenu1->currentIndex(), 0);
        QCOMPARE(w->Listbox0.rowCount(), 3);
        const auto stored = storedRows();
        for (int r = 0; r < 3; ++r) {
            // Cell 11 is the row id the window adds. The two rows named "Site" get different ids,
            // so duplicates can be told apart.
            QCOMPARE(w->Listbox0.row(r).size(), 12);  // eleven cells, then the row id
            // Row r must match stored row r column for column; for example, row 1 is
            // "Site","b.example","u2","p2","","2121","1","","","2/2/24","11:30:15 PM".
            QCOMPARE(w->Listbox0.row(r).mid(0, 11), stored[size_t(r)]);
            QVERIFY(!w->Listbox0.cell(r, 11).isEmpty());
        }
        QVERIFY(w->Listbox0.cell(0, 11) != w->Listbox0.cell(1, 11));

        // Chooser index 2 shows Listbox0 row 1, one less because of the placeholder, so the fields
        // show "2/2/24" and "11:30:15 PM".
        w->PopupMenu1->setCurrentIndex(2);
        QCOMPARE(w->DateField1.text(), QString("2/2/24"));
        QCOMPARE(w->TimeField1.text(), QString("11:30:15 PM"));
        w->PopupMenu1->setCurrentIndex(1);
        QCOMPARE(w->DateField1.text(), QString("1/1/24"));
        QCOMPARE(w->TimeField1.text(), QString("9:00:00 AM"));
        w->PopupMenu1->setCurrentIndex(0);  // row 0 leaves the stamp alone
        QCOMPARE(w->DateField1.text(), QString("1/1/24"));

        // With the placeholder chosen but rows present, edit and delete say "Please select..." and
        // not the empty-table message.
        w->EditButton1_Action();
        w->DeleteButton1_Action();
        QCOMPARE(run.prompts->messages(),
                 QStringList({"Please select a connection bookmark.", "Please select a connection bookmark."}));
    }

    // The answer given to the delete confirmation.
    void deleteAnswers_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }

    // Both rows get Bookmark's default stamp. A delete that matched rows by stamp would take both,
    // so only the row id can pick "O'Brien" alone.
    void deleteAnswers()
    {
        QFETCH(bool, answer);
        StartedApp run;
        Window1 *w = Window1::existing();
        // The same stamp on both: only the chosen one may go.
        addBookmark({"First", "one", "", "", "", "", "0"});
        addBookmark({"O'Brien", "two", "", "", "", "", "0"});
        w->UpdateButton1_Action();
        // Index 2 is "O'Brien". Its quote also checks that the name reaches the prompt unchanged.
        w->PopupMenu1->setCurrentIndex(2);
        const auto before = storedRows();

        // The prompt stub takes answers from this queue, one per yes/no question.
        run.prompts->yesNoAnswers = {answer};
        w->DeleteButton1_Action();
        QCOMPARE(run.prompts->asked.size(), size_t(1));
        QCOMPARE(run.prompts->asked[0].kind, QString("yesno"));
        // The question is the name in single quotes and then " ?", with no detail text.
        QCOMPARE(run.prompts->asked[0].text, QString("Delete 'O'Brien' ?"));
        QCOMPARE(run.prompts->asked[0].detail, QString());

        // With "No", rows, chooser and selection all stay as they were.
        if (!answer) {
            QCOMPARE(storedRows(), before);
            QCOMPARE(w->PopupMenu1->currentIndex(), 2);
            QCOMPARE(w->Listbox0.rowCount(), 2);
        } else {
            // With "Yes", only "First" is left, unchanged; the chooser is rebuilt and back on the
            // placeholder.
            const auto after = storedRows();
            QCOMPARE(after.size(), size_t(1));
            QCOMPARE(after[0], before[0]);
            QCOMPARE(chooserRows(w), QStringList({"- Select a connection -", "First"}));
            QCOMPARE(w->PopupMenu1->currentIndex(), 0);
        }
        // Neither answer leaves the database inside a transaction.
        QVERIFY(!app()->myDB2->inTransaction());
    }

    // The SQLite trigger makes every DELETE on Booksmarks abort with the text 'refused'. The
    // window must report "Database Error: " with that text, keep the row and the selection, and
    // leave no transaction open.
    void deleteRefusedByDatabase()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark({"Keep", "one", "", "", "", "", "0"});
        QVERIFY(app()->myDB2->execute(
            "CREATE TRIGGER refuse BEFORE DELETE ON Booksmarks BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        w->UpdateButton1_Action();
        w->PopupMenu1->setCurrentIndex(1);
        run.prompts->yesNoAnswers = {true};
        w->DeleteButton1_Action();

        const QStringList messages = run.prompts->messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].startsWith("Database Error: "));
        QVERIFY(messages[0].contains("refused"));
        QCOMPARE(storedRows().size(), size_t(1));
        QCOMPARE(w->PopupMenu1->currentIndex(), 1);
        QVERIFY(!app()->myDB2->inTransaction());
    }

    // The clock is fixed so that Clock::shortDate() and Clock::longTime() give the same stamp when
    // the test compares as when the dialog saved.
    void newBookmarkFromCreatedDefault()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
        w->AddButton1_Action();
        Window2 *d = Window2::existing();
        QVERIFY(d && d->isVisible());
        QCOMPARE(d->windowModality(), Qt::ApplicationModal);
        QCOMPARE(d->TextField4->echoMode(), QLineEdit::Password);
        QCOMPARE(d->OkayButton1->text(), QString("Save"));
        QCOMPARE(d->TextField1->text(), QString());
        QCOMPARE(d->TextField2->text(), QString());
        QCOMPARE(d->TextField3->text(), QString());
        QCOMPARE(d->TextField4->text(), QString());
        // Folder, port and mode come from the default bookmark as startup created it:
        // "public_html/", "21" and mode "0".
        QCOMPARE(d->TextField5->text(), QString("public_html/"));
        QCOMPARE(d->TextField6->text(), QString("21"));
        QVERIFY(d->RadioButton1[0]->isChecked());
        QCOMPARE(d->TextField7->text(), QString("0"));
        // The dialog is level with the main window's top and centred for a width of 360, within
        // one pixel. For example, the main window at x 100 with width 600 gives 100 + (600 - 360)
        // / 2 = 220.
        QCOMPARE(d->y(), w->y());
        QVERIFY(qAbs(d->x() - (w->x() + (w->width() - 360) / 2)) <= 1);

        d->TextField1->setText("Mine");
        // A bookmark is saved only with a server it can reach.
        d->TextField2->setText("ftp.mine.example");
        // and a user name and password the client need not ask for.
        d->TextField3->setText("me");
        d->TextField4->setText("pw");
        // Saving inserts one row. x1 and x2 stay empty, and the stamp comes from the fixed clock.
        d->OkayButton1_Action();
        const auto rows = storedRows();
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0], QStringList({"Mine", "ftp.mine.example", "me", "pw", "public_html/", "21", "0", "", "",
                                       Clock::shortDate(), Clock::longTime()}));
        QCOMPARE(chooserRows(w), QStringList({"- Select a connection -", "Mine"}));
        // After saving, the chooser is reloaded and goes back to the placeholder.
        QCOMPARE(w->PopupMenu1->currentIndex(), 0);
        // The closed dialog is gone only once deferred deletes are sent.
        flushClosedWindows();
        QVERIFY(!Window2::existing());
        QVERIFY(run.prompts->messages().isEmpty());
    }

    // How the Mode column of the default bookmark sets the radio buttons and the saved mode. ""
    // and "0" check the first button and "1" the second. "2" and " 1 " (not trimmed) check
    // neither, and the mode is then saved empty.
    void newBookmarkModeFromDefault_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("checked");  // -1: neither
        QTest::addColumn<QString>("saved");
        QTest::newRow("empty") << "" << 0 << "0";
        QTest::newRow("0") << "0" << 0 << "0";
        QTest::newRow("1") << "1" << 1 << "1";
        QTest::newRow("2") << "2" << -1 << "";
        QTest::newRow("1 with blanks") << " 1 " << -1 << "";
    }

    void newBookmarkModeFromDefault()
    {
        QFETCH(QString, mode);
        QFETCH(int, checked);
        QFETCH(QString, saved);
        StartedApp run;
        setDefaultBookmark("Mode", mode);
        Window1::existing()->AddButton1_Action();
        Window2 *d = Window2::existing();
        // Both buttons are checked against the expected one, so "neither" (-1) needs both
        // unchecked.
        QCOMPARE(d->RadioButton1[0]->isChecked(), checked == 0);
        QCOMPARE(d->RadioButton1[1]->isChecked(), checked == 1);
        d->TextField1->setText("n");
        d->TextField2->setText("h");
        d->TextField3->setText("u");
        d->TextField4->setText("p");
        d->OkayButton1_Action();
        // Column 6 is Mode.
        QCOMPARE(storedRows().at(0).at(6), saved);
    }

    // What each field stores; the path column is also the edit dialog's.
    void fieldsAsStored_data()
    {
        // typedPath goes into both dialogs. newPath is what the new dialog stores, and editedPath
        // is what edit stores over "old/". Blanks are trimmed and a slash added, so "  www/site  "
        // becomes "www/site/". An empty field keeps "old/" on edit, but blanks only clear it.
        QTest::addColumn<QString>("typedPath");
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<QString>("editedPath");  // the row held "old/"
        QTest::newRow("empty") << "" << "" << "old/";
        QTest::newRow("no slash") << "public_html" << "public_html/" << "public_html/";
        QTest::newRow("slash") << "public_html/" << "public_html/" << "public_html/";
        QTest::newRow("blanks around") << "  www/site  " << "www/site/" << "www/site/";
        QTest::newRow("blanks only") << "   " << "" << "";
        QTest::newRow("quote") << "it's'/" << "it's'/" << "it's'/";
    }

    // Name, server, user and port lose their end blanks; the password is stored exactly as typed.
    void fieldsAsStored()
    {
        QFETCH(QString, typedPath);
        QFETCH(QString, newPath);
        QFETCH(QString, editedPath);
        StartedApp run;
        Window1 *w = Window1::existing();
        w->AddButton1_Action();
        Window2 *d = Window2::existing();
        d->TextField1->setText("  Name ");
        d->TextField2->setText(" host.example\t");
        d->TextField3->setText(" user ");
        d->TextField4->setText("  pass word ");
        d->TextField5->setText(typedPath);
        d->TextField6->setText(" 2121 ");
        d->OkayButton1_Action();
        auto rows = storedRows();
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].mid(0, 7),
                 QStringList({"Name", "host.example", "user", "  pass word ", newPath, "2121", "0"}));
        // The blanks that went are said; a password keeps its own.
        const QString folderNote = typedPath != typedPath.trimmed() ? ", folder" : "";
        // For example, "  www/site  " differs from its trimmed form, so ", folder" is added.
        // "public_html" has no blanks, so the note leaves the folder out even though a slash was
        // added.
        QCOMPARE(run.prompts->messages(),
                 QStringList{"The bookmark was saved without the blanks at the ends of its name, server, user name"
                             + folderNote + " and port. (Blanks at the ends of a password are kept.)"});

        // A second bookmark with folder "old/" lets the edit dialog show whether it keeps or
        // replaces the folder.
        addBookmark({"Other", "h", "u", "p", "old/", "21", "0"});
        w->UpdateButton1_Action();
        // Index 2 is "Other", the second stored row.
        w->PopupMenu1->setCurrentIndex(2);
        w->EditButton1_Action();
        Window3 *e = Window3::existing();
        QCOMPARE(e->TextField5->text(), QString("old/"));
        e->TextField2->setText(" other.example ");
        e->TextField4->setText(" secret ");
        e->TextField5->setText(typedPath);
        // Only server, password and folder change; user "u" and port "21" are saved as loaded.
        e->OkayButton1_Action();
        rows = storedRows();
        QCOMPARE(rows[1].mid(0, 7), QStringList({"Other", "other.example", "u", " secret ", editedPath, "21", "0"}));
        // Editing "Other" must not touch the first row's folder.
        QCOMPARE(rows[0].at(4), newPath);  // the other bookmark untouched
    }

    void nameTest_data()
    {
        QTest::addColumn<int>("dialog");  // 2 new, 3 edit
        QTest::newRow("new") << 2;
        QTest::newRow("edit") << 3;
    }

    // An empty name is refused before any write, and the dialog stays open with what was typed. A
    // name of only blanks passes that test and is then trimmed to empty and stored.
    void nameTest()
    {
        QFETCH(int, dialog);
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark({"Old", "h", "u", "p", "", "21", "0"});
        w->UpdateButton1_Action();
        BookmarkForm *f = openForm(w, dialog);
        f->TextField1->setText(QString());
        f->TextField2->setText("typed");
        f->TextField3->setText("u");
        f->TextField4->setText("p");
        const auto before = storedRows();
        f->OkayButton1_Action();
        QCOMPARE(run.prompts->messages(), QStringList{"Please name a bookmark."});
        QCOMPARE(storedRows(), before);
        flushClosedWindows();
        // The deferred deletes are sent first, so a dialog that had closed would already be gone;
        // being visible shows it stayed open.
        QVERIFY(f->isVisible());
        QCOMPARE(f->TextField2->text(), QString("typed"));

        // Blanks pass the test and are stored as an empty name.
        f->TextField1->setText("   ");
        f->OkayButton1_Action();
        const auto after = storedRows();
        // The last row in ID order is the new row for the new dialog. For edit it is "Old", the
        // only row, rewritten.
        QCOMPARE(after.back().at(0), QString());
        QCOMPARE(after.back().at(1), QString("typed"));
        // The chooser lists the empty name as an item of its own.
        QVERIFY(chooserRows(w).contains(QString()));
    }

    // writes: the table changed; closes: the dialog was deleted. Return and Enter act as Save, so
    // without a name they neither write nor close. Escape closes without writing.
    void keys_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("writes");
        QTest::addColumn<bool>("closes");
        QTest::newRow("new Return") << 2 << int(Qt::Key_Return) << "K" << true << true;
        QTest::newRow("new Enter") << 2 << int(Qt::Key_Enter) << "K" << true << true;
        QTest::newRow("new Return no name") << 2 << int(Qt::Key_Return) << "" << false << false;
        QTest::newRow("new Escape") << 2 << int(Qt::Key_Escape) << "K" << false << true;
        QTest::newRow("edit Return") << 3 << int(Qt::Key_Return) << "K" << true << true;
        QTest::newRow("edit Return no name") << 3 << int(Qt::Key_Return) << "" << false << false;
        QTest::newRow("edit Escape") << 3 << int(Qt::Key_Escape) << "K" << false << true;
    }

    // Keys typed inside a text field still reach the dialog.
    void keys()
    {
        QFETCH(int, dialog);
        QFETCH(int, key);
        QFETCH(QString, name);
        QFETCH(bool, writes);
        QFETCH(bool, closes);
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark({"Old", "h", "u", "p", "", "21", "0"});
        w->UpdateButton1_Action();
        BookmarkForm *f = openForm(w, dialog);
        const auto before = storedRows();
        f->TextField1->setText(name);
        f->TextField2->setText("h");
        f->TextField3->setText("changed");
        f->TextField4->setText("p");
        // A QPointer is cleared when the dialog is deleted, so after the flush guard.isNull()
        // tells whether it closed; f itself may then dangle.
        QPointer<BookmarkForm> guard(f);
        // The key goes to the user-name field, not to the dialog, so the dialog must also handle
        // keys typed in its fields.
        QTest::keyClick(f->TextField3, Qt::Key(key));
        flushClosedWindows();

        // On edit, "changed" differs from the stored "u", so any write shows up as a changed
        // table.
        QCOMPARE(storedRows() != before, writes);
        QCOMPARE(guard.isNull(), closes);
        if (!closes)
            QCOMPARE(run.prompts->messages(), QStringList{"Please name a bookmark."});
        if (writes)
            QVERIFY(chooserRows(w).contains("K"));
    }

    // The server, port, user name and password become a URL and the
    // client's netrc: anything else is refused, the field named, the
    // dialog kept open with what was typed; corrected, it saves.
    void fieldsAreChecked_data()
    {
        QTest::addColumn<int>("dialog");  // 2 new, 3 edit
        QTest::addColumn<int>("field");  // 2 server, 3 user name, 4 password, 6 port
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("problem");

        const QString notHost = "' is not a host name (letters, digits, hyphens and dots), an IPv4 address or an "
                                "IPv6 address.";
        const QString tokenRule =
            " bytes long, and the ftp client takes at most 99 (a character beyond ASCII takes two bytes or more).";
        // Each case gives a wrong value, a right value for the same field and the message naming
        // the field. With é taking two bytes in UTF-8, 98 p's plus é make 100 bytes (refused) and
        // 97 p's plus é make 99 (accepted).
        const struct
        {
            const char *name;
            int field;
            QString wrong, right, problem;
        } cases[] = {
            {"port with a path", 6, "2121/.bashrc", "2121", "The port '2121/.bashrc' is not a number from 1 to 65535."},
            {"port 0", 6, "0", "1", "The port '0' is not a number from 1 to 65535."},
            {"port 65536", 6, "65536", "65535", "The port '65536' is not a number from 1 to 65535."},
            {"port with a sign", 6, "+21", "21", "The port '+21' is not a number from 1 to 65535."},
            {"no port", 6, "", "21", "The port '' is not a number from 1 to 65535."},
            {"server with a path", 2, "ftp.example.com/x", "ftp.example.com",
             "The server 'ftp.example.com/x" + notHost},
            {"server with a port", 2, "ftp.example.com:21", "ftp-1.example.com",
             "The server 'ftp.example.com:21" + notHost},
            {"server with a user", 2, "me@example.com", "example.com", "The server 'me@example.com" + notHost},
            {"server with a blank", 2, "a b", "a-b", "The server 'a b" + notHost},
            {"server starting with a hyphen", 2, "-oProxy", "o-proxy.example", "The server '-oProxy" + notHost},
            {"octet over 255", 2, "300.1.1.1", "192.0.2.1", "The server '300.1.1.1" + notHost},
            {"address in octal", 2, "010.1.1.1", "10.1.1.1", "The server '010.1.1.1" + notHost},
            {"address in hexadecimal", 2, "0x7f000001", "127.0.0.1", "The server '0x7f000001" + notHost},
            {"address of two parts, one hexadecimal", 2, "1.0x7f", "1.0.0.127", "The server '1.0x7f" + notHost},
            {"no user name", 3, "", "me",
             "No user name is given: the ftp client would ask for one at its own prompt, where Tarnwick types "
             "nothing."},
            {"no password", 4, "", "secret",
             "No password is given: the ftp client would ask for it at its own prompt, where Tarnwick types "
             "nothing."},
            {"bracket left open", 2, "[::1", "[::1]", "The server '[::1" + notHost},
            {"address with a zone", 2, "fe80::1%eth0", "fe80::1", "The server 'fe80::1%eth0" + notHost},
            {"no server", 2, "", "::ffff:127.0.0.1",
             "No server is given: it must be a host name (letters, digits, hyphens and dots), an IPv4 address or "
             "an IPv6 address."},
            {"password of 100 bytes", 4, QString(100, 'p'), QString(99, 'p'), "The password is 100" + tokenRule},
            {"password of 99 letters, one beyond ASCII", 4, QString(98, 'p') + QChar(0xe9),
             QString(97, 'p') + QChar(0xe9), "The password is 100" + tokenRule},
            {"user name of 100 bytes", 3, QString(100, 'u'), QString(99, 'u'), "The user name is 100" + tokenRule},
        };
        // Each case runs in both dialogs, with tags such as "new, port 0" and "edit, port 0".
        for (const int dialog : {2, 3})
            for (const auto &c : cases)
                QTest::addRow("%s, %s", dialog == 2 ? "new" : "edit", c.name)
                    << dialog << c.field << c.wrong << c.right << c.problem;
    }

    void fieldsAreChecked()
    {
        QFETCH(int, dialog);
        QFETCH(int, field);
        QFETCH(QString, wrong);
        QFETCH(QString, right);
        QFETCH(QString, problem);
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark({"Old", "old.example", "u", "p", "old/", "21", "0"});
        w->UpdateButton1_Action();
        // Every field gets a valid value first, so only the one field set to `wrong` below is
        // wrong.
        BookmarkForm *f = openForm(w, dialog);
        f->TextField1->setText("Site");
        f->TextField2->setText("ftp.example.com");
        f->TextField3->setText("me");
        f->TextField4->setText("secret");
        f->TextField6->setText("21");
        // Maps the field number to its line edit: 2 server, 3 user name, 4 password, any other
        // value the port.
        QLineEdit *typed = field == 2 ? f->TextField2 : field == 3 ? f->TextField3 : field == 4 ? f->TextField4
                                                                                                 : f->TextField6;
        typed->setText(wrong);
        const auto before = storedRows();
        f->OkayButton1_Action();
        flushClosedWindows();
        QCOMPARE(run.prompts->messages(),
                 QStringList{problem + "\n\nThe bookmark was not saved. Please correct it and save again."});
        QCOMPARE(storedRows(), before);
        // The same dialog is still open and visible, and the wrong text stays in its field to be
        // corrected.
        QVERIFY(f == Window2::existing() || f == Window3::existing());
        QVERIFY(f->isVisible());
        QCOMPARE(typed->text(), wrong);

        typed->setText(right);
        f->OkayButton1_Action();
        flushClosedWindows();
        QVERIFY(!Window2::existing() && !Window3::existing());
        const QStringList saved = storedRows().back();
        QCOMPARE(saved.at(0), QString("Site"));
        // Field number to column: 2→1 server, 3→2 user, 4→3 password, 6→5 port, with the folder at
        // 4 between them. For example, the corrected port "2121" lands at index 5.
        QCOMPARE(saved.at(field == 6 ? 5 : field - 1), right);
    }

    // Closing discards what was typed and writes no row.
    void closeWritesNothing()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        w->AddButton1_Action();
        Window2 *d = Window2::existing();
        d->TextField1->setText("Never");
        d->CloseButton1_Action();
        flushClosedWindows();
        QVERIFY(storedRows().empty());
        QVERIFY(!Window2::existing());
        // A fresh dialog starts again from the default bookmark.
        w->AddButton1_Action();
        // The name "Never" typed in the closed dialog is not carried into the new one.
        QCOMPARE(Window2::existing()->TextField1->text(), QString());
        QCOMPARE(Window2::existing()->TextField5->text(), QString("public_html/"));
    }

    // While a bookmark dialog is frontmost the window-specific items rest.
    void dialogMenuRule_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::newRow("new") << 2;
        QTest::newRow("edit") << 3;
    }

    void dialogMenuRule()
    {
        QFETCH(int, dialog);
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark({"B", "h", "", "", "", "", "0"});
        w->UpdateButton1_Action();
        w->PopupMenu1->setCurrentIndex(1);
        BookmarkForm *f = openForm(w, dialog);
        // An empty string counts as a pass; any other text fails and is shown by QCOMPARE.
        QCOMPARE(auxiliaryMenuRuleBroken(*f), QString());
    }

    // The edit dialog reads a stored mode unlike the new dialog: "2" checks the second button and
    // is saved back as "1", and an empty mode saves as "0".
    void editModes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("checked");
        QTest::addColumn<QString>("saved");
        QTest::newRow("empty") << "" << 0 << "0";
        QTest::newRow("0") << "0" << 0 << "0";
        QTest::newRow("1") << "1" << 1 << "1";
        QTest::newRow("2") << "2" << 1 << "1";
    }

    void editModes()
    {
        QFETCH(QString, mode);
        QFETCH(int, checked);
        QFETCH(QString, saved);
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark({"B", "h", "u", "p", "p/", "21", mode, "4/5/24", "8:00:00 AM"});
        w->UpdateButton1_Action();
        w->PopupMenu1->setCurrentIndex(1);
        w->EditButton1_Action();
        Window3 *e = Window3::existing();
        QVERIFY(e && e->isVisible());
        QCOMPARE(e->OkayButton1->text(), QString("Update"));
        // checked indexes the button that must be on; 1 - checked indexes the other.
        QCOMPARE(e->RadioButton1[size_t(checked)]->isChecked(), true);
        QCOMPARE(e->RadioButton1[size_t(1 - checked)]->isChecked(), false);
        QCOMPARE(e->TextField7->text(), saved);
        QCOMPARE(e->DateField1->text(), QString("4/5/24"));
        QCOMPARE(e->TimeField1->text(), QString("8:00:00 AM"));
        QCOMPARE(e->y(), w->y());
        // Saving unchanged keeps the stored stamp instead of taking the clock's, and writes the
        // mode as the buttons read it.
        e->OkayButton1_Action();
        QCOMPARE(storedRows().at(0),
                 QStringList({"B", "h", "u", "p", "p/", "21", saved, "", "", "4/5/24", "8:00:00 AM"}));
        QCOMPARE(w->PopupMenu1->currentIndex(), 0);
    }

    // Both dialogs open level with the main window's top, centred over it;
    // a half pixel goes the way it goes for every other centred window.
    void placement_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<int>("mainWidth");
        QTest::addColumn<int>("left");
        for (int dialog : {2, 3}) {
            const QByteArray tag = dialog == 2 ? "new, " : "edit, ";
            // Even width: 100 + (600 - 360) / 2 = 220, with no half pixel to round.
            QTest::newRow(tag + "even") << dialog << QPoint(100, 200) << 600 << 220;
            QTest::newRow(tag + "odd") << dialog << QPoint(0, 200) << 601 << 120;  // 120.5
            // -390.5 would be off the screen.
            QTest::newRow(tag + "odd, left of the screen: kept on it") << dialog << QPoint(-501, 200) << 581 << 0;
        }
    }

    void placement()
    {
        QFETCH(int, dialog);
        QFETCH(QPoint, mainAt);
        QFETCH(int, mainWidth);
        QFETCH(int, left);
        StartedApp run;
        Window1 *w = Window1::existing();
        w->resize(mainWidth, w->height());
        w->move(mainAt);
        // A move may take effect only after the window system answers, so position and size are
        // waited for, up to 2000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(w->pos(), mainAt, 2000);
        QCOMPARE(w->width(), mainWidth);
        QWidget *d = nullptr;
        if (dialog == 2) {
            w->AddButton1_Action();
            d = Window2::existing();
        } else {
            addBookmark({"B", "h", "u", "p", "p/", "21", "0"});
            w->UpdateButton1_Action();
            w->PopupMenu1->setCurrentIndex(1);
            w->EditButton1_Action();
            d = Window3::existing();
        }
        QVERIFY(d && d->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(d->pos(), QPoint(left, mainAt.y()), 2000);
    }

    // Two bookmarks made in the same second share their stamp; editing one
    // twice must reach the same row each time and leave the other alone.
    void editTwiceFindsSameRow()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        // With the clock fixed, both saves get the same stamp, so the edit cannot find its row by
        // stamp.
        Clock::setFixed(QDateTime(QDate(2024, 6, 1), QTime(12, 0, 0)));
        for (const char *name : {"Twin A", "Twin B"}) {
            w->AddButton1_Action();
            Window2::existing()->TextField1->setText(name);
            Window2::existing()->TextField2->setText("h");
            Window2::existing()->TextField3->setText("u");
            Window2::existing()->TextField4->setText("p");
            Window2::existing()->OkayButton1_Action();
            flushClosedWindows();
        }
        auto rows = storedRows();
        QCOMPARE(rows.size(), size_t(2));
        // mid(9) is the date and time; the twins hold the same values.
        QCOMPARE(rows[0].mid(9), rows[1].mid(9));

        for (const char *server : {"first.example", "second.example"}) {
            // Each save reloads the chooser, so "Twin B" is looked up by name on every pass.
            const int row = chooserRows(w).indexOf(QString("Twin B"));
            QVERIFY(row > 0);
            w->PopupMenu1->setCurrentIndex(row);
            w->EditButton1_Action();
            Window3 *e = Window3::existing();
            QCOMPARE(e->TextField1->text(), QString("Twin B"));
            e->TextField2->setText(server);
            e->OkayButton1_Action();
            flushClosedWindows();
            QVERIFY(!Window3::existing());
            rows = storedRows();
            QCOMPARE(rows[0].at(0), QString("Twin A"));
            QCOMPARE(rows[0].at(1), QString("h"));
            QCOMPARE(rows[1].at(0), QString("Twin B"));
            QCOMPARE(rows[1].at(1), QString(server));
        }

        // Deleting one twin keeps the other.
        w->PopupMenu1->setCurrentIndex(1);
        // Index 1 is "Twin A"; despite the shared stamp, only it may be deleted.
        run.prompts->yesNoAnswers = {true};
        w->DeleteButton1_Action();
        rows = storedRows();
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].at(0), QString("Twin B"));
    }

    // The row is deleted while the edit dialog is open. Saving then finds nothing to update: it
    // reports this, inserts nothing, and keeps the dialog open with the typed server.
    void editOfVanishedBookmark()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark({"Gone", "h", "u", "p", "", "21", "0"});
        w->UpdateButton1_Action();
        w->PopupMenu1->setCurrentIndex(1);
        w->EditButton1_Action();
        QVERIFY(app()->myDB2->execute("DELETE FROM Booksmarks"));
        Window3 *e = Window3::existing();
        e->TextField2->setText("new");
        e->OkayButton1_Action();
        QCOMPARE(run.prompts->messages(),
                 QStringList{"An error has occurred: The selected connection bookmark cannot be found."});
        flushClosedWindows();
        QVERIFY(Window3::existing());
        QCOMPARE(e->TextField2->text(), QString("new"));
        QVERIFY(storedRows().empty());
    }

    void failedWriteKeepsDialogOpen_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::newRow("insert") << 2;
        QTest::newRow("update") << 3;
    }

    // The trigger aborts an INSERT for the new dialog and an UPDATE for edit. Either way the
    // driver's text is shown after "Database Error: ", the table and transaction state are
    // unchanged, and the dialog keeps the typed name.
    void failedWriteKeepsDialogOpen()
    {
        QFETCH(int, dialog);
        StartedApp run;
        Window1 *w = Window1::existing();
        addBookmark({"Old", "h", "u", "p", "", "21", "0"});
        w->UpdateButton1_Action();
        QVERIFY(app()->myDB2->execute(QString("CREATE TRIGGER refuse BEFORE %1 ON Booksmarks BEGIN "
                                              "SELECT RAISE(ABORT, 'disk says no'); END")
                                          .arg(dialog == 2 ? "INSERT" : "UPDATE")));
        BookmarkForm *f = openForm(w, dialog);
        const auto before = storedRows();
        f->TextField1->setText("New name");
        f->TextField2->setText("h");
        f->TextField3->setText("u");
        f->TextField4->setText("p");
        f->OkayButton1_Action();

        const QStringList messages = run.prompts->messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].startsWith("Database Error: "));
        QVERIFY(messages[0].contains("disk says no"));
        QCOMPARE(storedRows(), before);
        QVERIFY(!app()->myDB2->inTransaction());
        flushClosedWindows();
        QVERIFY(f == Window2::existing() || f == Window3::existing());
        QCOMPARE(f->TextField1->text(), QString("New name"));
        // Only edit had a chosen bookmark, and a failed update leaves it chosen.
        if (dialog == 3)
            QCOMPARE(w->PopupMenu1->currentIndex(), 1);
    }

    // A bookmark made and edited in the dialogs is intact after a restart.
    void valuesSurviveRestart()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        w->AddButton1_Action();
        Window2 *d = Window2::existing();
        d->TextField1->setText("Shop 'n' Co");
        d->TextField2->setText("ftp.shop.example");
        d->TextField3->setText("ü-user");
        // Quotes, a semicolon and end blanks in the password must survive saving and a restart
        // exactly.
        d->TextField4->setText(" p'w\" ; rm ");
        // Saved as "html/", with the slash added.
        d->TextField5->setText("html");
        d->TextField6->setText("2100");
        // Clicking the second button writes "1" into TextField7, the mode that is saved.
        d->RadioButton1[1]->click();
        QCOMPARE(d->TextField7->text(), QString("1"));
        // Clicking the member that is on writes the mode again.
        d->TextField7->setText("x");
        d->RadioButton1[1]->click();
        QCOMPARE(d->TextField7->text(), QString("1"));
        d->OkayButton1_Action();
        const auto saved = storedRows();

        // Shutting down and starting again reopens the database and rebuilds the chooser from the
        // stored rows.
        shutDown();
        QVERIFY(startUp());
        w = Window1::existing();
        QCOMPARE(storedRows(), saved);
        QCOMPARE(chooserRows(w), QStringList({"- Select a connection -", "Shop 'n' Co"}));
        QCOMPARE(w->Listbox0.row(0).mid(0, 7), QStringList({"Shop 'n' Co", "ftp.shop.example", "ü-user",
                                                            " p'w\" ; rm ", "html/", "2100", "1"}));
    }
};

// QTEST_MAIN supplies main(), which creates the application object and runs each private slot as a
// test, with each _data slot supplying its rows. The moc include after it compiles the meta-object
// code that a Q_OBJECT class defined in a .cpp needs.
QTEST_MAIN(BookmarksTest)
#include "test_bookmarks.moc"
