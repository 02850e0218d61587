// The default bookmark in the Preferences window, and the toolbar's Search.
#include "core/app.h"
#include "core/preferences_window.h"
#include "core/window_position.h"
#include "main_window/main_window.h"
#include "support/test_env.h"
#include "transfer/new_bookmark_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// Changes one column of the DefaultBK row named Default: the column name becomes part of the
// statement text, while the value is bound as its one parameter. A failed execute marks the
// running test failed and returns from this helper only, so the caller carries on.
void setDefaultBookmark(const QString &column, const QString &value)
{
    QVERIFY(app()->myDB2->execute("UPDATE DefaultBK SET " + column + "=? WHERE Name='Default'", {value}));
}

// Collects the seven FTP field texts in field order, which loadFillsFtpTab lines up with its
// Server, UserID, Password, Path, Port, Mode and x01 columns; fields 6 and 7 hold the mirrors of
// the last two.
QStringList ftpFields(WindowP *p)
{
    return {p->FTPField1->text(), p->FTPField2->text(), p->FTPField3->text(), p->FTPField4->text(),
            p->FTPField5->text(), p->FTPField6->text(), p->FTPField7->text()};
}
}

class BookmarkDefaultsTest : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the stored main-window left and top and where the Preferences window must
    // land. A top of 200 gives 144, which is 56 higher. A top of 30 minus 56 would be negative, so
    // that row expects 0.
    void preferencesPlacement_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("100/200") << 100 << 200 << QPoint(100, 144);
        QTest::newRow("top under 56: kept on the screen") << 40 << 30 << QPoint(40, 0);
    }

    // Sets the stored position before pressing the Preferences button. It then expects the
    // Preferences window shown at the shifted spot, the main window hidden, the first FTP field
    // filled from the default bookmark, and no prompt.
    void preferencesPlacement()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(QPoint, at);
        StartedApp run;
        Window1 *w = Window1::existing();
        QVERIFY(w->isVisible());
        setDefaultBookmark("Server", "ftp.example");
        Module1::WindowLeft = left;
        Module1::WindowTop = top;
        w->PrefButton1_Action();
        WindowP *p = WindowP::existing();
        QVERIFY(p);
        QCOMPARE(p->pos(), at);
        QVERIFY(p->isVisible());
        QVERIFY(!w->isVisible());
        QCOMPARE(p->FTPField1->text(), QString("ftp.example"));
        QVERIFY(run.prompts->asked.empty());
    }

    // Stored Mode and x01 texts against the expected radio, 403 box and mirrors. "0" and "1" map
    // straight through. An empty Mode leaves both radios off with an empty mirror, and an empty
    // x01 turns the box on and mirrors "1". Other texts leave the radios and box off, copy Mode
    // verbatim and mirror x01 as "0".
    void loadFillsFtpTab_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("x01");
        QTest::addColumn<int>("radio");  // -1: neither on
        QTest::addColumn<bool>("box");
        QTest::addColumn<QString>("mirror6");
        QTest::addColumn<QString>("mirror7");
        QTest::newRow("passive, 403 off") << "0" << "0" << 0 << false << "0" << "0";
        QTest::newRow("active, 403 on") << "1" << "1" << 1 << true << "1" << "1";
        QTest::newRow("mode and x01 empty") << "" << "" << -1 << true << "" << "1";
        QTest::newRow("unknown texts") << "7" << "yes" << -1 << false << "7" << "0";
    }

    void loadFillsFtpTab()
    {
        QFETCH(QString, mode);
        QFETCH(QString, x01);
        QFETCH(int, radio);
        QFETCH(bool, box);
        QFETCH(QString, mirror6);
        QFETCH(QString, mirror7);
        StartedApp run;
        Window1 *w = Window1::existing();
        const QStringList columns{"Server", "UserID", "Password", "Path", "Port", "Mode", "x01"};
        // The password keeps its surrounding spaces, so the expected list checks that loading does
        // not trim it.
        const QStringList values{"host", "me", " pw ", "www/", "2121", mode, x01};
        for (int i = 0; i < columns.size(); ++i)
            setDefaultBookmark(columns[i], values[i]);

        // Twice: the second load finds the controls already set and must
        // give the same mirrors.
        for (int round = 0; round < 2; ++round) {
            // PrefButton2_Action only loads the preferences, unlike PrefButton1_Action in
            // preferencesPlacement, which also shows them.
            w->PrefButton2_Action();
            WindowP *p = WindowP::existing();
            QVERIFY(p);
            QCOMPARE(ftpFields(p), QStringList({"host", "me", " pw ", "www/", "2121", mirror6, mirror7}));
            QCOMPARE(p->RadioButton2[0]->isChecked(), radio == 0);
            QCOMPARE(p->RadioButton2[1]->isChecked(), radio == 1);
            QCOMPARE(p->CheckBox3->isChecked(), box);
            // Only loaded: nothing moves on the screen.
            QVERIFY(w->isVisible());
            QVERIFY(!p->isVisible());
        }
        QVERIFY(run.prompts->asked.empty());
    }

    // An empty x01 gives the same 403 mirror whatever the box held before.
    void emptyX01AfterBoxWasOn()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        // The window is fetched before any load so the box can be turned on and the x01 mirror
        // emptied first; the load must still leave the box on and write "1".
        WindowP *p = WindowP::instance();
        p->CheckBox3->setChecked(true);
        p->FTPField7->setText("");
        w->PrefButton2_Action();
        QVERIFY(p->CheckBox3->isChecked());
        QCOMPARE(p->FTPField7->text(), QString("1"));
    }

    // On a window already loaded with Mode "1", an empty Mode leaves the second radio checked yet
    // clears the mode mirror; on a fresh window, loadFillsFtpTab expects neither radio on.
    void emptyModeKeepsRadioGroup()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        setDefaultBookmark("Mode", "1");
        w->PrefButton2_Action();
        WindowP *p = WindowP::existing();
        QVERIFY(p->RadioButton2[1]->isChecked());
        setDefaultBookmark("Mode", "");
        w->PrefButton2_Action();
        QVERIFY(p->RadioButton2[1]->isChecked());
        QCOMPARE(p->FTPField6->text(), QString());
    }

    void unreadableDefaultBookmark()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        WindowP *p = WindowP::instance();
        p->FTPField1->setText("kept");
        p->FTPField7->setText("0");
        // With DefaultBK gone, each of the three actions below is expected to add exactly one
        // "Database Error: " message and leave the earlier field texts as they were.
        QVERIFY(app()->myDB2->execute("DROP TABLE DefaultBK"));

        w->PrefButton1_Action();
        QCOMPARE(run.prompts->messages().size(), 1);
        QVERIFY(run.prompts->messages()[0].startsWith("Database Error: "));
        QVERIFY(w->isVisible());
        QVERIFY(!p->isVisible());
        QCOMPARE(p->FTPField1->text(), QString("kept"));
        QCOMPARE(p->FTPField7->text(), QString("0"));

        w->PrefButton2_Action();
        QCOMPARE(run.prompts->messages().size(), 2);
        QCOMPARE(p->FTPField1->text(), QString("kept"));

        // The new-bookmark dialog opens anyway, empty and without a mode.
        w->AddButton1_Action();
        QCOMPARE(run.prompts->messages().size(), 3);
        Window2 *d = Window2::existing();
        QVERIFY(d && d->isVisible());
        QCOMPARE(d->TextField5->text(), QString());
        QVERIFY(!d->RadioButton1[0]->isChecked() && !d->RadioButton1[1]->isChecked());
        QCOMPARE(d->TextField7->text(), QString());
    }

    // Reloading with the bookmark table dropped must leave the connection menu with only its
    // placeholder entry and Listbox0 empty.
    void reloadWithoutTable()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        QVERIFY(app()->myDB2->execute("DROP TABLE Booksmarks"));
        w->UpdateButton1_Action();
        QCOMPARE(w->PopupMenu1->count(), 1);
        QCOMPARE(w->PopupMenu1->itemText(0), QString("- Select a connection -"));
        QCOMPARE(w->Listbox0.rowCount(), 0);
    }

    // A DoneField1 of "" or "0" makes each Search press raise the same message and keep the canvas
    // hidden. "2" with no rows does nothing. "1" with a row toggles the canvas, emptying all four
    // search fields each time it opens and keeping their text when it closes.
    void searchToggle()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        for (const QString state : {"", "0"}) {
            w->DoneField1.store(state);
            w->ToolItemSearch_Action();
        }
        QCOMPARE(run.prompts->messages(), QStringList({"Please access a remote server at first.",
                                                       "Please access a remote server at first."}));
        QVERIFY(w->CanvasS1->isHidden());

        run.prompts->clear();
        w->DoneField1.store("2");
        w->ToolItemSearch_Action();  // no rows: nothing at all
        QVERIFY(w->CanvasS1->isHidden());
        QVERIFY(run.prompts->asked.empty());

        w->Listbox1->addRow({"10.0.0.1", "", "", "", "", ""});
        w->DoneField1.store("1");
        w->SearchField1->setText("7");
        w->ToolItemSearch_Action();
        QVERIFY(!w->CanvasS1->isHidden());
        for (QLineEdit *f : {w->SearchField1, w->SearchField2, w->SearchField3, w->SearchField4})
            QCOMPARE(f->text(), QString());
        w->SearchField2->setText("12");
        w->ToolItemSearch_Action();
        QVERIFY(w->CanvasS1->isHidden());
        QCOMPARE(w->SearchField2->text(), QString("12"));
        w->ToolItemSearch_Action();
        QVERIFY(!w->CanvasS1->isHidden());
        QCOMPARE(w->SearchField2->text(), QString());
        QVERIFY(run.prompts->asked.empty());
    }
};

// QTEST_MAIN builds an application able to host the windows these tests open, then runs each
// private slot, with each _data slot feeding its namesake.
QTEST_MAIN(BookmarkDefaultsTest)
#include "test_bookmarks_defaults.moc"
