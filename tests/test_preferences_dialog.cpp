/*
 * Tests for the preferences window. Each slot starts the app through StartedApp, whose scripted
 * prompter is reachable as run.prompts, and then calls the window's actions or clicks its buttons.
 * The slots check the computed default position against a fixed screen area, how choosing an
 * export folder updates the field, its tooltip and MyFolder, which folders the open buttons
 * reveal, and the shared menu rule.
 */
#include "core/app.h"
#include "core/preferences_window.h"
#include "main_window/main_window.h"
#include "platform/menus.h"
#include "platform/screen.h"
#include "support/menu_rule.h"
#include "support/test_env.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

class PreferencesDialogTest : public QObject
{
    Q_OBJECT
private slots:
    void defaultPosition_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("mainFrame");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("top");
        // (1440 - 600) / 2 = 420; 22 + (878 - 400) / 2 = 261
        QTest::newRow("inside, even") << QRect(0, 22, 1440, 878) << QRect(300, 300, 600, 400) << "420" << "261";
        // 50 + (1441 - 600) / 2 = 470.5; 22 + (879 - 400) / 2 = 261.5: the halves are dropped
        QTest::newRow("inside, odd") << QRect(50, 22, 1441, 879) << QRect(300, 300, 600, 400) << "470" << "261";
        // A main frame reaching outside the area no longer follows the centring sums above: both
        // such rows, with different areas and frames, expect 480 and 360.
        QTest::newRow("left of the area") << QRect(50, 22, 1440, 878) << QRect(20, 300, 600, 400) << "480" << "360";
        QTest::newRow("above the area") << QRect(0, 100, 1440, 878) << QRect(300, 60, 600, 400) << "480" << "360";
    }

    void defaultPosition()
    {
        QFETCH(QRect, area);
        QFETCH(QRect, mainFrame);
        QFETCH(QString, left);
        QFETCH(QString, top);
        StartedApp run;
        // The screen area is fixed to the row's rectangle, so the expected numbers do not depend
        // on the real display.
        Screen::setFixed(area);
        Window1 *main = Window1::existing();
        main->resize(mainFrame.size());
        main->move(mainFrame.topLeft());
        // The window system may apply the move later, so the position is polled for up to two
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(main->pos(), mainFrame.topLeft(), 2000);
        QCOMPARE(main->size(), mainFrame.size());

        WindowP *prefs = WindowP::instance();
        const QPoint prefsAt = prefs->pos();
        // The settings file is read before the action so the test can prove afterwards that
        // nothing was written.
        const QByteArray settings = readFile(app()->dFdr2);
        // The action fills the two fields with the computed position. It moves neither window and
        // disables its own button.
        prefs->PushButton1_Action();
        QCOMPARE(prefs->ExField1->text(), left);
        QCOMPARE(prefs->ExField2->text(), top);
        // Nothing moves and nothing is written.
        QCOMPARE(main->pos(), mainFrame.topLeft());
        QCOMPARE(prefs->pos(), prefsAt);
        QCOMPARE(readFile(app()->dFdr2), settings);
        QVERIFY(!prefs->PushButton1->isEnabled());
    }

    void setFolder_data()
    {
        QTest::addColumn<QString>("before");  // "existing", "gone" or "empty"
        QTest::addColumn<bool>("choose");
        QTest::addColumn<bool>("hasDesktop");
        QTest::newRow("existing, chosen") << "existing" << true << true;
        QTest::newRow("existing, cancelled") << "existing" << false << true;
        QTest::newRow("gone, cancelled") << "gone" << false << true;
        QTest::newRow("empty, chosen") << "empty" << true << true;
        QTest::newRow("empty, no Desktop") << "empty" << false << false;
    }

    void setFolder()
    {
        QFETCH(QString, before);
        QFETCH(bool, choose);
        QFETCH(bool, hasDesktop);
        StartedApp run;
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (hasDesktop)
            QVERIFY(QDir().mkpath(desktop));
        const QString existing = run.home.path() + "/exports";
        const QString chosen = run.home.path() + "/new exports";
        QVERIFY(QDir().mkpath(existing));
        QVERIFY(QDir().mkpath(chosen));

        WindowP *prefs = WindowP::instance();
        QString previous;
        if (before == "existing")
            previous = existing;
        else if (before == "gone")
            previous = run.home.path() + "/removed";
        prefs->DefaultField1->setText(previous);
        prefs->DefaultField1->setToolTip(previous);
        // Seeded with a stale value, so the test can see it replaced: by the chosen folder, or by
        // an empty string when the dialog is cancelled.
        prefs->MyFolder = "stale";

        // The prompter gets one answer, and an empty answer stands for Cancel.
        run.prompts->fileAnswers = {choose ? chosen : QString()};
        prefs->SetButton1->click();

        QCOMPARE(run.prompts->kinds(), QStringList({"folder"}));
        const auto &asked = run.prompts->asked.front();
        QCOMPARE(asked.text, QString("Seleting a default export folder..."));
        QCOMPARE(asked.extra, QString("Select"));
        // The scripted prompter records the prompt and the start folder together.
        QCOMPARE(asked.detail, "The export destination will automatically point to this folder|" +
                                   (before == "existing" ? existing : hasDesktop ? desktop : QDir::homePath()));

        // On Cancel the field and its tooltip keep their previous text.
        const QString expected = choose ? chosen : previous;
        QCOMPARE(prefs->DefaultField1->text(), expected);
        QCOMPARE(prefs->DefaultField1->toolTip(), expected);
        QCOMPARE(prefs->MyFolder, choose ? chosen : QString());
    }

    void showAndOpenOnlyExistingFolders_data()
    {
        // Only an existing absolute folder is revealed. "relative" names a folder that does exist
        // under home, yet it is still refused.
        QTest::addColumn<QString>("field");  // "folder", "gone", "file", "relative", "empty"
        QTest::addColumn<bool>("revealed");
        QTest::newRow("existing folder") << "folder" << true;
        QTest::newRow("removed folder") << "gone" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("relative path") << "relative" << false;
        QTest::newRow("empty") << "empty" << false;
    }

    void showAndOpenOnlyExistingFolders()
    {
        QFETCH(QString, field);
        QFETCH(bool, revealed);
        StartedApp run;
        const QString folder = run.home.path() + "/exports";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(run.home.path() + "/notes.txt", "x"));
        QString text;
        if (field == "folder")
            text = folder;
        else if (field == "gone")
            text = folder + "/removed";
        else if (field == "file")
            text = run.home.path() + "/notes.txt";
        else if (field == "relative")
            text = "exports";
        WindowP *prefs = WindowP::instance();
        prefs->DefaultField1->setText(text);

        prefs->OpenButton1->click();
        if (revealed) {
            QCOMPARE(run.prompts->kinds(), QStringList({"reveal"}));
            QCOMPARE(run.prompts->asked.front().text, folder);
        } else {
            // No recorded prompt means nothing was revealed.
            QVERIFY(run.prompts->asked.empty());
        }
        QCOMPARE(prefs->DefaultField1->text(), text);
    }

    void openDataFolder()
    {
        StartedApp run;
        WindowP *prefs = WindowP::instance();
        prefs->OpenButton->click();
        QCOMPARE(run.prompts->kinds(), QStringList({"reveal"}));
        // OpenButton reveals the app's data folder itself.
        QCOMPARE(run.prompts->asked.front().text, app()->dFdr);

        // A data folder that has gone is not opened.
        run.prompts->clear();
        // Once the data folder is removed, the same click records no prompt.
        QVERIFY(QDir(app()->dFdr).removeRecursively());
        prefs->OpenButton->click();
        QVERIFY(run.prompts->asked.empty());
    }

    void menuRule()
    {
        StartedApp run;
        // An empty string from the rule check means the window's menus pass.
        QCOMPARE(auxiliaryMenuRuleBroken(*WindowP::instance()), QString());
    }
};

QTEST_MAIN(PreferencesDialogTest)
#include "test_preferences_dialog.moc"
