// The add-IP dialog: its Add rules (held to what a real Apache reads), keys,
// placement and live checks.
#include "core/app.h"
#include "core/pictures.h"
#include "main_window/add_ip_dialog.h"
#include "main_window/main_window.h"
#include "platform/clock.h"
#include "platform/menus.h"
#include "support/apache_server.h"
#include "support/menu_rule.h"
#include "support/profile_fixture.h"
#include "support/test_env.h"
#include "transfer/access_file_builder.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kInvalid = "The IP address you have entered is invalid.";
const QString kStoredTip = "This IP address is already registered in the database.  You can still add it to the "
                           "list.  If you click on the Save button, the record will be updated.";

// Opens the add dialog through the main window's add action and returns the dialog instance that
// action leaves behind. A main window must already exist, and the StartedApp in each test provides
// one.
Window5 *openDialog()
{
    Window1::existing()->_List1Add_Action();
    return Window5::existing();
}

void type(Window5 *d, const QStringList &fields)
{
    // The fields are filled in on-screen order. fields.value(i) yields an empty string for a
    // missing entry, so a shorter list clears the remaining octet fields instead of leaving their
    // earlier text.
    const QList<QLineEdit *> edits{d->TextField1, d->TextField2, d->TextField3, d->TextField4};
    for (int i = 0; i < 4; ++i)
        edits[i]->setText(fields.value(i));
}
}

// Tests drive the dialog by calling its slot methods (both timers and Add) directly and by key
// clicks. One Apache server, started once, is shared by every test, and it judges the same text
// the dialog is given.
class AddIpTest : public QObject
{
    Q_OBJECT

    ApacheServer m_apache;

    // Apache's answer to `client` under the file the builder writes for one
    // listed address.
    int apacheStatus(const QString &address, const QString &client)
    {
        // The address goes in as the only denied host, and the builder's other arguments stay
        // fixed. A failed write returns 0, which matches none of 200, 403 or 500, so the caller's
        // comparison fails instead of passing by accident.
        if (!m_apache.setAccessFile(access_file::build("0", {}, {address}, "0")))
            return 0;
        return m_apache.status(client, "/index.html");
    }

private slots:
    // Each apacheStatus call replaces the access file of this one server, so no test depends on
    // the file an earlier test left behind.
    void initTestCase() { QVERIFY2(m_apache.start(), "apache2 did not start"); }
    void cleanupTestCase() { m_apache.stop(); }

    // A row gives the texts typed, the row Add must create, whether the live mark shows, Apache's
    // reading of the same text, and a client the added row must refuse (empty when there is none
    // to check).
    void addRules_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("added");  // empty: refused as invalid
        QTest::addColumn<bool>("mark");
        // How the real Apache takes "deny from" with the typed text: "reads"
        // or "refuses" (the whole file, 500 for everyone).
        QTest::addColumn<QString>("apache");
        QTest::addColumn<QString>("client");  // one the added row refuses

        QTest::newRow("plain") << QStringList{"192", "168", "0", "1"} << "192.168.0.1" << true << "reads"
                               << "192.168.0.1";
        QTest::newRow("4 chars in field 1") << QStringList{"1234", "1", "1", "1"} << "" << false << "refuses" << "";
        QTest::newRow("4 chars in field 2") << QStringList{"1", "1234", "1", "1"} << "" << false << "refuses" << "";
        QTest::newRow("4 chars in field 3") << QStringList{"1", "1", "1234", "1"} << "" << false << "refuses" << "";
        // Apache reads it as 1.2.3.4, but no octet is typed with four digits.
        QTest::newRow("4 digits in field 4") << QStringList{"1", "2", "3", "0004"} << "" << false << "reads" << "";
        QTest::newRow("5 digits in field 4") << QStringList{"1", "2", "3", "12345"} << "" << false << "refuses" << "";
        QTest::newRow("6 chars in field 4") << QStringList{"1", "2", "3", "123456"} << "" << false << "refuses" << "";
        QTest::newRow("empty field 1") << QStringList{"", "2", "3", "4"} << "" << false << "refuses" << "";
        QTest::newRow("empty field 4") << QStringList{"1", "2", "3", ""} << "" << false << "reads" << "";
        QTest::newRow("word in field 2") << QStringList{"1", "ab", "3", "4"} << "" << false << "reads" << "";
        QTest::newRow("letters in field 4") << QStringList{"1", "2", "3", "abc"} << "" << false << "reads" << "";
        QTest::newRow("octets above 255") << QStringList{"999", "999", "999", "999"} << "" << false << "refuses" << "";
        QTest::newRow("300 in field 1") << QStringList{"300", "2", "3", "4"} << "" << false << "refuses" << "";
        QTest::newRow("999 in field 1") << QStringList{"999", "1", "1", "1"} << "" << false << "refuses" << "";
        QTest::newRow("256 in field 3") << QStringList{"10", "0", "256", "1"} << "" << false << "refuses" << "";
        QTest::newRow("256 in field 4") << QStringList{"1", "2", "3", "256"} << "" << false << "refuses" << "";
        QTest::newRow("highest octets") << QStringList{"255", "255", "255", "255"} << "255.255.255.255" << true
                                        << "reads" << "";
        QTest::newRow("zeros") << QStringList{"0", "0", "0", "0"} << "0.0.0.0" << true << "reads" << "";
        QTest::newRow("leading zero") << QStringList{"1", "2", "03", "04"} << "1.2.03.04" << true << "reads"
                                      << "1.2.3.4";
        QTest::newRow("blank then two digits") << QStringList{" 12", "2", "3", "4"} << "12.2.3.4" << true << "reads"
                                               << "12.2.3.4";
        QTest::newRow("field 4 only a blank") << QStringList{"1", "2", "3", " "} << "" << false << "reads" << "";
        QTest::newRow("slash in field 4") << QStringList{"10", "0", "0", "0/24"} << "10.0.0.0/24" << true << "reads"
                                          << "10.0.0.77";
        QTest::newRow("prefix 32") << QStringList{"1", "2", "3", "4/32"} << "1.2.3.4/32" << true << "reads"
                                   << "1.2.3.4";
        QTest::newRow("prefix 1") << QStringList{"0", "0", "0", "0/1"} << "0.0.0.0/1" << true << "reads"
                                  << "127.9.9.9";
        QTest::newRow("prefix with leading zero") << QStringList{"10", "0", "0", "0/08"} << "10.0.0.0/08" << true
                                                  << "reads" << "10.200.1.1";
        // Prefix lengths of 0, 00, over 32 or three digits make Apache refuse the whole file, and
        // the dialog refuses them too.
        QTest::newRow("prefix 0") << QStringList{"10", "0", "0", "0/0"} << "" << false << "refuses" << "";
        QTest::newRow("prefix 00") << QStringList{"10", "0", "0", "0/00"} << "" << false << "refuses" << "";
        QTest::newRow("prefix over 32") << QStringList{"10", "0", "0", "0/33"} << "" << false << "refuses" << "";
        QTest::newRow("prefix of three digits") << QStringList{"10", "0", "0", "0/100"} << "" << false << "refuses"
                                                << "";
        QTest::newRow("prefix on 256") << QStringList{"10", "0", "0", "256/8"} << "" << false << "refuses" << "";
        QTest::newRow("prefix without digits") << QStringList{"10", "0", "0", "0/"} << "" << false << "refuses" << "";
        QTest::newRow("two slashes") << QStringList{"10", "0", "0", "0//8"} << "" << false << "refuses" << "";
        // Rows reading "reads" with nothing added are texts Apache accepts in the file but the
        // dialog still refuses, so the dialog's rule is narrower than Apache's.
        QTest::newRow("hyphen in field 4") << QStringList{"10", "0", "0", "1-2"} << "" << false << "reads" << "";
        QTest::newRow("yen sign in field 4") << QStringList{"10", "0", "0", "1\u00A5"} << "" << false << "reads" << "";
        // A blank inside a field would make a second host in the access file.
        QTest::newRow("blank inside field 4") << QStringList{"1", "2", "3", "1 10"} << "" << false << "reads" << "";
        QTest::newRow("blank inside field 2") << QStringList{"1", "2 5", "3", "4"} << "" << false << "reads" << "";
        QTest::newRow("tab inside field 3") << QStringList{"1", "2", "3\t5", "4"} << "" << false << "reads" << "";
        QTest::newRow("sign in field 1") << QStringList{"+1", "2", "3", "4"} << "" << false << "reads" << "";
        QTest::newRow("decimal point in field 3") << QStringList{"1", "2", "3.5", "4"} << "" << false << "refuses"
                                                  << "";
        QTest::newRow("dot in field 4") << QStringList{"1", "2", "3", "4.5"} << "" << false << "refuses" << "";
        QTest::newRow("colon in field 4") << QStringList{"1", "2", "3", "4:5"} << "" << false << "refuses" << "";
        // Add trims the blanks; the mark alone stays off for them.
        QTest::newRow("blanks around the last field") << QStringList{"1", "2", "3", " 4 "} << "1.2.3.4" << false
                                                      << "reads" << "1.2.3.4";
    }

    // Steps in order: fix the clock, type the fields and notes, and run one mark tick. Next, have
    // Apache judge the dialog's own typedAddress, then press Add and check either the refusal or
    // the new row.
    void addRules()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, added);
        QFETCH(bool, mark);
        QFETCH(QString, apache);
        QFETCH(QString, client);
        StartedApp run;
        // The fixed date gives the "2024/03/07" and "2024|3|7" parts of the expected row.
        Clock::setFixed(QDateTime(QDate(2024, 3, 7), QTime(9, 0)));
        Window1 *w = Window1::existing();
        Window5 *d = openDialog();
        type(d, fields);
        // The notes have blanks around them and a blank last line. The expected row shows them cut
        // to "first line\n second line", keeping the blank that opens the second line.
        d->TextArea1->setPlainText("  first line\n second line \n ");
        // Timer2 drives the validity mark. Calling its action directly gives one tick without
        // waiting on the real timer.
        d->Timer2_Action();
        QCOMPARE(d->StaticText0->text(), mark ? QString("\u221A") : QString());
        QCOMPARE(d->StaticText0->toolTip(), mark ? QString("a valid IP address") : QString());

        // What the real Apache makes of the typed text; the dialog must
        // never pass what it refuses.
        const QString typed = d->typedAddress();
        QCOMPARE(apacheStatus(typed, "192.0.2.250") == 500 ? QString("refuses") : QString("reads"), apache);
        // A text Apache refuses must be neither added nor marked. A text Apache reads may still be
        // refused by the dialog.
        QVERIFY(apache == "reads" || (added.isEmpty() && !mark));

        d->OkayButton1_Action();
        if (added.isEmpty()) {
            // A refusal raises exactly one prompt, the invalid message, and leaves the list empty
            // and the dialog open.
            QCOMPARE(run.prompts->messages(), QStringList{kInvalid});
            QCOMPARE(w->Listbox1->listCount(), 0);
            QVERIFY(d->isVisible());
            QCOMPARE(d->TextField1->text(), fields[0]);  // the texts stay for correcting
            // UpdateField1 stays empty when nothing is added. After an add it holds the new row's
            // index: "0" here, and "2" in duplicateAndKeys after two rows.
            QCOMPARE(w->UpdateField1.text(), QString());
        } else {
            QVERIFY(run.prompts->asked.empty());
            // The expected row holds the address, the date with slashes, the trimmed notes, and
            // then year, month and day without zero padding.
            QCOMPARE(listRows(0), QStringList{added + "|2024/03/07|first line\n second line|2024|3|7"});
            QCOMPARE(w->Listbox1->listIndex(), 0);
            QCOMPARE(w->UpdateField1.text(), QString("0"));
            QVERIFY(!d->isVisible());
            // Add hides the dialog at once. QTRY waits until the dialog object is gone and
            // existing() no longer returns it.
            QTRY_VERIFY(!Window5::existing());

            // The uploaded row refuses its address and no one else.
            const QString row = w->Listbox1->cell(0, 0);
            // A 200 for the outside client shows the row denies nothing beyond its own address or
            // range.
            QCOMPARE(apacheStatus(row, "192.0.2.250"), 200);
            if (!client.isEmpty())
                QCOMPARE(apacheStatus(row, client), 403);
        }
    }

    void duplicateAndKeys()
    {
        StartedApp run;
        Clock::setFixed(QDateTime(QDate(2024, 11, 23), QTime(9, 0)));
        addListRows({"10.0.0.1", "10.0.0.2"});
        Window1 *w = Window1::existing();

        Window5 *d = openDialog();
        type(d, {"10", "0", "0", " 2 "});
        d->OkayButton1_Action();
        QCOMPARE(run.prompts->messages(), QStringList{"The same IP address is already listed."});
        QCOMPARE(w->Listbox1->listCount(), 2);
        // A listIndex of -1 shows the refused duplicate changed no selection.
        QCOMPARE(w->Listbox1->listIndex(), -1);
        QVERIFY(d->isVisible());

        // Escape closes and leaves the list alone; the next opening is fresh.
        type(d, {"10", "0", "0", "3"});
        QTest::keyClick(d->TextField4, Qt::Key_Escape);
        QVERIFY(!d->isVisible());
        QTRY_VERIFY(!Window5::existing());
        QCOMPARE(w->Listbox1->listCount(), 2);
        // Reopening builds a new dialog, so the "3" typed before Escape is gone.
        d = openDialog();
        QCOMPARE(d->TextField4->text(), QString());

        // Return in an octet field adds, as "Add" does.
        type(d, {"10", "0", "0", "3"});
        // Return is sent to the second field, not the last, to show that any octet field triggers
        // Add.
        QTest::keyClick(d->TextField2, Qt::Key_Return);
        QVERIFY(!d->isVisible());
        // Empty notes leave an empty third column. The date parts come from the fixed clock.
        QCOMPARE(listRows(0).last(), QString("10.0.0.3|2024/11/23||2024|11|23"));
        // The new row is appended after the two seeded rows, so its index is 2.
        QCOMPARE(w->UpdateField1.text(), QString("2"));
        // The single prompt is still the earlier duplicate message, so the add via Return raised
        // none.
        QCOMPARE(run.prompts->messages().size(), 1);
    }

    void placementAndMenus()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        w->move(101, 77);
        Window5 *d = openDialog();
        QVERIFY(d->isModal());
        // The dialog has a fixed size of 480 by 230.
        QCOMPARE(d->size(), QSize(480, 230));
        QCOMPARE(d->y(), w->y());
        // The dialog's top edge meets the main window's top, and it is centred across the window.
        // For example, if the window were 800 wide, the dialog would sit at w->x() + 160.
        QCOMPARE(d->x(), w->x() + (w->width() - 480) / 2);
        // An empty string means the menu rule found nothing broken.
        QCOMPARE(auxiliaryMenuRuleBroken(*d), QString());
    }

    void liveCheckStates()
    {
        StartedApp run;
        // The last part of each stored profile is the notes text that the live check copies into
        // the notes area.
        QVERIFY(storeProfiles({"10.0.0.9|2019|8|9|stored nine", "10.0.0.1|2020|1|1|stored one"}));
        Window1 *w = Window1::existing();
        Window5 *d = openDialog();

        // Empty list: no lookup, nothing changes even for a stored address.
        type(d, {"10", "0", "0", "9"});
        // Timer1 is the lookup tick. With the list empty it changes nothing, even for the stored
        // 10.0.0.9.
        d->Timer1_Action();
        QVERIFY(d->Canvas1->isHidden());
        QVERIFY(d->OkayButton1->isEnabled());
        QCOMPARE(d->TextArea1->toPlainText(), QString());

        addListRows({"10.0.0.1", "10.0.0.2"});
        // Each Step is one typed address with the expected canvas state, picture, tip, Add enabled
        // state and notes after one tick.
        struct Step
        {
            QStringList fields;
            bool shown;
            QString picture, tip;
            bool enabled;
            QString notes;
        };
        const Step steps[] = {
            {{"10", "0", "0", "1"}, true, "Nope", "This IP address is already in the list", false, ""},
            {{"10", "0", "0", "9"}, true, "Warning", kStoredTip, true, "stored nine"},
            {{"10", "0", "0", "2"}, true, "Nope", "This IP address is already in the list", false, "stored nine"},
            {{"10", "0", "0", "5"}, false, "", "", true, "stored nine"},
            {{" 10", "0", "0", "1 "}, true, "Nope", "This IP address is already in the list", false, "stored nine"},
            {{"", "", "", ""}, false, "", "", true, "stored nine"},
        };
        for (const Step &s : steps) {
            type(d, s.fields);
            d->Timer1_Action();
            // The joined fields label a failing step in the test output.
            const QString where = s.fields.join('.');
            QVERIFY2(d->Canvas1->isHidden() != s.shown, qPrintable(where));
            if (s.shown) {
                QCOMPARE(d->canvasPicture(), s.picture);
                // The masked picture of the resources, as its accessor gives it.
                const QPixmap *expected = s.picture == "Nope" ? Nope() : Warning();
                QVERIFY(expected);
                QCOMPARE(d->Canvas1->pixmap().toImage(), expected->toImage());
            }
            QCOMPARE(d->Canvas1->toolTip(), s.tip);
            QCOMPARE(d->OkayButton1->isEnabled(), s.enabled);
            QCOMPARE(d->TextArea1->toPlainText(), s.notes);
        }

        // While a stored address stands, typed notes give way to the stored ones.
        type(d, {"10", "0", "0", "9"});
        d->Timer1_Action();
        d->TextArea1->setPlainText("my own words");
        d->Timer1_Action();
        QCOMPARE(d->TextArea1->toPlainText(), QString("stored nine"));

        // Listed in a later row and stored: notes arrive, then the duplicate state.
        w->Listbox1->setCell(1, 0, "10.0.0.9");
        d->TextArea1->clear();
        d->Timer1_Action();
        QCOMPARE(d->canvasPicture(), QString("Nope"));
        QVERIFY(!d->OkayButton1->isEnabled());
        QCOMPARE(d->TextArea1->toPlainText(), QString("stored nine"));

        // Through the timers themselves.
        type(d, {"10", "0", "0", "7"});
        QTRY_VERIFY_WITH_TIMEOUT(d->OkayButton1->isEnabled() && d->Canvas1->isHidden(), 2000);
        // The mark comes from Timer2 on its own schedule, so it is awaited separately.
        QTRY_COMPARE_WITH_TIMEOUT(d->StaticText0->text(), QString("\u221A"), 2000);
        QVERIFY(run.prompts->asked.empty());
    }

    // A duplicate in a later row: the icon and its help tag stay put from
    // tick to tick, and showing the icon moves no other control.
    void duplicateIndicatorHoldsStill()
    {
        StartedApp run;
        addListRows({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
        Window5 *d = openDialog();
        // Waiting for the window to be exposed makes the saved geometries the ones actually laid
        // out.
        QVERIFY(QTest::qWaitForWindowExposed(d));
        const QRect field = d->TextField1->geometry(), notes = d->TextArea1->geometry(),
                    add = d->OkayButton1->geometry();

        // Counter counts the Hide and ToolTipChange events that reach the canvas. Returning false
        // lets each event through unchanged.
        struct Counter : QObject
        {
            int hides = 0, tipChanges = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                hides += e->type() == QEvent::Hide;
                tipChanges += e->type() == QEvent::ToolTipChange;
                return false;
            }
        } counter;
        type(d, {"10", "0", "0", "3"});
        d->Timer1_Action();
        QVERIFY(d->Canvas1->isVisible());
        // The filter is installed only after the first tick has shown the canvas, so the four
        // later ticks must neither hide it nor set its tip again.
        d->Canvas1->installEventFilter(&counter);
        for (int i = 0; i < 4; ++i)
            d->Timer1_Action();
        QCOMPARE(counter.hides, 0);
        QCOMPARE(counter.tipChanges, 0);
        QCOMPARE(d->Canvas1->toolTip(), QString("This IP address is already in the list"));

        // activate runs any pending layout pass, so a move caused by showing the canvas would
        // appear in the geometries.
        d->layout()->activate();
        QCOMPARE(d->TextField1->geometry(), field);
        QCOMPARE(d->TextArea1->geometry(), notes);
        QCOMPARE(d->OkayButton1->geometry(), add);
    }

    void unchangedAddressIsNotLookedUpAgain()
    {
        StartedApp run;
        QVERIFY(storeProfiles({"10.0.0.9|2019|8|9|stored nine"}));
        addListRows({"10.0.0.1"});
        Window5 *d = openDialog();
        type(d, {"10", "0", "0", "9"});
        d->Timer1_Action();
        QCOMPARE(d->canvasPicture(), QString("Warning"));
        // With the table gone, a new lookup would fail and change nothing;
        // the unchanged address is answered from the last lookup.
        QVERIFY(app()->myDB2->execute("ALTER TABLE IPs RENAME TO IPsAway"));
        d->TextArea1->setPlainText("edited");
        d->Timer1_Action();
        QCOMPARE(d->TextArea1->toPlainText(), QString("stored nine"));
        // A new address is looked up: the failure ends the tick with no change.
        type(d, {"10", "0", "0", "8"});
        d->Timer1_Action();
        QVERIFY(!d->Canvas1->isHidden());
        QCOMPARE(d->canvasPicture(), QString("Warning"));
        QVERIFY(run.prompts->asked.empty());
        QVERIFY(app()->myDB2->execute("ALTER TABLE IPsAway RENAME TO IPs"));
        d->Timer1_Action();
        QVERIFY(d->Canvas1->isHidden());
    }

    void quoteInTypedAddressIsAValue()
    {
        StartedApp run;
        QVERIFY(storeProfiles({"10.0.0.9|2019|8|9|stored nine"}));
        addListRows({"10.0.0.1"});
        Window5 *d = openDialog();
        type(d, {"1", "1", "1", "'OR'1"});
        d->Timer1_Action();
        QVERIFY(d->Canvas1->isHidden());  // matched no stored profile
        QCOMPARE(d->TextArea1->toPlainText(), QString());
    }
};

// QTEST_MAIN creates the application object and runs each private slot of AddIpTest in declaration
// order.
QTEST_MAIN(AddIpTest)
#include "test_add_ip.moc"
