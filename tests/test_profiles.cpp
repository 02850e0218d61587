// The IPs table and the list commands: merge, save, delete, remove, clear,
// the search bar and the palette's Show/Hide check box.
#include "core/app.h"
#include "core/startup.h"
#include "main_window/add_ip_dialog.h"
#include "main_window/ip_detail_palette.h"
#include "main_window/main_window.h"
#include "platform/clock.h"
#include "support/profile_fixture.h"
#include "support/test_env.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

// Exercises the list commands of the main window (Window1) through its action methods. Each slot
// builds its own StartedApp and reaches windows through existing(). Stored profiles are written as
// "address|year|month|day|notes". List rows are given as "address|date|notes|year|month|day", and
// listRows(n) returns each row from cell n on, joined by "|". run.prompts records every question
// and message, so an empty asked list means nothing was shown.
class ProfilesTest : public QObject
{
    Q_OBJECT
private slots:
    void merge_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("listed");
        // Each expected string covers cells 1 to 5: the shown date, notes, year, month and day.
        QTest::addColumn<QStringList>("expected");  // cells 1 to 5 after the merge (dates in the default format)

        // Two stored rows share an address, and the merge takes the later one. Here "second" with
        // 2021/03/04 replaces the earlier "first".
        QTest::newRow("last stored match wins")
            << QStringList{"10.0.0.1|2020|1|2|first", "10.0.0.1|2021|3|4|second"} << QStringList{"10.0.0.1"}
            << QStringList{"2021/03/04|second|2021|3|4"};
        // Spaces, tabs, "\n" and "\r\n" are trimmed from both the stored fields and the listed
        // address before comparing. " 2020 " still yields 2020 and the date cell 2020/01/02.
        QTest::newRow("blanks and line ends around addresses and values")
            << QStringList{" 10.0.0.1 \n| 2020 |1 | 2|  note \r\n"} << QStringList{"\t10.0.0.1  "}
            << QStringList{"2020/01/02|note|2020|1|2"};
        // Empty stored date parts overwrite a listed date rather than leaving it. The shown
        // 2019/05/06 and its parts all become empty, and the notes become "kept".
        QTest::newRow("stored undated profile clears a shown date")
            << QStringList{"10.0.0.1||||kept"} << QStringList{"10.0.0.1|2019/05/06|old|2019|5|6"}
            << QStringList{"|kept|||"};
        // The unmatched row keeps its notes and date parts, but its date cell is rebuilt from
        // them. The "x" in cell 1 becomes "2022/05/06" from 2022, 5 and 6.
        QTest::newRow("unmatched rows keep every cell")
            << QStringList{"10.0.0.1|2020|1|2|a"} << QStringList{"10.0.0.2|x|mine|2022|5|6", "10.0.0.1"}
            << QStringList{"2022/05/06|mine|2022|5|6", "2020/01/02|a|2020|1|2"};
        // Addresses compare without regard to case, so the listed "FE80::AB" picks up the stored
        // "fe80::ab".
        QTest::newRow("letter case is ignored")
            << QStringList{"fe80::ab|2020|1|2|v6"} << QStringList{"FE80::AB"} << QStringList{"2020/01/02|v6|2020|1|2"};
        QTest::newRow("no partial match") << QStringList{"10.0.0.1|2020|1|2|a"} << QStringList{"10.0.0.10"}
                                          << QStringList{"||||"};
    }

    void merge()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, expected);
        StartedApp run;
        QVERIFY(storeProfiles(stored));
        addListRows(listed);
        // UpdateButton4_Action is the merge: it reads the stored profiles into the listed rows.
        Window1::existing()->UpdateButton4_Action();
        QCOMPARE(listRows(1), expected);
        // A successful merge shows no message.
        QVERIFY(run.prompts->asked.empty());
    }

    // The merge also refills Listbox6 from the stored profiles, even with Listbox1 empty.
    void mergeRebuildsSnapshotWithEmptyList()
    {
        StartedApp run;
        QVERIFY(storeProfiles({"10.0.0.1|2020|1|2|a", "10.0.0.2||||b"}));
        Window1 *w = Window1::existing();
        w->Listbox6.addRow(QString("stale"));
        w->UpdateButton4_Action();
        // The "stale" row is gone, leaving one row per stored profile. Each has nine cells, with
        // the address in cell 0 and the notes in cell 4.
        QCOMPARE(w->Listbox6.rowCount(), 2);
        QCOMPARE(w->Listbox6.row(0).size(), 9);
        QCOMPARE(w->Listbox6.cell(1, 0), QString("10.0.0.2"));
        QCOMPARE(w->Listbox6.cell(1, 4), QString("b"));
    }

    void saveRefusedWhileProfilesUnread()
    {
        StartedApp run;
        QVERIFY(storeProfiles({"10.0.0.1|2020|1|2|stored"}));
        Database *db = app()->myDB2;
        Window1 *w = Window1::existing();
        addListRows({"10.0.0.1"});
        // Renaming the table makes the merge's read fail.
        QVERIFY(db->execute("ALTER TABLE IPs RENAME TO IPsAway"));
        w->UpdateButton4_Action();
        QCOMPARE(run.prompts->messages().size(), 1);
        QVERIFY(run.prompts->messages()[0].startsWith("Database Error: "));
        // After the failed read, the listed row keeps its blank cells.
        QCOMPARE(listRows(1), QStringList{"||||"});  // untouched
        // The table is back before Save runs. The refusal below therefore comes from the earlier
        // failed read, not from a missing table.
        QVERIFY(db->execute("ALTER TABLE IPsAway RENAME TO IPs"));

        run.prompts->clear();
        w->SaveBevel1_Action();
        QCOMPARE(run.prompts->messages().size(), 1);
        QVERIFY(run.prompts->messages()[0].contains("could not be read"));
        // Saving now would write the row's blank notes over "stored", so the save is refused
        // instead.
        QCOMPARE(storedProfiles(), QStringList{"10.0.0.1|2020|1|2|stored"});  // not overwritten with empty notes

        run.prompts->clear();
        w->UpdateButton4_Action();  // a merge that succeeds lifts the refusal
        // Cell 2 of a list row holds its notes.
        w->Listbox1->setCell(0, 2, "edited");
        w->SaveBevel1_Action();
        QVERIFY(run.prompts->asked.empty());
        QCOMPARE(storedProfiles(), QStringList{"10.0.0.1|2020|1|2|edited"});
    }

    void save()
    {
        StartedApp run;
        // A fixed clock lets the insert stamps be compared with Clock::shortDate() and
        // Clock::longTime().
        Clock::setFixed(QDateTime(QDate(2024, 3, 7), QTime(10, 11, 12)));
        QVERIFY(storeProfiles({"10.0.0.1|2010|1|1|old first", "10.0.0.1|2011|2|2|old second"}));
        addListRows({" 10.0.0.1 ||  updated  |2024| 3 |7", "10.0.0.2||twice a|2024|1|1", "10.0.0.3||| | |",
                     "10.0.0.2||twice b|2024|2|2"});
        Window1 *w = Window1::existing();
        w->SaveBevel1_Action();
        QVERIFY(run.prompts->asked.empty());
        QVERIFY(!app()->myDB2->inTransaction());
        QCOMPARE(storedProfiles(), (QStringList{"10.0.0.1|2024|3|7|updated", "10.0.0.1|2011|2|2|old second",
                                                "10.0.0.2|2024|2|2|twice b", "10.0.0.3||||"}));
        // Row 0 is the updated profile and rows 2 and 3 are the inserted ones, in ID order.
        const auto stamps = app()->myDB2->select("SELECT theDate, theTime FROM IPs ORDER BY ID");
        QCOMPARE(stamps->value(0, 0), QString());  // an update keeps the stamp it had
        QCOMPARE(stamps->value(2, 0), Clock::shortDate());
        QCOMPARE(stamps->value(2, 1), Clock::longTime());
        QCOMPARE(stamps->value(3, 1), Clock::longTime());

        // An empty list saves nothing and says nothing.
        w->Listbox1->deleteAllRows();
        // Save with no listed rows leaves the four stored profiles and shows no message.
        w->SaveBevel1_Action();
        QVERIFY(run.prompts->asked.empty());
        QCOMPARE(storedProfiles().size(), 4);
    }

    // Notes written in the palette for one of two rows of an address are
    // the address's notes: Save keeps them and a fresh merge brings them back
    // to both rows.
    void notesOfAnAddressListedTwice()
    {
        // A fixed clock gives the palette's date 2024/3/7.
        StartedApp run;
        Clock::setFixed(QDateTime(QDate(2024, 3, 7), QTime(10, 11, 12)));
        addListRows({"10.0.0.1", "10.0.0.2", " 10.0.0.1"});
        Window1 *w = Window1::existing();
        w->Listbox1->setEnabled(true);
        // Selecting a row with the list enabled ties the palette to that row.
        w->Listbox1->setListIndex(0);
        Window6 *palette = Window6::existing();
        QVERIFY(palette);
        palette->TextArea1->setPlainText("crawler, blocked on purpose");
        // One timer tick sees the new text, and only then is Okay enabled.
        palette->Timer1_Action();
        QVERIFY(palette->OkayButton1->isEnabled());
        palette->OkayButton1->click();
        QCOMPARE(listRows(2), (QStringList{"crawler, blocked on purpose|2024|3|7", "|||",
                                           "crawler, blocked on purpose|2024|3|7"}));
        QCOMPARE(w->Listbox1->cell(2, 1), w->Listbox1->cell(0, 1));
        QVERIFY(!w->Listbox1->cell(2, 1).isEmpty());

        w->SaveBevel1_Action();
        QVERIFY(run.prompts->asked.empty());
        QCOMPARE(storedProfiles(), (QStringList{"10.0.0.1|2024|3|7|crawler, blocked on purpose", "10.0.0.2||||"}));

        w->Listbox1->deleteAllRows();
        addListRows({"10.0.0.1", "10.0.0.1"});
        // A fresh merge brings the saved notes and date back to both rows of the address.
        w->UpdateButton4_Action();
        QCOMPARE(listRows(2), (QStringList{"crawler, blocked on purpose|2024|3|7",
                                           "crawler, blocked on purpose|2024|3|7"}));
    }

    void savedProfileSurvivesRestart()
    {
        StartedApp run;
        addListRows({"192.0.2.7||kept across runs|2023|12|31"});
        Window1::existing()->SaveBevel1_Action();
        // The profile is read back after shutDown and startUp, not only from the running session.
        shutDown();
        QVERIFY(startUp());
        addListRows({"192.0.2.7"});
        Window1::existing()->UpdateButton4_Action();
        QCOMPARE(listRows(2), QStringList{"kept across runs|2023|12|31"});
    }

    void saveFailureRollsBackEverything()
    {
        StartedApp run;
        QVERIFY(storeProfiles({"10.0.0.1|2020|1|2|stored"}));
        Database *db = app()->myDB2;
        addListRows({"10.0.0.1||changed|2024|1|1", "10.0.0.2||new|2024|1|1"});
        // Inserts fail after the update has been made.
        QVERIFY(db->execute("CREATE TRIGGER refuse BEFORE INSERT ON IPs BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        Window1::existing()->SaveBevel1_Action();
        QCOMPARE(run.prompts->messages().size(), 1);
        QVERIFY(run.prompts->messages()[0].startsWith("Database Error: "));
        QVERIFY(run.prompts->messages()[0].contains("refused"));
        // The transaction ended, and storedProfiles shows the earlier update was undone with it.
        QVERIFY(!db->inTransaction());
        QCOMPARE(storedProfiles(), QStringList{"10.0.0.1|2020|1|2|stored"});
    }

    // Each address holds quotes or SQL fragments. It must be stored and compared as plain text.
    void quotesStayValues_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("or-true") << "1'OR'1'='1";
        QTest::newRow("like wildcard") << "x' OR IPNum LIKE '%";
        QTest::newRow("comment") << "10.0.0.1'--";
        QTest::newRow("statement") << "1'; DELETE FROM IPs; --";
    }

    void quotesStayValues()
    {
        QFETCH(QString, address);
        StartedApp run;
        QVERIFY(storeProfiles({"10.0.0.1|2020|1|2|a", "10.0.0.2|2020|1|3|b"}));
        addListRows({address + "||evil|2024|1|1"});
        Window1 *w = Window1::existing();
        w->UpdateButton4_Action();
        // The address matched no stored profile, so the row keeps its own notes and date.
        QCOMPARE(listRows(2), QStringList{"evil|2024|1|1"});  // matched nothing
        w->SaveBevel1_Action();
        // The address is stored as it stands, as a new third row, and the first two rows are
        // unchanged.
        QCOMPARE(storedProfiles(),
                 (QStringList{"10.0.0.1|2020|1|2|a", "10.0.0.2|2020|1|3|b", address + "|2024|1|1|evil"}));

        w->Listbox1->setListIndex(0);
        // The Yes answer is queued before the delete asks its question.
        run.prompts->yesNoAnswers = {true};
        w->_List1Delete_Action();
        // Only the row with that exact address is deleted.
        QCOMPARE(storedProfiles(), (QStringList{"10.0.0.1|2020|1|2|a", "10.0.0.2|2020|1|3|b"}));
    }

    void deleteProfile_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }

    void deleteProfile()
    {
        QFETCH(bool, answer);
        StartedApp run;
        QVERIFY(storeProfiles({"10.0.0.1|2020|1|2|a", "10.0.0.2|2020|1|3|b"}));
        addListRows({"10.0.0.1", " 10.0.0.2 "});
        Window1 *w = Window1::existing();
        w->UpdateButton4_Action();
        // This edit is never saved. It must still stand after the delete, so the delete does not
        // re-merge the list.
        w->Listbox1->setCell(0, 2, "unsaved");  // must survive the delete

        // With no row selected, nothing is asked and nothing is removed.
        w->_List1Delete_Action();  // nothing selected
        QCOMPARE(w->Listbox1->listCount(), 2);
        QVERIFY(run.prompts->asked.empty());

        w->Listbox1->setListIndex(1);
        run.prompts->yesNoAnswers = {answer};
        QCOMPARE(w->_List1Delete_Action(), false);
        QCOMPARE(run.prompts->asked.size(), size_t(1));
        QCOMPARE(run.prompts->asked[0].kind, QString("yesno"));
        QCOMPARE(run.prompts->asked[0].text, QString("Delete '10.0.0.2' from the database as well?"));
        QCOMPARE(run.prompts->asked[0].detail, QString());
        // The selected row leaves the list on both No and Yes. The answer only decides the
        // database.
        QCOMPARE(listRows(0), QStringList{"10.0.0.1|2020/01/02|unsaved|2020|1|2"});  // the row left either way
        QCOMPARE(storedProfiles(), answer ? QStringList{"10.0.0.1|2020|1|2|a"}
                                          : (QStringList{"10.0.0.1|2020|1|2|a", "10.0.0.2|2020|1|3|b"}));
        QVERIFY(!app()->myDB2->inTransaction());
    }

    void removeAndClear()
    {
        StartedApp run;
        QVERIFY(storeProfiles({"10.0.0.1|2020|1|2|a"}));
        addListRows({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
        Window1 *w = Window1::existing();
        // None of the three commands acts while no row is selected.
        w->_List1Remove_Action();
        w->RemoveBevel1_Action();
        w->_List1Clear_Action();
        QCOMPARE(w->Listbox1->listCount(), 3);  // nothing selected: nothing happens

        w->Listbox1->setListIndex(1);
        QCOMPARE(w->_List1Remove_Action(), false);
        // Removing index 1 drops the middle row. listRows(0) shows the address followed by five
        // empty cells.
        QCOMPARE(listRows(0), (QStringList{"10.0.0.1|||||", "10.0.0.3|||||"}));
        w->Listbox1->setListIndex(1);
        // RemoveBevel1_Action removes the selected row as _List1Remove_Action does.
        w->RemoveBevel1_Action();
        QCOMPARE(listRows(0), QStringList{"10.0.0.1|||||"});

        w->Listbox1->addRow({"10.0.0.4"});
        w->Listbox1->setListIndex(0);
        // Clear empties the whole list, not only the selected row. The stored profile stays and
        // nothing is asked.
        QCOMPARE(w->_List1Clear_Action(), false);
        QCOMPARE(w->Listbox1->listCount(), 0);
        QCOMPARE(storedProfiles(), QStringList{"10.0.0.1|2020|1|2|a"});
        QVERIFY(run.prompts->asked.empty());
    }

    void addGivesOnlyTheNewRowItsStoredProfile()
    {
        StartedApp run;
        QVERIFY(storeProfiles({"10.0.0.1|2020|1|2|stored a", "10.0.0.9|2019|8|9|stored nine"}));
        addListRows({"10.0.0.1||unsaved a|2024|1|1"});
        Window1 *w = Window1::existing();
        w->_List1Add_Action();
        Window5 *d = Window5::existing();
        QVERIFY(d && d->isVisible());
        // The add dialog is modal, so the main window waits for it.
        QVERIFY(d->isModal());
        // The four fields give the address 10.0.0.9.
        d->TextField1->setText("10");
        d->TextField2->setText("0");
        d->TextField3->setText("0");
        d->TextField4->setText("9");
        d->TextArea1->setPlainText("typed");
        d->OkayButton1_Action();
        QVERIFY(!d->isVisible());
        QCOMPARE(listRows(2), (QStringList{"unsaved a|2024|1|1", "stored nine|2019|8|9"}));
        // The added row becomes the selected row.
        QCOMPARE(w->Listbox1->listIndex(), 1);
        QCOMPARE(w->UpdateField1.text(), QString("1"));

        // Closed without adding: the list stays as it was.
        w->_List1Add_Action();
        // CloseButton1_Action closes the dialog without adding a row.
        Window5::existing()->CloseButton1_Action();
        QCOMPARE(w->Listbox1->listCount(), 2);
        QVERIFY(run.prompts->asked.empty());
    }

    void search_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("selected");
        QTest::newRow("full address") << QStringList{"10", "0", "0", "1"} << 1;
        // Rows 0 and 2 both match, and the search selects row 2, the last one.
        QTest::newRow("last of equal rows") << QStringList{"192", "168", "0", "1"} << 2;
        // Blanks before the first part and after the last part do not stop a match.
        QTest::newRow("outer blanks ignored") << QStringList{" 192", "168", "0", "1 "} << 2;
        // A blank between parts stops the match, so nothing is selected.
        QTest::newRow("inner blank prevents") << QStringList{"192 ", "168", "0", "1"} << -1;
        // An empty part stops the search, even though three parts match.
        QTest::newRow("three parts") << QStringList{"192", "168", "0", ""} << -1;
        QTest::newRow("not listed") << QStringList{"10", "0", "0", "2"} << -1;
    }

    void search()
    {
        QFETCH(QStringList, fields);
        QFETCH(int, selected);
        StartedApp run;
        addListRows({"192.168.0.1", "10.0.0.1", "192.168.0.1", "10.0.0.3"});
        Window1 *w = Window1::existing();
        // A tick with all fields empty selects nothing.
        w->Timer3_Action();
        QCOMPARE(w->Listbox1->listIndex(), -1);
        const QList<QLineEdit *> edits{w->SearchField1, w->SearchField2, w->SearchField3, w->SearchField4};
        for (int i = 0; i < 4; ++i)
            edits[i]->setText(fields[i]);
        // One tick of the search timer applies the new text.
        w->Timer3_Action();
        QCOMPARE(w->Listbox1->listIndex(), selected);

        // A row the user picks afterwards stays picked while the text stands.
        w->Listbox1->setListIndex(3);
        // Two ticks show the search does not pick again while the text is unchanged, so the user's
        // choice of row 3 holds.
        w->Timer3_Action();
        w->Timer3_Action();
        QCOMPARE(w->Listbox1->listIndex(), 3);
    }

    void searchAfterTextChanges()
    {
        StartedApp run;
        addListRows({"10.0.0.1", "10.0.0.2"});
        Window1 *w = Window1::existing();
        w->SearchField1->setText("10");
        w->SearchField2->setText("0");
        w->SearchField3->setText("0");
        w->SearchField4->setText("2");
        w->Timer3_Action();
        QCOMPARE(w->Listbox1->listIndex(), 1);
        // A change to one field makes the next tick search again, moving the selection from row 1
        // to row 0.
        w->SearchField4->setText("1");
        w->Timer3_Action();
        QCOMPARE(w->Listbox1->listIndex(), 0);
        // Through the timer itself.
        w->SearchField4->setText("2");
        // The search timer fires unaided within two seconds and selects row 1.
        QTRY_COMPARE_WITH_TIMEOUT(w->Listbox1->listIndex(), 1, 2000);
    }

    void showHidePalette()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        // No palette exists until the check box is first checked.
        QVERIFY(!Window6::existing());
        w->CheckBox1->setChecked(true);
        QCOMPARE(w->CheckBox1->text(), QString("Hide"));
        QVERIFY(Window6::existing() && Window6::existing()->isVisible());
        Window6::existing()->TextArea1->setPlainText("kept while hidden");
        // Unchecking only hides the palette. Its text is still there when it is shown again.
        w->CheckBox1->setChecked(false);
        QCOMPARE(w->CheckBox1->text(), QString("Show"));
        QVERIFY(!Window6::existing()->isVisible());
        w->CheckBox1->setChecked(true);
        QCOMPARE(Window6::existing()->TextArea1->toPlainText(), QString("kept while hidden"));

        // Closed by its close box: unchecking makes a fresh, hidden one.
        Window6::existing()->close();
        // QTRY waits until the closed palette is gone before the box is unchecked.
        QTRY_VERIFY(!Window6::existing());
        w->CheckBox1->setChecked(false);
        Window6 *fresh = Window6::existing();
        QVERIFY(fresh && !fresh->isVisible());
        QCOMPARE(fresh->TextArea1->toPlainText(), QString());
        w->CheckBox1->setChecked(true);
        QVERIFY(fresh->isVisible());
        // A fresh palette with empty text keeps Okay disabled.
        QVERIFY(!fresh->OkayButton1->isEnabled());
    }
};

// QTEST_MAIN supplies main, which runs every private slot in turn.
QTEST_MAIN(ProfilesTest)
#include "test_profiles.moc"
