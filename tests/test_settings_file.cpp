// The settings file: reading it into the settings model, writing it on
// "Close", and the round trip between the two.
#include "core/app.h"
#include "core/preferences_window.h"
#include "core/startup.h"
#include "core/window_position.h"
#include "main_window/main_window.h"
#include "platform/screen.h"
#include "support/settings_fixture.h"
#include "support/test_env.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Joins the four hidden mirrors that the reader and Close keep in step with the controls.
// EditFieldA follows CheckBox1, EditFieldB follows CheckBox2, FormatField1 follows the
// RadioButton1 date format and EditFieldC follows the RadioButton3 server OS. A window whose
// mirrors are all unset gives "|||".
QString mirrors(WindowP *w)
{
    return QStringList({w->EditFieldA->text(), w->EditFieldB->text(), w->FormatField1->text(), w->EditFieldC->text()})
        .join('|');
}

// Holds the eight values the reader stores in App, one per settings-file line. The rows expect
// them trimmed, so "  7 \r\n" becomes "7". When nothing was read, the result is seven bars,
// "|||||||".
QString myTexts()
{
    App *a = app();
    return QStringList({a->MyText01, a->MyText02, a->MyText03, a->MyText04, a->MyText05, a->MyText06, a->MyText07,
                        a->MyText08})
        .join('|');
}

// Everything the settings file carries, as the model holds it.
QStringList settingsSnapshot()
{
    // The order matters because roundTripAcrossARestart compares two snapshots element by element.
    // Index 0 is ExField1, which that test checks against the centred x. The last two entries are
    // the main window's position.
    WindowP *w = WindowP::instance();
    Window1 *main = Window1::instance();
    return {w->ExField1->text(),
            w->ExField2->text(),
            w->EditFieldA->text(),
            w->DefaultField1->text(),
            w->DefaultField1->toolTip(),
            w->FormatField1->text(),
            w->FormatField2->text(),
            w->EditFieldB->text(),
            w->EditFieldC->text(),
            QString::number(w->CheckBox1->isChecked()),
            QString::number(w->CheckBox2->isChecked()),
            QString::number(memberOn(w->RadioButton1)),
            QString::number(memberOn(w->RadioButton3)),
            QString::number(main->x()),
            QString::number(main->y())};
}

// Starts the application with a data folder that has no settings file yet, so
// nothing is applied at start-up and the test controls what the reader meets.
bool startWithoutSettingsFile(StartedApp &run)
{
    // Without this folder the start fails. With the folder but no Preferences.txt in it, start-up
    // has nothing to apply and leaves WindowP uncreated, which reader checks.
    if (!QDir().mkpath(run.home.dataFolder()))
        return false;
    return run.start();
}

QString desktop(const StartedApp &run)
{
    return run.home.path() + "/home/Desktop";
}

}

class SettingsFileTest : public QObject
{
    Q_OBJECT
private slots:
    void reader_data()
    {
        QTest::addColumn<QByteArray>("content");  // %EXPORT% stands for an existing folder
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("before");  // main window's position when the reader runs
        QTest::addColumn<QPoint>("position");  // as read, moved as far as it takes to lie inside the area
        QTest::addColumn<QString>("exFields");
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("askToSave");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<int>("serverOs");
        QTest::addColumn<QString>("mirrors");  // EditFieldA|EditFieldB|FormatField1|EditFieldC
        QTest::addColumn<bool>("exportFolder");  // false: the Desktop
        QTest::addColumn<QString>("texts");  // MyText01..08

        // The rows fit a 580 by 360 main window. Centring it in this area gives x = (980 - 580) /
        // 2 = 200 and y = 22 + (700 - 360) / 2 = 192, which is the "empty file" position.
        const QRect area(0, 22, 980, 700);
        // Room for the fallback place, 480/360, and for a window at 500.
        const QRect large(0, 22, 1280, 1000);
        // This start lies inside the area. Rows that start left of it (x -10) or above it (y 10
        // against top 22) expect the fixed fallback 480/360 instead of the centred place.
        const QPoint inside(10, 30);
        QTest::newRow("empty file") << QByteArray() << area << inside << QPoint(200, 192) << "200|192" << false
                                    << false << 0 << "/" << 0 << "0|0|0|0" << false << "|||||||";
        QTest::newRow("default position, left outside the area")
            << QByteArray() << large << QPoint(-10, 30) << QPoint(480, 360) << "480|360" << false << false << 0 << "/"
            << 0 << "0|0|0|0" << false << "|||||||";
        QTest::newRow("default position, top outside the area")
            << QByteArray() << large << QPoint(10, 10) << QPoint(480, 360) << "480|360" << false << false << 0 << "/"
            << 0 << "0|0|0|0" << false << "|||||||";
        // Odd differences round down: x = 5 + (1001 - 580) / 2 = 5 + 210 = 215, and y = (701 -
        // 360) / 2 = 170.
        QTest::newRow("default position, odd difference")
            << QByteArray() << QRect(5, 0, 1001, 701) << inside << QPoint(215, 170) << "215|170" << false << false
            << 0 << "/" << 0 << "0|0|0|0" << false << "|||||||";
        // An empty y ends at the area top, as a 0 does in the next row, so "100\n\n" lands at
        // (100, 22). Only when both position lines are empty is the window centred.
        QTest::newRow("top line empty") << QByteArray("100\n\n") << area << inside << QPoint(100, 22) << "100|"
                                        << false << false << 0 << "/" << 0 << "0|0|0|0" << false << "100|||||||";
        QTest::newRow("both position lines 0")
            << QByteArray("0\n0\n") << area << inside << QPoint(0, 22) << "0|0" << false << false << 0 << "/" << 0
            << "0|0|0|0" << false << "0|0||||||";
        // Fractions are cut, not rounded: 100.7 and 50.9 give (100, 50). ExField1, ExField2 and
        // the texts keep the lines as written.
        QTest::newRow("position with fractions")
            << QByteArray("100.7\n50.9\n") << area << inside << QPoint(100, 50) << "100.7|50.9" << false << false << 0
            << "/" << 0 << "0|0|0|0" << false << "100.7|50.9||||||";
        // "1.0" counts as 1 and switches CheckBox1 on. "03" matches no date member, so the format
        // stays on 0 with mirror "0". Server OS "2" sets EditFieldC to "2", and y = 2 is pushed
        // down to 22.
        QTest::newRow("1.0 switches on, 03 is no date code")
            << QByteArray("1\n2\n1.0\n%EXPORT%\n03\n-\n1\n2\n") << area << inside << QPoint(1, 22) << "1|2" << true
            << true << 0 << "-" << 2 << "1|1|0|2" << true << "1|2|1.0|%EXPORT%|03|-|1|2";
        // Code 6 and server OS 3 match no member. The format stays on 0, and RadioButton3 stays
        // unset (-1) with an empty mirror. The separator " - " is trimmed to "-", and folder "0"
        // falls back to the Desktop.
        QTest::newRow("code 6, server OS 3, separator with blanks")
            << QByteArray("\n\n2\n0\n6\n - \n0\n3\n") << area << inside << QPoint(200, 192) << "200|192" << false
            << false << 0 << "-" << -1 << "0|0|0|" << false << "||2|0|6|-|0|3";
        QTest::newRow("code 3, Mac, vanished export folder")
            << QByteArray("5\n6\n\n/no/such/folder\n3\n.\n\n1\n") << area << inside << QPoint(5, 22) << "5|6" << false
            << false << 3 << "." << 1 << "0|0|3|1" << false << "5|6||/no/such/folder|3|.||1";
        // CR LF line ends and surrounding blanks are stripped before each value is applied, so "
        // 1" and "1 " still switch the boxes on.
        QTest::newRow("code 5, CR LF line ends, blanks around values")
            << QByteArray("  7 \r\n8\r\n 1\r\n%EXPORT%  \r\n5\r\n::\r\n1 \r\n0\r\n") << area << inside << QPoint(7, 22)
            << "7|8" << true << true << 5 << "::" << 0 << "1|1|5|0" << true << "7|8|1|%EXPORT%|5|::|1|0";
        // A ninth line, even an empty one, makes the reader apply none of the first eight. The
        // position is centred and every text stays empty.
        QTest::newRow("nine lines, the ninth empty")
            << QByteArray("1\n2\n1\n%EXPORT%\n3\n-\n1\n2\n\n") << area << inside << QPoint(200, 192) << "200|192"
            << false << false << 0 << "/" << 0 << "0|0|0|0" << false << "|||||||";
        // Here "500" alone becomes the first text and x. It fits the large area because 500 + 580
        // <= 1280. The empty y goes to the top, 22.
        QTest::newRow("nine lines, the ninth 500")
            << QByteArray("1\n2\n1\n%EXPORT%\n3\n-\n1\n2\n500\n") << large << inside << QPoint(500, 22) << "500|"
            << false << false << 0 << "/" << 0 << "0|0|0|0" << false << "500|||||||";
        QTest::newRow("three lines") << QByteArray("100\n200\n1\n") << area << inside << QPoint(100, 200)
                                     << "100|200" << true << false << 0 << "/" << 0 << "1|0|0|0" << false
                                     << "100|200|1|||||";
        // The last line counts even without a line end. "2" is not 1, so CheckBox1 stays off.
        QTest::newRow("no line end after the last line")
            << QByteArray("100\n200\n2") << area << inside << QPoint(100, 200) << "100|200" << false << false << 0
            << "/" << 0 << "0|0|0|0" << false << "100|200|2|||||";
    }

    void reader()
    {
        QFETCH(QByteArray, content);
        QFETCH(QRect, area);
        QFETCH(QPoint, before);
        QFETCH(QPoint, position);
        QFETCH(QString, exFields);
        QFETCH(bool, update);
        QFETCH(bool, askToSave);
        QFETCH(int, format);
        QFETCH(QString, separator);
        QFETCH(int, serverOs);
        QFETCH(QString, mirrors);
        QFETCH(bool, exportFolder);
        QFETCH(QString, texts);

        StartedApp run(false);
        QVERIFY(startWithoutSettingsFile(run));
        QVERIFY(!WindowP::existing());
        const QString folder = run.home.path() + "/export";
        QVERIFY(QDir().mkpath(folder));
        // The same existing folder goes into the file and into the expected texts, so rows can
        // name a folder that is really there.
        content.replace("%EXPORT%", folder.toUtf8());
        texts.replace("%EXPORT%", folder);
        // dFdr2 is the path the reader opens.
        QVERIFY(writeFile(app()->dFdr2, content));
        // Pins the available area the reader fits the window into.
        Screen::setFixed(area);
        Window1 *main = Window1::instance();
        // The main window is placed first because the reader's choice between centring and the
        // 480/360 fallback depends on where it is when ReadSettings runs.
        main->move(before);
        QCOMPARE(main->pos(), before);

        app()->ReadSettings();

        // The reader creates WindowP to hold the values but leaves it hidden.
        WindowP *w = WindowP::existing();
        QVERIFY(w);
        QVERIFY(!w->isVisible());
        QCOMPARE(main->pos(), position);
        QCOMPARE(w->pos(), position);
        // The applied position is also kept in Module1's WindowLeft and WindowTop.
        QCOMPARE(Module1::WindowLeft, position.x());
        QCOMPARE(Module1::WindowTop, position.y());
        QCOMPARE(w->ExField1->text() + "|" + w->ExField2->text(), exFields);
        QCOMPARE(w->CheckBox1->isChecked(), update);
        QCOMPARE(w->CheckBox2->isChecked(), askToSave);
        QCOMPARE(memberOn(w->RadioButton1), format);
        QCOMPARE(w->FormatField2->text(), separator);
        QCOMPARE(memberOn(w->RadioButton3), serverOs);
        QCOMPARE(::mirrors(w), mirrors);
        const QString expectedFolder = exportFolder ? folder : desktop(run);
        QCOMPARE(w->DefaultField1->text(), expectedFolder);
        QCOMPARE(w->DefaultField1->toolTip(), expectedFolder);
        QCOMPARE(myTexts(), texts);
        // Reading the file never prompts the user.
        QVERIFY(run.prompts->asked.empty());
    }

    void missingFileAppliesNothing()
    {
        StartedApp run(false);
        QVERIFY(startWithoutSettingsFile(run));
        Window1 *main = Window1::instance();
        // This position differs from any the reader would choose, so an unchanged position shows
        // that nothing was applied.
        main->move(300, 310);
        const int left = Module1::WindowLeft;
        app()->ReadSettings();
        // With no file present, the reader returns before creating WindowP.
        QVERIFY(!WindowP::existing());
        QCOMPARE(main->pos(), QPoint(300, 310));
        QCOMPARE(Module1::WindowLeft, left);
        QCOMPARE(myTexts(), QString("|||||||"));

        // Created later by its first user, with its design values; "Close"
        // then writes empty position lines, so the next start centres.
        WindowP *w = WindowP::instance();
        QCOMPARE(mirrors(w), QString("|||"));
        QCOMPARE(w->FormatField2->text(), QString());
        w->CloseButton1_Action();
        QCOMPARE(readFile(app()->dFdr2), QByteArray("\n\n0\n\n\n/\n0\n\n"));
    }

    void noSettingsFileNamedAppliesTheDefaults()
    {
        StartedApp run(false);
        QVERIFY(startWithoutSettingsFile(run));
        QVERIFY(writeFile(app()->dFdr2, "100\n200\n1\n"));  // never looked at
        // An empty dFdr2 names no file, so the file written above is never opened. The reader
        // still builds WindowP and applies the defaults, unlike the missing-file case.
        app()->dFdr2.clear();
        Screen::setFixed(QRect(0, 0, 980, 700));
        Window1::instance()->move(10, 10);
        app()->ReadSettings();
        WindowP *w = WindowP::existing();
        QVERIFY(w);
        // The window is centred in a top-0 area: (980 - 580) / 2 = 200 and (700 - 360) / 2 = 170.
        QCOMPARE(Window1::instance()->pos(), QPoint(200, 170));
        QCOMPARE(mirrors(w), QString("0|0|0|0"));
        QCOMPARE(w->FormatField2->text(), QString("/"));
        QCOMPARE(w->DefaultField1->text(), desktop(run));
        QCOMPARE(myTexts(), QString("|||||||"));
    }

    void startUpReadsTheFile()
    {
        StartedApp run(false);
        QVERIFY(QDir().mkpath(run.home.dataFolder()));
        QVERIFY(writeFile(run.home.dataFolder() + "/Preferences.txt", "120\n140\n0\n\n4\n.\n1\n1\n"));
        QVERIFY(run.start());
        WindowP *w = WindowP::existing();
        QVERIFY(w);
        QVERIFY(!w->isVisible());
        Window1 *main = Window1::existing();
        QVERIFY(main->isVisible());
        QCOMPARE(main->pos(), QPoint(120, 140));
        QCOMPARE(mirrors(w), QString("0|1|4|1"));
        QCOMPARE(w->FormatField2->text(), QString("."));
        // AddressField shows the data folder as both its text and its tool tip.
        QCOMPARE(w->AddressField->text(), run.home.dataFolder());
        QCOMPARE(w->AddressField->toolTip(), run.home.dataFolder());
    }

    void writerReplacesALongerFile()
    {
        StartedApp run(false);
        QVERIFY(QDir().mkpath(run.home.dataFolder()));
        QVERIFY(writeFile(run.home.dataFolder() + "/Preferences.txt",
                          "10\n20\n1\n\n2\n-\n1\n2\nextra 1\nextra 2\nextra 3\nextra 4\nextra 5\nextra 6\nextra 7\n"));
        QVERIFY(run.start());
        WindowP *w = WindowP::existing();
        QVERIFY(w);
        w->ExField1->setText(" 15 ");
        w->ExField2->clear();
        w->DefaultField1->setText("  /some/folder\t");
        w->applyRadio(w->RadioButton1, 3);
        w->FormatField2->setText("  .  ");
        w->applyCheckBox(w->CheckBox2, true);
        w->applyRadio(w->RadioButton3, 1);
        w->CloseButton1_Action();
        QCOMPARE(readFile(app()->dFdr2), QByteArray("15\n\n0\n/some/folder\n3\n.\n1\n1\n"));
        QVERIFY(run.prompts->asked.empty());
    }

    void roundTripAcrossARestart()
    {
        StartedApp run(false);
        // The area is 1200 wide, so the centred x is (1200 - 580) / 2 = 310, which is checked
        // against ExField1 below.
        Screen::setFixed(QRect(0, 0, 1200, 900));
        QVERIFY(run.start());
        const QString folder = run.home.path() + "/exports";
        QVERIFY(QDir().mkpath(folder));
        WindowP *w = WindowP::instance();
        w->applyCheckBox(w->CheckBox1, true);
        w->applyCheckBox(w->CheckBox2, true);
        w->applyRadio(w->RadioButton1, 4);
        w->FormatField2->setText(" :: ");
        w->applyRadio(w->RadioButton3, 2);
        w->DefaultField1->setText(folder);
        w->DefaultField1->setToolTip(folder);
        w->CloseButton1_Action();
        w->FormatField2->setText("::");  // as it reads back: trimmed
        const QStringList before = settingsSnapshot();
        QCOMPARE(before.at(0), QString::number((1200 - 580) / 2));

        // Moving the main window afterwards does not reach the file.
        Window1::instance()->move(40, 50);

        shutDown();
        // The new start reads the written file, so the main window returns to the saved position
        // rather than (40, 50).
        QVERIFY(startUp());
        QCOMPARE(settingsSnapshot(), before);
    }

    void closeStoresCheckBoxesAndSeparator()
    {
        StartedApp run;
        QVERIFY(run.started);
        WindowP *w = WindowP::instance();
        Window1 *main = Window1::instance();
        // As the Preferences button opens it: main window hidden.
        main->hide();
        w->show();
        w->applyCheckBox(w->CheckBox2, true);
        // Junk in the mirrors shows that Close rewrites them from the check boxes.
        w->EditFieldA->setText("x");
        w->EditFieldB->setText("y");
        w->FormatField2->clear();
        w->CloseButton1_Action();
        // CheckBox1 is off and CheckBox2 is on, giving "0" and "1". The cleared separator becomes
        // "/".
        QCOMPARE(w->EditFieldA->text(), QString("0"));
        QCOMPARE(w->EditFieldB->text(), QString("1"));
        QCOMPARE(w->FormatField2->text(), QString("/"));
        QVERIFY(!w->isVisible());
        QVERIFY(main->isVisible());
        const QList<QByteArray> lines = readFile(app()->dFdr2).split('\n');
        QCOMPARE(lines.size(), 9);  // eight lines, each ended
        QCOMPARE(lines.at(2), QByteArray("0"));
        QCOMPARE(lines.at(5), QByteArray("/"));
        QCOMPARE(lines.at(6), QByteArray("1"));
    }

    void closeRequestHidesInsteadOfClosing()
    {
        StartedApp run;
        QVERIFY(run.started);
        WindowP *w = WindowP::instance();
        Window1 *main = Window1::instance();
        main->hide();
        w->show();
        w->FormatField2->setText("~");
        // close() returns false because the close request is refused. The same instance stays,
        // hidden, and the main window is shown again.
        QVERIFY(!w->close());
        QVERIFY(WindowP::existing() == w);
        QVERIFY(!w->isVisible());
        QVERIFY(main->isVisible());
        QCOMPARE(w->FormatField2->text(), QString("~"));
        QCOMPARE(readFile(app()->dFdr2).split('\n').at(5), QByteArray("~"));
    }

    void failedWriteIsReportedAndKeepsTheOldFile()
    {
        StartedApp run(false);
        QVERIFY(QDir().mkpath(run.home.dataFolder()));
        QVERIFY(writeFile(run.home.dataFolder() + "/Preferences.txt", "1\n2\n"));
        QVERIFY(run.start());
        // The settings file's place is taken by a folder: nothing can be
        // written there.
        const QString blocked = run.home.dataFolder() + "/Blocked";
        QVERIFY(QDir().mkpath(blocked));
        // dFdr2 now names a folder, so opening it for writing fails.
        app()->dFdr2 = blocked;
        WindowP *w = WindowP::instance();
        w->show();
        w->CloseButton1_Action();
        QCOMPARE(run.prompts->messages().size(), 1);
        // Exactly one message is shown, and it begins with the fixed text and the path that could
        // not be written.
        QVERIFY(run.prompts->messages().at(0).startsWith("The settings could not be saved.\n\n" + blocked));
        QVERIFY(QFileInfo(blocked).isDir());
        QVERIFY(!w->isVisible());
        QVERIFY(Window1::instance()->isVisible());
        // The earlier file is unchanged because only dFdr2 was the write target.
        QCOMPARE(readFile(run.home.dataFolder() + "/Preferences.txt"), QByteArray("1\n2\n"));
    }
};

QTEST_MAIN(SettingsFileTest)
#include "test_settings_file.moc"
