// The IP detail palette: date check, Update, keys, docking and resizing.
#include "main_window/ip_detail_palette.h"
#include "main_window/main_window.h"
#include "platform/menus.h"
#include "platform/screen.h"
#include "support/menu_rule.h"
#include "support/profile_fixture.h"
#include "support/test_env.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// What selecting a row puts into the palette.
Window6 *fillFromRow(int row)
{
    Window1 *w = Window1::existing();
    Window6 *p = Window6::instance();
    // Column 0 holds the address and column 2 the notes.
    const QString address = w->Listbox1->cell(row, 0);
    p->StaticText1->setText("IP address: " + address);
    // The gone-row tests expect Update to refuse when the row at IndexField1 no longer holds this
    // address.
    p->shownAddress = address;
    p->TextArea1->setPlainText(w->Listbox1->cell(row, 2));
    p->IndexField1->setText(QString::number(row));
    // The date fields are hidden and given a valid date, so that Timer1_Action can enable Update.
    p->YearField1->hide();
    p->MonthField1->hide();
    p->DayField1->hide();
    p->YearField1->setText("2024");
    p->MonthField1->setText("3");
    p->DayField1->setText("7");
    return p;
}

void setDate(Window6 *p, const QString &y, const QString &m, const QString &d)
{
    p->YearField1->setText(y);
    p->MonthField1->setText(m);
    p->DayField1->setText(d);
}
}

class IpPaletteTest : public QObject
{
    Q_OBJECT
private slots:
    void dateCheck_data()
    {
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("day");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::newRow("valid") << "2024" << "3" << "7" << false << true;
        // The smallest year and the largest month and day are still accepted.
        QTest::newRow("bounds") << "1" << "12" << "31" << false << true;
        QTest::newRow("year 0") << "0" << "3" << "7" << true << false;
        QTest::newRow("month 13") << "2024" << "13" << "7" << true << false;
        QTest::newRow("day 32") << "2024" << "3" << "32" << true << false;
        QTest::newRow("month 0") << "2024" << "0" << "7" << true << false;
        // A leading zero in the month disables Update.
        QTest::newRow("month 05") << "2024" << "05" << "7" << true << false;
        QTest::newRow("empty day") << "2024" << "3" << "" << true << false;
        QTest::newRow("empty year") << "" << "3" << "7" << true << false;
        QTest::newRow("year 12345") << "12345" << "3" << "7" << true << false;
        // A three-character day disables Update, while a non-numeric year in the next two rows
        // leaves the button as it was.
        QTest::newRow("day 12a is too long") << "2024" << "3" << "12a" << true << false;
        QTest::newRow("year 12a keeps enabled") << "12a" << "3" << "7" << true << true;
        QTest::newRow("year 12a keeps disabled") << "12a" << "3" << "7" << false << false;
        QTest::newRow("word") << "year" << "3" << "7" << true << false;
    }

    void dateCheck()
    {
        QFETCH(QString, year);
        QFETCH(QString, month);
        QFETCH(QString, day);
        QFETCH(bool, before);
        QFETCH(bool, after);
        // Each test gets its own started application, so the palette state does not carry over.
        StartedApp run;
        Window6 *p = Window6::instance();
        QVERIFY(!p->OkayButton1->isEnabled());  // a fresh palette
        // A fresh palette's date check keeps Update disabled.
        p->Timer1_Action();
        QVERIFY(!p->OkayButton1->isEnabled());
        // The starting state is set from the row, so the rows can show whether the check changes
        // the button or keeps it.
        p->OkayButton1->setEnabled(before);
        setDate(p, year, month, day);
        p->Timer1_Action();
        QCOMPARE(p->OkayButton1->isEnabled(), after);
    }

    void updateWritesTheRow()
    {
        StartedApp run;
        // Each row string is pipe-separated; as the expectations show, listRows(2) returns the
        // notes, year, month and day.
        addListRows({"10.0.0.1||a|2020|1|1", "10.0.0.2||b|2020|1|2", "10.0.0.3||c|2020|1|3"});
        Window1 *w = Window1::existing();
        Window6 *p = fillFromRow(1);
        p->TextArea1->setPlainText("  new notes\nsecond line \n");
        // Leading and trailing spaces and the final newline are stripped from the notes and the
        // date, while the inner line break is kept.
        setDate(p, " 2012", "3", "7 ");
        p->OkayButton1_Action();
        QCOMPARE(listRows(2), (QStringList{"a|2020|1|1", "new notes\nsecond line|2012|3|7", "c|2020|1|3"}));
        QCOMPARE(w->Listbox1->listIndex(), 1);
        // Update selects the written row and stores its index in UpdateField1.
        QCOMPARE(w->UpdateField1.text(), QString("1"));
        QVERIFY(p->isVisible());
        QCOMPARE(p->TextArea1->toPlainText(), QString("new notes\nsecond line"));  // refilled from the row it selected

        // Update of the same row again signals again.
        w->UpdateField1.store("x");
        // Storing "x" first proves that a second Update of the same row stores the index again.
        p->OkayButton1_Action();
        QCOMPARE(w->UpdateField1.text(), QString("1"));
    }

    void updateChangesNothingWhenTheRowIsGone_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("row removed") << "remove";
        QTest::newRow("list cleared") << "clear";
        QTest::newRow("another address at the index") << "replace";
        QTest::newRow("never filled") << "fresh";
    }

    void updateChangesNothingWhenTheRowIsGone()
    {
        QFETCH(QString, change);
        StartedApp run;
        addListRows({"10.0.0.1||a|2020|1|1", "10.0.0.2||b|2020|1|2", "10.0.0.3||c|2020|1|3"});
        Window1 *w = Window1::existing();
        Window6 *p = fillFromRow(1);
        if (change == "remove") {
            w->Listbox1->removeRow(1);
        } else if (change == "clear") {
            w->Listbox1->deleteAllRows();
        } else if (change == "replace") {
            // Removing rows 0 and 1 leaves the third row at index 0; the added row lands at index
            // 1, the index the palette was filled from, but with another address.
            w->Listbox1->removeRow(0);
            w->Listbox1->removeRow(0);
            w->Listbox1->addRow({"10.0.0.4"});
        } else {
            // Waits until no palette exists, so the new instance was never filled, and gives it a
            // valid date so only the missing fill can stop Update.
            p->close();
            QTRY_VERIFY(!Window6::existing());
            p = Window6::instance();
            setDate(p, "2024", "3", "7");
        }
        const QStringList before = listRows(0);
        p->TextArea1->setPlainText("must not land anywhere");
        p->OkayButton1_Action();
        QCOMPARE(listRows(0), before);
        // UpdateField1 stays empty because Update did nothing.
        QCOMPARE(w->UpdateField1.text(), QString());
    }

    void returnKeyPushesUpdate()
    {
        StartedApp run;
        addListRows({"10.0.0.1||a|2020|1|1"});
        Window6 *p = fillFromRow(0);
        p->DateText1_MouseDown();
        QVERIFY(!p->YearField1->isHidden() && !p->MonthField1->isHidden() && !p->DayField1->isHidden());
        p->TextArea1->setPlainText("by key");
        setDate(p, "2024", "05", "7");
        // Reruns the check so the zero-padded month disables Update before Return is pressed.
        p->Timer1_Action();
        QTest::keyClick(p->MonthField1, Qt::Key_Return);
        // Return while Update is disabled writes nothing.
        QCOMPARE(listRows(2), QStringList{"a|2020|1|1"});  // disabled: nothing
        setDate(p, "2024", "5", "7");
        p->Timer1_Action();
        // With a valid month the check enables Update and Return in a date field triggers it.
        QTest::keyClick(p->MonthField1, Qt::Key_Return);
        QCOMPARE(listRows(2), QStringList{"by key|2024|5|7"});
    }

    void dateLabelClickShowsFields()
    {
        StartedApp run;
        Window6 *p = Window6::instance();
        QVERIFY(p->YearField1->isHidden());
        QTest::mouseClick(p->DateText1, Qt::LeftButton);
        QVERIFY(!p->YearField1->isHidden() && !p->MonthField1->isHidden() && !p->DayField1->isHidden());
    }

    void resizeAndDock()
    {
        StartedApp run;
        // Room on the screen for the docked place.
        Screen::setFixed(QRect(0, 0, 1600, 1200));
        Window1 *w = Window1::existing();
        Window6 *p = Window6::instance();
        // Below an upload palette's outer frame: its 64 pixels and what the
        // window system adds to them.
        QVERIFY(p->dockOffset() >= Window6::kDockOffset);
        // Docked means 6 pixels right of the main window's frame, and lower than its top by
        // dockOffset.
        const QPoint docked(w->frameGeometry().x() + w->frameGeometry().width() + 6,
                            w->frameGeometry().y() + p->dockOffset());
        QCOMPARE(p->pos(), docked);
        QCOMPARE(p->size(), QSize(260, 215));
        QCOMPARE(p->TextArea1->geometry(), QRect(20, 65, 220, 110));
        QCOMPARE(p->OkayButton1->geometry(), QRect(20, 185, 76, 20));

        p->resize(400, 300);
        // The text area keeps 20-pixel side margins: a width of 400 gives 400 - 40 = 360, and at
        // 260 it is 220.
        QCOMPARE(p->TextArea1->height(), 210);
        QCOMPARE(p->TextArea1->width(), 360);
        // The button stays 30 pixels above the bottom: 300 - 30 = 270, and 215 - 30 = 185 at the
        // docked size.
        QCOMPARE(p->OkayButton1->y(), 270);
        QCOMPARE(p->OkayButton1->x(), 20);
        // Sizes below 260x215 are clamped back to it.
        p->resize(100, 100);
        QCOMPARE(p->size(), QSize(260, 215));

        p->move(docked + QPoint(40, 90));
        // Moving the palette away makes it go back to the docked place, later from the event loop.
        QTRY_COMPARE(p->pos(), docked);
        // It does not follow the main window.
        w->move(w->pos() + QPoint(30, 30));
        QCOMPARE(p->pos(), docked);
    }

    // Docked beside a maximized main window the palette would be off the
    // screen; it stays on it, at the right edge, above the main window.
    void staysOnScreenBesideAMaximizedMainWindow()
    {
        StartedApp run;
        // On an 800-wide screen a maximized main window leaves no room to its right.
        Screen::setFixed(QRect(0, 0, 800, 800));
        Window1 *w = Window1::existing();
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());
        Window6 *p = Window6::instance();
        const QRect area = Screen::available();
        QVERIFY2(area.contains(p->frameGeometry()), qPrintable(QString("%1,%2 %3x%4")
                                                                 .arg(p->frameGeometry().x())
                                                                 .arg(p->frameGeometry().y())
                                                                 .arg(p->frameGeometry().width())
                                                                 .arg(p->frameGeometry().height())));
        QCOMPARE(p->frameGeometry().right(), area.right());
        // Only the horizontal place changes; the top is still the main window's top plus
        // dockOffset.
        QCOMPARE(p->pos().y(), w->frameGeometry().y() + p->dockOffset());
        // Restores the real screen geometry.
        Screen::clearFixed();
    }

    void menuRule()
    {
        StartedApp run;
        // An empty message means the palette keeps the auxiliary menu rule.
        QCOMPARE(auxiliaryMenuRuleBroken(*Window6::instance()), QString());
    }
};

QTEST_MAIN(IpPaletteTest)
#include "test_ip_palette.moc"
