// Every window lies inside the free area of a small screen: a 1024 x 768
// screen of the offscreen platform, not a fixed area handed to the code.
#include "core/preferences_window.h"
#include "core/window_position.h"
#include "main_window/add_ip_dialog.h"
#include "main_window/ip_detail_palette.h"
#include "main_window/main_window.h"
#include "platform/menus.h"
#include "preferences/about_window.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "transfer/fetch_palette.h"
#include "transfer/new_bookmark_dialog.h"
#include "transfer/whois_palette.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTemporaryFile>
#include <QtTest>

#include <functional>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QRect kScreen(0, 0, 1024, 768);
constexpr int kWaitMs = 30000;

QRect freeArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QString describe(const QRect &r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The shown windows whose outer frame crosses the edge of the free area.
QStringList offScreen()
{
    QStringList found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip
            && !freeArea().contains(w->frameGeometry()))
            found << w->metaObject()->className() + QString(" at ") + describe(w->frameGeometry());
    }
    return found;
}

void waitShown(QWidget *w)
{
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(w));
}
}

class WindowsOnScreenTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The screen is the platform's own, not Screen::setFixed().
        QCOMPARE(freeArea(), kScreen);
    }

    void everyWindowInsideTheScreen_data()
    {
        QTest::addColumn<QByteArray>("settings");  // the first two lines: where the main window was
        QTest::newRow("centred") << QByteArray("\n\n");
        QTest::newRow("top left corner") << QByteArray("0\n0\n");
        QTest::newRow("right edge") << QByteArray("440\n100\n");
        QTest::newRow("bottom right") << QByteArray("440\n400\n");
        QTest::newRow("saved on a larger screen") << QByteArray("1500\n1000\n");
        QTest::newRow("saved left of this screen") << QByteArray("-900\n-40\n");
    }

    // The transfer palette after a failed Access (its reason shown), the IP
    // detail and whois palettes, then every dialog in turn.
    void everyWindowInsideTheScreen()
    {
        QFETCH(QByteArray, settings);
        StartedApp run(false);
        QVERIFY(QDir().mkpath(run.home.dataFolder()));
        QVERIFY(writeFile(run.home.dataFolder() + "/Preferences.txt", settings + "0\n\n0\n/\n0\n0\n"));
        QVERIFY(run.start());
        Window1 *w = Window1::existing();
        waitShown(w);
        QTRY_VERIFY2_WITH_TIMEOUT(offScreen().isEmpty(), qPrintable(offScreen().join("; ")), 2000);

        chooseSiteBookmark(w, closedPort(), "site", "pw");
        w->ToolItemAccess_Action();
        QPointer<Window4> transfer = Window4::existing();
        QVERIFY(transfer);
        QTRY_VERIFY_WITH_TIMEOUT(transfer->conversationOver() && transfer->ReasonText1->isVisible(), kWaitMs);
        waitShown(transfer);

        Window6 *detail = Window6::instance();
        waitShown(detail);
        Window11 *whois = Window11::instance();
        waitShown(whois);
        QTRY_VERIFY2_WITH_TIMEOUT(offScreen().isEmpty(), qPrintable(offScreen().join("; ")), 2000);
        // Moved in, the whois palette still covers neither of the others.
        for (QWidget *other : {static_cast<QWidget *>(detail), static_cast<QWidget *>(transfer.data())})
            QVERIFY2(!whois->frameGeometry().intersects(other->frameGeometry()),
                     qPrintable(describe(whois->frameGeometry()) + " over " + describe(other->frameGeometry())));

        // The failure's reason, wider than its line, is wrapped inside the
        // palette and seen whole on the screen.
        QLabel *reason = transfer->ReasonText1;
        const QRect shown(reason->mapToGlobal(QPoint(0, 0)), reason->size());
        QVERIFY2(freeArea().contains(shown), qPrintable(describe(shown)));
        QVERIFY(transfer->rect().contains(reason->geometry()));
        const QFontMetrics metrics(reason->font());
        QVERIFY2(metrics.horizontalAdvance(reason->text()) > reason->width(), qPrintable(reason->text()));
        const QRect needed = metrics.boundingRect(QRect(0, 0, reason->width(), 10000), Qt::TextWordWrap, reason->text());
        QVERIFY2(needed.width() <= reason->width() && needed.height() <= reason->height(),
                 qPrintable(describe(needed) + " in " + describe(reason->geometry())));

        // The dialogs, each on its own.
        const std::vector<std::function<QWidget *()>> dialogs = {
            [] {
                menus::choose("HelpAbout");
                return AboutWindow::existing();
            },
            [w] {
                w->_List1Add_Action();
                return Window5::existing();
            },
            [w] {
                w->AddButton1_Action();
                return Window2::existing();
            },
        };
        for (const auto &open : dialogs) {
            QWidget *d = open();
            waitShown(d);
            QTRY_VERIFY2_WITH_TIMEOUT(offScreen().isEmpty(), qPrintable(offScreen().join("; ")), 2000);
            d->close();
        }

        // Preferences opens 56 above the main window, which it hides.
        w->PrefButton1_Action();
        WindowP *prefs = WindowP::existing();
        waitShown(prefs);
        QVERIFY(!w->isVisible());
        QTRY_VERIFY2_WITH_TIMEOUT(offScreen().isEmpty(), qPrintable(offScreen().join("; ")), 2000);
        prefs->CloseButton1_Action();
        waitShown(w);
        QTRY_VERIFY2_WITH_TIMEOUT(offScreen().isEmpty(), qPrintable(offScreen().join("; ")), 2000);
    }

    // The user drags the main window low, partly off the screen, and it
    // stays there; the transfer palette docked beside it grows when its
    // failure's reason is shown, and stays on the screen.
    void growingPaletteStaysOnScreen()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        waitShown(w);
        // Room below the main window's top for the palette as it opens, not
        // for the palette with a reason.
        const QPoint low(200, kScreen.bottom() + 1 - 80);
        w->move(low);
        QTRY_COMPARE_WITH_TIMEOUT(w->pos(), low, 2000);
        chooseSiteBookmark(w, closedPort(), "site", "pw");
        w->ToolItemAccess_Action();
        QPointer<Window4> transfer = Window4::existing();
        QVERIFY(transfer);
        waitShown(transfer);
        const QRect docked = transfer->frameGeometry();
        QVERIFY(!transfer->ReasonText1->isVisible());
        QVERIFY2(freeArea().contains(docked), qPrintable(describe(docked)));
        QCOMPARE(docked.y(), w->frameGeometry().y());
        QTRY_VERIFY_WITH_TIMEOUT(transfer->conversationOver() && transfer->ReasonText1->isVisible(), kWaitMs);
        // Grown where it was, it would cross the screen's bottom.
        QVERIFY(docked.y() + transfer->frameGeometry().height() - 1 > kScreen.bottom());
        QTRY_VERIFY2_WITH_TIMEOUT(freeArea().contains(transfer->frameGeometry()),
                                  qPrintable(describe(transfer->frameGeometry())), 2000);
        QCOMPARE(w->pos(), low);
    }

    // A saved position that is off this screen moves the main window, not
    // the file's lines: back on the larger screen it opens where it was.
    void savedPositionKeptInTheFile()
    {
        StartedApp run(false);
        QVERIFY(QDir().mkpath(run.home.dataFolder()));
        const QString file = run.home.dataFolder() + "/Preferences.txt";
        QVERIFY(writeFile(file, "1500\n1000\n0\n\n0\n/\n0\n0\n"));
        QVERIFY(run.start());
        Window1 *w = Window1::existing();
        waitShown(w);
        QTRY_VERIFY2_WITH_TIMEOUT(freeArea().contains(w->frameGeometry()), qPrintable(describe(w->frameGeometry())),
                                  2000);
        QCOMPARE(w->frameGeometry().right(), kScreen.right());
        QCOMPARE(w->frameGeometry().bottom(), kScreen.bottom());
        QCOMPARE(Module1::WindowLeft, w->x());
        QCOMPARE(Module1::WindowTop, w->y());
        WindowP *prefs = WindowP::existing();
        QCOMPARE(prefs->ExField1->text() + "|" + prefs->ExField2->text(), QString("1500|1000"));
        w->PrefButton1_Action();
        prefs->CloseButton1_Action();
        QVERIFY(readFile(file).startsWith("1500\n1000\n"));
    }
};

int main(int argc, char *argv[])
{
    // A 1024 x 768 screen for the whole run.
    QTemporaryFile config(QDir::tempPath() + "/tarnwick-screen-XXXXXX.json");
    if (!config.open())
        return 1;
    config.write(QString(R"({"screens": [{"name": "small", "x": %1, "y": %2, "width": %3, "height": %4,)"
                         R"( "logicalDpi": 96, "logicalBaseDpi": 96}]})")
                     .arg(kScreen.x())
                     .arg(kScreen.y())
                     .arg(kScreen.width())
                     .arg(kScreen.height())
                     .toUtf8());
    config.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.fileName()).toUtf8());
    QApplication app(argc, argv);
    WindowsOnScreenTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_windows_on_screen.moc"
