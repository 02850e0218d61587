// The settings model: the Preferences window's design, its setting mirrors
// and the default bookmark writer.
#include "core/app.h"
#include "core/preferences_window.h"
#include "core/settings_text.h"
#include "main_window/main_window.h"
#include "support/settings_fixture.h"
#include "support/test_env.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// A started application whose Preferences window is created fresh, with its
// design values: no settings file was there to apply.
bool startWithFreshPreferences(StartedApp &run)
{
    // Start runs only after the folder exists. WindowP must not exist yet, so the next
    // WindowP::instance() builds it from its design rather than from a settings file.
    return QDir().mkpath(run.home.dataFolder()) && run.start() && !WindowP::existing();
}

// Applies one value the way code outside the window does and returns the
// control's mirror afterwards.
QString applyAndReadMirror(WindowP *w, const QString &control, int value)
{
    // Any non-zero value turns a box on. CheckBox3 mirrors into FTPField7 and RadioButton2 into
    // FTPField6. Any name not matched below falls through to RadioButton3.
    if (control == "CheckBox1") {
        w->applyCheckBox(w->CheckBox1, value != 0);
        return w->EditFieldA->text();
    }
    if (control == "CheckBox2") {
        w->applyCheckBox(w->CheckBox2, value != 0);
        return w->EditFieldB->text();
    }
    if (control == "CheckBox3") {
        w->applyCheckBox(w->CheckBox3, value != 0);
        return w->FTPField7->text();
    }
    if (control == "RadioButton1") {
        w->applyRadio(w->RadioButton1, value);
        return w->FormatField1->text();
    }
    if (control == "RadioButton2") {
        w->applyRadio(w->RadioButton2, value);
        return w->FTPField6->text();
    }
    w->applyRadio(w->RadioButton3, value);
    return w->EditFieldC->text();
}

// Reads the default bookmark row through the sqlcipher shell, as another
// program sees the file.
QString defaultRowInFile(const QString &file)
{
    QProcess p;
    // With -batch the shell reads its script from standard input without prompting.
    p.start("sqlcipher", {"-batch", file});
    const QString key = QString::fromUtf8(App::databaseKey());
    // Single quotes in the key are doubled so it stays one SQL string literal. List mode prints
    // each row's columns joined by '|', the form the tests compare against.
    p.write(("PRAGMA key = '" + QString(key).replace("'", "''") +
             "';\n.mode list\nSELECT Name,Server,UserID,Password,Path,Port,Mode,x01,x02,x10 FROM DefaultBK;\n")
                .toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(10000);
    // The key pragma answers "ok" on its own line first.
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // What remains is one line per DefaultBK row, so one row gives a single line.
    lines.removeAll("ok");
    return lines.join('\n');
}

}

class SettingsModelTest : public QObject
{
    Q_OBJECT
private slots:
    void designValues()
    {
        StartedApp run(false);
        QVERIFY(startWithFreshPreferences(run));
        WindowP *w = WindowP::instance();
        // instance() keeps returning the window it built first.
        QCOMPARE(WindowP::instance(), w);  // one instance
        QVERIFY(!w->isVisible());
        QCOMPARE(w->windowTitle(), QString("Preferences"));
        QCOMPARE(w->size(), QSize(680, 480));
        // The title bar offers no close button.
        QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));

        QStringList tabs;
        for (int i = 0; i < w->TabPanel1->count(); ++i)
            tabs << w->TabPanel1->tabText(i);
        QCOMPARE(tabs, QStringList({"Settings", "FTP", "Formats", "System files"}));
        QCOMPARE(w->TabPanel1->currentIndex(), 0);

        // Building the window sets no mirror, though "YYYY/MM/DD" shows on.
        for (QLineEdit *mirror : {w->EditFieldA, w->EditFieldB, w->EditFieldC, w->FormatField1, w->FTPField6,
                                  w->FTPField7, w->FormatField2}) {
            QVERIFY2(mirror->text().isEmpty(), qPrintable(mirror->objectName()));
        }
        for (QLineEdit *hidden : {w->EditFieldA, w->EditFieldB, w->EditFieldC, w->FormatField1, w->FTPField6,
                                  w->FTPField7, w->EditField2})
            QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
        // memberOn gives the index of the checked member, or -1 when none is. Only RadioButton1
        // starts with one.
        QCOMPARE(memberOn(w->RadioButton1), 0);
        QCOMPARE(memberOn(w->RadioButton2), -1);
        QCOMPARE(memberOn(w->RadioButton3), -1);
        QVERIFY(!w->CheckBox1->isChecked() && !w->CheckBox2->isChecked() && !w->CheckBox3->isChecked());
        for (QWidget *off : std::initializer_list<QWidget *>{w->ExField1, w->ExField2, w->PushButton1, w->CheckBox1,
                                                             w->DefaultField1, w->AddressField})
            QVERIFY2(!off->isEnabled(), qPrintable(off->objectName()));
        QCOMPARE(w->FTPField3->echoMode(), QLineEdit::Password);

        // Texts as designed, misspellings included.
        QCOMPARE(w->SetButton1->toolTip(), QString("Click to set the default folder where to save httaccess files"));
        QCOMPARE(w->GroupBox3->toolTip(),
                 QString("Control the position of each window.  If you set each of the horizontal and vertical "
                         "positions to 0, then the application window will open at the top left corner of the "
                         "desktop.  Other windows will follow accordingly."));
        QCOMPARE(w->FTPField4->toolTip(), QString("A path must end with a slash (/)"));
        QCOMPARE(w->FormatField2->toolTip(), QString("Enter one character or more as a separator"));
        QStringList captions;
        for (auto *b : w->RadioButton1)
            captions << b->text();
        QCOMPARE(captions, QStringList({"YYYY/MM/DD", "YY/MM/DD", "MM/DD/YYYY", "MM/DD/YY", "DD/MM/YYYY", "DD/MM/YY"}));
        QCOMPARE(w->StaticText8->text().split('\n').size(), 16);
        QCOMPARE(w->StaticText8->text().split('\n').last(), QString("x10"));

        // Only the five bookmark fields are tab stops.
        QStringList tabStops;
        // findChildren searches all descendants, so nested controls count. Any widget whose focus
        // policy includes TabFocus is listed.
        for (QWidget *c : w->findChildren<QWidget *>())
            if (c->focusPolicy() & Qt::TabFocus)
                tabStops << c->objectName();
        tabStops.sort();
        QCOMPARE(tabStops, QStringList({"FTPField1", "FTPField2", "FTPField3", "FTPField4", "FTPField5"}));
    }

    void mirrors_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QList<int>>("values");
        // Each row applies its values in order to one control and expects the mirror after each
        // step.
        QTest::addColumn<QStringList>("mirror");  // after each value

        QTest::newRow("CheckBox1 on, then off") << "CheckBox1" << QList<int>{1, 0} << QStringList{"1", "0"};
        // Applying the state the control already has still writes the mirror, turning the empty
        // EditFieldB into "0".
        QTest::newRow("CheckBox2 off, already off") << "CheckBox2" << QList<int>{0} << QStringList{"0"};
        QTest::newRow("CheckBox3 on twice") << "CheckBox3" << QList<int>{1, 1} << QStringList{"1", "1"};
        QTest::newRow("YYYY/MM/DD, already on") << "RadioButton1" << QList<int>{0} << QStringList{"0"};
        QTest::newRow("DD/MM/YY, MM/DD/YYYY, again")
            << "RadioButton1" << QList<int>{5, 2, 2} << QStringList{"5", "2", "2"};
        QTest::newRow("Active, then Passive") << "RadioButton2" << QList<int>{1, 0} << QStringList{"1", "0"};
        // Mode 7 matches neither RadioButton2 member, so the mirror keeps the "1" from the
        // previous step. On a fresh window, -1 leaves it empty.
        QTest::newRow("mode outside the pair keeps the mirror")
            << "RadioButton2" << QList<int>{1, 7} << QStringList{"1", "1"};
        QTest::newRow("mode outside the pair on a fresh window")
            << "RadioButton2" << QList<int>{-1} << QStringList{""};
        QTest::newRow("Windows, Mac, Linux") << "RadioButton3" << QList<int>{2, 1, 0} << QStringList{"2", "1", "0"};
        // Server OS 3 lies outside the three members and keeps the earlier "2".
        QTest::newRow("server OS 3 keeps the mirror") << "RadioButton3" << QList<int>{2, 3} << QStringList{"2", "2"};
    }

    void mirrors()
    {
        QFETCH(QString, control);
        QFETCH(QList<int>, values);
        QFETCH(QStringList, mirror);
        StartedApp run(false);
        QVERIFY(startWithFreshPreferences(run));
        WindowP *w = WindowP::instance();
        for (int i = 0; i < values.size(); ++i) {
            QCOMPARE(applyAndReadMirror(w, control, values[i]), mirror[i]);
            // Out-of-range values never leave any array below -1.
            QVERIFY(memberOn(w->RadioButton1) >= -1 && memberOn(w->RadioButton2) >= -1 &&
                    memberOn(w->RadioButton3) >= -1);
        }
    }

    void userClicksReachTheMirrors()
    {
        StartedApp run(false);
        QVERIFY(startWithFreshPreferences(run));
        WindowP *w = WindowP::instance();
        // click() emits the control's signals, so the handlers update the mirrors as a user's
        // click would. Toggling twice gives "1", then "0".
        w->CheckBox2->click();
        QCOMPARE(w->EditFieldB->text(), QString("1"));
        w->CheckBox2->click();
        QCOMPARE(w->EditFieldB->text(), QString("0"));
        w->CheckBox3->click();
        QCOMPARE(w->FTPField7->text(), QString("1"));
        w->RadioButton1[3]->click();
        QCOMPARE(w->FormatField1->text(), QString("3"));
        QCOMPARE(memberOn(w->RadioButton1), 3);
        w->RadioButton2[1]->click();
        QCOMPARE(w->FTPField6->text(), QString("1"));
        w->RadioButton3[2]->click();
        QCOMPARE(w->EditFieldC->text(), QString("2"));
        w->RadioButton3[0]->click();
        QCOMPARE(w->EditFieldC->text(), QString("0"));
        QCOMPARE(memberOn(w->RadioButton3), 0);
    }

    // A click on the member that is already on still runs the array's
    // handler: a new separator reaches the dates, an odd stored mode is
    // replaced.
    void reClickingTheCurrentMember()
    {
        StartedApp run(false);
        QVERIFY(startWithFreshPreferences(run));
        Window1 *main = Window1::instance();
        // The row's fields are year 2024, month 3 and day 9. Member 4, DD/MM/YYYY, shows it as
        // "09/03/2024", with day and month padded to two digits.
        main->Listbox1->addRow({"10.0.0.1", "", "", "2024", "3", "9"});
        WindowP *w = WindowP::instance();
        w->RadioButton1[4]->click();
        QCOMPARE(main->Listbox1->cell(0, 1), QString("09/03/2024"));
        w->FormatField2->setText("-");
        QVERIFY(w->RadioButton1[4]->isChecked());
        // Clicking the member that is already on rewrites the dates with the new separator "-".
        w->RadioButton1[4]->click();
        QCOMPARE(memberOn(w->RadioButton1), 4);
        QCOMPARE(main->Listbox1->cell(0, 1), QString("09-03-2024"));

        // The default bookmark's mode "7" matches no member; Passive stays on.
        w->RadioButton2[0]->click();
        w->FTPField6->setText("7");
        QVERIFY(w->RadioButton2[0]->isChecked());
        // Re-clicking replaces the unmatched "7" with the member's own "0".
        w->RadioButton2[0]->click();
        QCOMPARE(w->FTPField6->text(), QString("0"));
        QCOMPARE(memberOn(w->RadioButton2), 0);

        w->RadioButton3[1]->click();
        w->EditFieldC->setText("9");
        // The server OS mirror "9" is replaced in the same way, by "1".
        w->RadioButton3[1]->click();
        QCOMPARE(w->EditFieldC->text(), QString("1"));
    }

    void dateFormatAndTheSeparator_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("shown");  // the first row's date afterwards
        // With no rows, an empty separator stays empty, so "/" is supplied only when there are
        // dates to write. A non-empty separator is kept blanks and all, giving "09 - 03 - 2024".
        QTest::newRow("empty list, empty separator") << 0 << "" << "" << "";
        QTest::newRow("rows, empty separator") << 2 << "" << "/" << "09/03/2024";
        QTest::newRow("rows, separator kept") << 2 << " - " << " - " << "09 - 03 - 2024";
    }

    void dateFormatAndTheSeparator()
    {
        QFETCH(int, rows);
        QFETCH(QString, separator);
        QFETCH(QString, after);
        QFETCH(QString, shown);
        StartedApp run(false);
        QVERIFY(startWithFreshPreferences(run));
        Window1 *main = Window1::instance();
        for (int i = 0; i < rows; ++i)
            main->Listbox1->addRow({QString("10.0.0.%1").arg(i), "", "", "2024", "3", "9"});
        WindowP *w = WindowP::instance();
        w->FormatField2->setText(separator);
        w->applyRadio(w->RadioButton1, 4);
        QCOMPARE(w->FormatField1->text(), QString("4"));
        QCOMPARE(w->FormatField2->text(), after);
        // The separator is in place before the dates are written with it.
        QCOMPARE(main->Listbox1->cell(0, 1), shown);
        // Re-applying the member already on runs the handler again.
        w->FormatField2->clear();
        w->applyRadio(w->RadioButton1, 4);
        // After clearing the separator, re-applying member 4 restores "/" only when the list has
        // rows.
        QCOMPARE(w->FormatField2->text(), rows ? QString("/") : QString());
    }

    void defaultBookmarkWriter_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("storedPath");
        QTest::addColumn<QString>("storedPort");
        // An empty path keeps the stored "public_html/". The slash test looks past trailing
        // blanks: "a/  " already ends in a slash, while "  a  " and "   " get one after their
        // blanks. An empty or non-numeric port is stored as 21, while "0" and "990" stay.
        QTest::newRow("empty path keeps the stored one, port 990") << "" << "990" << "public_html/" << "990";
        QTest::newRow("slash appended, port 0") << "a" << "0" << "a/" << "0";
        QTest::newRow("final slash kept, empty port") << "a/" << "" << "a/" << "21";
        QTest::newRow("blanks kept, slash after them, letters as port") << "  a  " << "ab" << "  a  /" << "21";
        QTest::newRow("blanks only") << "   " << "2121" << "   /" << "2121";
        QTest::newRow("blanks after the final slash") << "a/  " << "21" << "a/  " << "21";
    }

    void defaultBookmarkWriter()
    {
        QFETCH(QString, path);
        QFETCH(QString, port);
        QFETCH(QString, storedPath);
        QFETCH(QString, storedPort);
        StartedApp run;
        QVERIFY(run.started);
        WindowP *w = WindowP::instance();
        // Server blanks are stored as typed, not trimmed.
        w->FTPField1->setText(" ftp.example.org ");
        w->FTPField2->setText("o'brien");
        // Quotes and SQL text in the user and password come back verbatim from the file, and the
        // DefaultBK row still exists afterwards.
        w->FTPField3->setText("pa'ss'); DROP TABLE DefaultBK;--");
        w->FTPField4->setText(path);
        w->FTPField5->setText(port);
        // RadioButton2 member 1 stores Mode "1", and CheckBox3 on stores x01 "1". x02 and x10 stay
        // empty.
        w->applyRadio(w->RadioButton2, 1);
        w->applyCheckBox(w->CheckBox3, true);
        w->FTPButton1_Action();
        QVERIFY(run.prompts->asked.empty());
        // The row is read through a separate process, so the check sees what reached the database
        // file.
        QCOMPARE(defaultRowInFile(run.home.databasePath()),
                 QStringList({"Default", " ftp.example.org ", "o'brien", "pa'ss'); DROP TABLE DefaultBK;--",
                              storedPath, storedPort, "1", "1", "", ""})
                     .join('|'));

        // Written again unchanged, and never a second row.
        w->FTPButton1_Action();
        // A second write updates the existing row: there is still one row with the same path.
        const auto rows = app()->myDB2->select("SELECT Name, Path, Port FROM DefaultBK");
        QVERIFY(rows);
        QCOMPARE(rows->rowCount(), 1);
        QCOMPARE(rows->value(0, "Path"), storedPath);
    }

    // "Close" as the user ends the Preferences window: the FTP tab reaches
    // the default bookmark row, and the settings file gets its eight lines.
    void closeWritesTheDefaultBookmark()
    {
        StartedApp run;
        QVERIFY(run.started);
        Window1 *main = Window1::instance();
        WindowP *w = WindowP::instance();
        main->hide();
        w->show();
        w->FTPField1->setText("ftp.example.org");
        w->FTPField2->setText("me");
        // The password keeps its blanks, path "www" gets "/" appended, and CheckBox3 off stores
        // x01 "0".
        w->FTPField3->setText(" p w ");
        w->FTPField4->setText("www");
        w->FTPField5->setText("2121");
        w->applyRadio(w->RadioButton2, 1);
        w->applyCheckBox(w->CheckBox3, false);
        w->CloseButton1_Action();
        QVERIFY(run.prompts->asked.empty());
        QCOMPARE(defaultRowInFile(run.home.databasePath()),
                 QString("Default|ftp.example.org|me| p w |www/|2121|1|0||"));
        // Eight newline characters mean eight ended lines.
        QCOMPARE(readFile(app()->dFdr2).count('\n'), 8);
        QVERIFY(!w->isVisible());
        QVERIFY(main->isVisible());
    }

    void modeTextIsWrittenBackUnchecked()
    {
        StartedApp run;
        QVERIFY(run.started);
        WindowP *w = WindowP::instance();
        // The mirrors are stored as text without checking: Mode "7" though no member matches, and
        // an empty x01.
        w->FTPField6->setText("7");
        w->FTPField7->setText("");
        w->FTPButton1_Action();
        const auto row = app()->myDB2->select("SELECT Mode, x01 FROM DefaultBK");
        QVERIFY(row && row->rowCount() == 1);
        QCOMPARE(row->value(0, "Mode"), QString("7"));
        QCOMPARE(row->value(0, "x01"), QString(""));
    }

    void writerFailures_data()
    {
        QTest::addColumn<QString>("breakWith");
        QTest::addColumn<QString>("message");
        // Renaming the table leaves the writer no DefaultBK row to set, giving the generic
        // message. The trigger's RAISE(ABORT) fails the update with SQLite's constraint code 19
        // and the text "refused".
        QTest::newRow("no row set") << "ALTER TABLE DefaultBK RENAME TO Gone" << "An error has occurred.";
        QTest::newRow("update refused")
            << "CREATE TRIGGER refuse BEFORE UPDATE ON DefaultBK BEGIN SELECT RAISE(ABORT, 'refused'); END"
            << "Database Error: 19\n\nrefused";
    }

    void writerFailures()
    {
        QFETCH(QString, breakWith);
        QFETCH(QString, message);
        StartedApp run;
        QVERIFY(run.started);
        // The table is broken before Close, so the bookmark write fails.
        QVERIFY(app()->myDB2->execute(breakWith));
        WindowP *w = WindowP::instance();
        w->show();
        w->FTPField1->setText("server");
        w->CloseButton1_Action();
        QCOMPARE(run.prompts->messages(), QStringList{message});
        // The failed write leaves no transaction open.
        QVERIFY(!app()->myDB2->inTransaction());
        // Nothing of the row changed; "Close" still wrote the settings file
        // and left the dialog.
        const QString table = breakWith.contains("RENAME") ? "Gone" : "DefaultBK";
        const auto row = app()->myDB2->select("SELECT Server FROM " + table);
        QVERIFY(row && row->rowCount() == 1);
        QCOMPARE(row->value(0, "Server"), QString(""));
        // Close still wrote the settings file and hid the window despite the database error.
        QCOMPARE(readFile(app()->dFdr2).count('\n'), 8);
        QVERIFY(!w->isVisible());
        QVERIFY(Window1::instance()->isVisible());
    }

    void numericTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<double>("value");
        // isNumeric accepts the text only when all of it is a number, exponent included. val reads
        // a leading number and ignores the rest, so "12ab" gives 12 and " 21 " gives 21 while
        // neither counts as numeric. Empty text and letters give 0.
        QTest::newRow("digits") << "990" << true << 990.0;
        QTest::newRow("fraction") << "1.0" << true << 1.0;
        QTest::newRow("sign") << "-20.9" << true << -20.9;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("letters") << "ab" << false << 0.0;
        QTest::newRow("number then letters") << "12ab" << false << 12.0;
        QTest::newRow("blanks around") << " 21 " << false << 21.0;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
    }

    void numericTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, numeric);
        QFETCH(double, value);
        QCOMPARE(isNumeric(text), numeric);
        QCOMPARE(val(text), value);
        // toInt32 must match a C++ conversion to int32_t, which cuts toward zero, so -20.9 becomes
        // -20.
        QCOMPARE(toInt32(val(text)), std::int32_t(value));
    }
};

QTEST_MAIN(SettingsModelTest)
#include "test_settings_model.moc"
