// On a real X screen of 800 x 600 with a window manager: the main window
// and a palette come back whole, title bar and borders included, wherever
// the main window's position was saved. The frame is known only once the
// window manager has framed the shown window, so the offscreen platform
// (no frames at all) cannot show this.
#include "core/window_position.h"
#include "main_window/ip_detail_palette.h"
#include "main_window/main_window.h"
#include "support/site_fixture.h"
#include "support/test_env.h"
#include "support/x_display.h"
#include "transfer/fetch_palette.h"
#include "transfer/upload_palettes.h"
#include "transfer/whois_palette.h"

#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>

#include <algorithm>
#include <cstdio>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QSize kScreenSize(800, 600);
constexpr int kWaitMs = 10000;
XDisplay *display = nullptr;

QString describe(const QRect &r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window's outer frame as the X server has it: the client window's
// place grown by the borders the window manager says it added.
QRect frameOnServer(QWidget *w)
{
    const QString id = QString::number(w->winId());
    const QString info = QString::fromLocal8Bit(display->run("xwininfo", {"-id", id}));
    const QString extents = QString::fromLocal8Bit(display->run("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}));
    auto number = [&info](const char *label) {
        const QRegularExpressionMatch m = QRegularExpression(QString(label) + ":\\s+(-?\\d+)").match(info);
        return m.hasMatch() ? m.captured(1).toInt() : INT_MIN;
    };
    const QRegularExpressionMatch e = QRegularExpression("= (\\d+), (\\d+), (\\d+), (\\d+)").match(extents);
    if (!e.hasMatch() || number("Width") == INT_MIN)
        return QRect();
    const int left = e.captured(1).toInt(), right = e.captured(2).toInt();
    const int top = e.captured(3).toInt(), bottom = e.captured(4).toInt();
    return QRect(number("Absolute upper-left X") - left, number("Absolute upper-left Y") - top,
                 number("Width") + left + right, number("Height") + top + bottom);
}

// Framed by the window manager, and Qt knows it.
bool framedByWindowManager(QWidget *w)
{
    const QRect onServer = frameOnServer(w);
    return w->frameGeometry() != w->geometry() && onServer.isValid() && onServer.size() != w->size();
}

QRect screenArea()
{
    return QRect(QPoint(0, 0), kScreenSize);
}

// Starts the program with the main window's position saved at `saved`; the
// main window is then framed and whole on the screen.
Window1 *startAt(StartedApp &run, QPoint saved)
{
    if (!QDir().mkpath(run.home.dataFolder())
        || !writeFile(run.home.dataFolder() + "/Preferences.txt",
                      QString("%1\n%2\n0\n\n0\n/\n0\n0\n").arg(saved.x()).arg(saved.y()).toUtf8())
        || !run.start())
        return nullptr;
    return Window1::existing();
}

// Shown, framed, and where the X server has it too.
bool settled(QWidget *w)
{
    return w->isVisible() && framedByWindowManager(w) && w->frameGeometry() == frameOnServer(w);
}

// Exposed, then settled within the wait.
bool settles(QWidget *w)
{
    return w && QTest::qWaitForWindowExposed(w) && QTest::qWaitFor([w] { return settled(w); }, kWaitMs);
}
}

class FrameOnSmallScreenTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), screenArea());
    }

    void savedPositionComesBackWhole_data()
    {
        QTest::addColumn<QPoint>("saved");
        QTest::newRow("far below and right of the screen") << QPoint(3000, 2000);
        QTest::newRow("below it") << QPoint(100, 2000);
        QTest::newRow("right of it") << QPoint(3000, 100);
        QTest::newRow("at its bottom right corner") << QPoint(780, 580);
        QTest::newRow("left of it and above") << QPoint(-900, -40);
    }

    // The main window's whole frame lies inside the screen, as the X server
    // and Qt both see it; the position globals follow the window, and the
    // transfer palette opened beside it is whole on the screen too. Dragged
    // partly off the screen afterwards, the main window stays there.
    void savedPositionComesBackWhole()
    {
        QFETCH(QPoint, saved);
        StartedApp run(false);
        Window1 *w = startAt(run, saved);
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(framedByWindowManager(w), kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(screenArea().contains(frameOnServer(w)),
                                  qPrintable(describe(frameOnServer(w))), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(w->frameGeometry(), frameOnServer(w), kWaitMs);
        // Moved only as far as it takes.
        const QRect frame = w->frameGeometry();
        const QPoint expected(std::clamp(saved.x(), 0, kScreenSize.width() - frame.width()),
                              std::clamp(saved.y(), 0, kScreenSize.height() - frame.height()));
        QCOMPARE(frame.topLeft(), expected);
        QTRY_VERIFY_WITH_TIMEOUT(Module1::WindowLeft == w->x() && Module1::WindowTop == w->y(), kWaitMs);

        Window4 *palette = Window4::instance();
        QVERIFY(QTest::qWaitForWindowExposed(palette));
        QTRY_VERIFY_WITH_TIMEOUT(framedByWindowManager(palette), kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(screenArea().contains(frameOnServer(palette)),
                                  qPrintable(describe(frameOnServer(palette))), kWaitMs);
        // The main window has not moved since.
        QCOMPARE(w->frameGeometry(), frame);
        palette->close();

        // Dragged partly off the screen, it stays where it was put.
        const QPoint low(300, 400);
        w->move(low);
        QTRY_COMPARE_WITH_TIMEOUT(frameOnServer(w).topLeft(), low, kWaitMs);
        QVERIFY(!screenArea().contains(frameOnServer(w)));
        QCOMPARE(w->pos(), low);
    }

    void detailPaletteBelowTheUploadPalette_data()
    {
        QTest::addColumn<QPoint>("saved");
        QTest::newRow("top left corner") << QPoint(0, 0);
        QTest::newRow("saved at 222,204") << QPoint(222, 204);
    }

    // The upload palette docks at the main window's top, the IP detail
    // palette below it: below its outer frame, so that the upload palette
    // covers none of the detail palette's title bar and close box.
    void detailPaletteBelowTheUploadPalette()
    {
        QFETCH(QPoint, saved);
        StartedApp run(false);
        Window1 *w = startAt(run, saved);
        QVERIFY(settles(w));
        Window7 *upload = Window7::instance();
        Window6 *detail = Window6::instance();
        QVERIFY(settles(upload));
        QVERIFY(settles(detail));
        const auto where = [&] {
            return "upload " + describe(frameOnServer(upload)) + ", detail " + describe(frameOnServer(detail));
        };
        // Docked, one just below the other: the detail palette's own frame
        // stands in for the upload palette's, which may be a little smaller
        // (no resize grip).
        const auto gap = [&] { return frameOnServer(detail).y() - frameOnServer(upload).bottom() - 1; };
        QTRY_VERIFY2_WITH_TIMEOUT(settled(detail) && settled(upload) && gap() >= 0 && gap() <= 6, qPrintable(where()),
                                  kWaitMs);
        QVERIFY2(!frameOnServer(upload).intersects(frameOnServer(detail)), qPrintable(where()));
        QCOMPARE(frameOnServer(upload).y(), frameOnServer(w).y());
    }

    void whoisCoversNoPalette_data()
    {
        QTest::addColumn<QPoint>("saved");
        QTest::addColumn<bool>("transfer");  // a transfer palette shown too
        for (bool transfer : {false, true}) {
            const char *also = transfer ? ", a transfer palette too" : "";
            QTest::addRow("saved at 222,204%s", also) << QPoint(222, 204) << transfer;
            QTest::addRow("top left corner%s", also) << QPoint(0, 0) << transfer;
            QTest::addRow("at the top, right edge%s", also) << QPoint(780, 0) << transfer;
            QTest::addRow("a third down%s", also) << QPoint(100, 150) << transfer;
            QTest::addRow("low on the screen%s", also) << QPoint(100, 400) << transfer;
        }
    }

    // The IP detail palette shown (and a transfer palette with its failure),
    // then the whois palette: every palette whole on the screen, frames
    // included, and the whois palette over none of them.
    void whoisCoversNoPalette()
    {
        QFETCH(QPoint, saved);
        QFETCH(bool, transfer);
        StartedApp run(false);
        Window1 *w = startAt(run, saved);
        QVERIFY(settles(w));

        std::vector<QWidget *> others;
        if (transfer) {
            chooseSiteBookmark(w, closedPort(), "site", "pw");
            w->ToolItemAccess_Action();
            Window4 *fetch = Window4::existing();
            QVERIFY(fetch);
            QTRY_VERIFY_WITH_TIMEOUT(fetch->conversationOver() && fetch->ReasonText1->isVisible(), kWaitMs);
            others.push_back(fetch);
        }
        others.push_back(Window6::instance());
        for (QWidget *other : others)
            QVERIFY(settles(other));
        Window11 *whois = Window11::instance();
        QVERIFY(QTest::qWaitForWindowExposed(whois));
        const auto placed = [&] {
            const QRect frame = frameOnServer(whois);
            if (!settled(whois) || !screenArea().contains(frame))
                return false;
            for (QWidget *other : others)
                if (!settled(other) || !screenArea().contains(frameOnServer(other))
                    || frame.intersects(frameOnServer(other)))
                    return false;
            return true;
        };
        const auto where = [&] {
            QString text = "whois " + describe(frameOnServer(whois)) + ", main " + describe(frameOnServer(w));
            for (QWidget *other : others)
                text += ", " + QString(other->metaObject()->className()) + " " + describe(frameOnServer(other));
            return text;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(placed(), qPrintable(where()), kWaitMs);
        // Still a palette one can read.
        QVERIFY(whois->height() >= whois->minimumHeight());
    }
};

int main(int argc, char *argv[])
{
    // A screen of its own, whatever the test run set: without one the test
    // fails, it is not skipped.
    XDisplay screen;
    if (!screen.start(kScreenSize, true)) {
        std::fprintf(stderr, "FAIL: no X screen with a window manager: %s\n", qPrintable(screen.error()));
        return 1;
    }
    display = &screen;
    screen.exportToEnvironment();
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 0;
    {
        QApplication app(argc, argv);
        FrameOnSmallScreenTest test;
        QTEST_SET_MAIN_SOURCE_PATH
        status = QTest::qExec(&test, argc, argv);
    }
    screen.stop();
    return status;
}

#include "test_frame_on_small_screen.moc"
