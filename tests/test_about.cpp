/*
 * Qt Test cases for the About window and the main window's link to the maker. They check where
 * About opens relative to the main window, its texts, and that asking again while it is open only
 * raises it. They also check that closing About shows the main window again and destroys About, so
 * the next open recentres it. Each test builds its own StartedApp, and link hovering is driven by
 * sending enter and leave events straight to the label.
 */
#include "main_window/main_window.h"
#include "platform/menus.h"
#include "preferences/about_window.h"
#include "support/test_env.h"

#include <QEnterEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
// The three things about a link label that change between its hover states.
struct Look
{
    bool underline;
    QColor colour;
    Qt::CursorShape cursor;
};

Look lookOf(QLabel *label)
{
    // Polishing first applies any style sheet, so the font, palette and cursor read afterwards are
    // the ones actually shown.
    label->ensurePolished();
    return {label->font().underline(), label->palette().color(label->foregroundRole()), label->cursor().shape()};
}

// Resizes first and keeps the height, then moves; waits up to 2 s for the window system to apply
// the position.
void placeMain(Window1 *main, int left, int top, int width)
{
    main->resize(width, main->height());
    main->move(left, top);
    QTRY_COMPARE_WITH_TIMEOUT(main->pos(), QPoint(left, top), 2000);
    QCOMPARE(main->width(), width);
}

void sendEnter(QWidget *w)
{
    // Local, window and screen positions are all given, so no real pointer has to be over the
    // label.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(w, &enter);
}

void sendLeave(QWidget *w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}
}

class AboutTest : public QObject
{
    Q_OBJECT
private slots:
    // About is 456 wide and opens 56 above the main window. For example, (600 − 456) / 2 = 72,
    // giving x 100 + 72 and y 200 − 56. A top of 40 − 56 would be −16, so it is held at 0. With
    // width 601 the difference is 145, and integer division gives 72.
    void placement_data()
    {
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<int>("mainWidth");
        QTest::addColumn<QPoint>("aboutAt");
        QTest::newRow("centred, 56 above") << QPoint(100, 200) << 600 << QPoint(172, 144);
        QTest::newRow("above the screen: kept at its top") << QPoint(100, 40) << 600 << QPoint(172, 0);
        QTest::newRow("odd difference") << QPoint(0, 300) << 601 << QPoint(72, 244);
    }

    void placement()
    {
        QFETCH(QPoint, mainAt);
        QFETCH(int, mainWidth);
        QFETCH(QPoint, aboutAt);
        StartedApp run;
        Window1 *main = Window1::existing();
        placeMain(main, mainAt.x(), mainAt.y(), mainWidth);
        QCOMPARE(main->_HelpAbout_Action(), false);
        AboutWindow *about = AboutWindow::existing();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(about->pos(), aboutAt, 2000);
        // The expected positions above rely on this fixed width.
        QCOMPARE(about->width(), 456);
    }

    void texts()
    {
        StartedApp run;
        menus::choose("HelpAbout");
        AboutWindow *about = AboutWindow::existing();
        QVERIFY(about);
        QCOMPARE(about->windowTitle(), QString("About Tarnwick"));
        QCOMPARE(about->StaticText0->text(), QString("About Tarnwick\n\nVersion Tarnwick"));
        QCOMPARE(about->StaticText1->text(), QString("Tarnwick is programmed and distributed by"));
        QCOMPARE(about->StaticText2->text(), QString("Orvendel"));
        QVERIFY(about->StaticText2->font().bold());
        QCOMPARE(about->StaticText3->text(), AboutWindow::makerAddress());
        QCOMPARE(about->CloseAbout->text(), QString("Close"));
        QVERIFY(!about->CloseAbout->isDefault() && !about->CloseAbout->autoDefault());
        QCOMPARE(about->GroupBox1->title(), QString());
        // Without a title-bar close button, CloseAbout is the only way to close the window.
        QVERIFY(!(about->windowFlags() & Qt::WindowCloseButtonHint));
    }

    void againWhileOpenOnlyComesToFront()
    {
        StartedApp run;
        Window1 *main = Window1::existing();
        placeMain(main, 100, 200, 600);
        main->_HelpAbout_Action();
        QPointer<AboutWindow> about = AboutWindow::existing();
        QTRY_COMPARE_WITH_TIMEOUT(about->pos(), QPoint(172, 144), 2000);
        // The changed title serves as a marker: if the window's setup ran again, the title would
        // be reset.
        about->setWindowTitle("changed");

        // If About were placed again, it would move to (372, 244); it is expected to stay at (172,
        // 144).
        placeMain(main, 300, 300, 600);
        main->_HelpAbout_Action();
        QCOMPARE(AboutWindow::existing(), about.data());
        QCOMPARE(about->pos(), QPoint(172, 144));
        QCOMPARE(about->windowTitle(), QString("changed"));  // its Open did not run again
        QVERIFY(about->isVisible());
    }

    void closeThenReopenRecentres()
    {
        StartedApp run;
        Window1 *main = Window1::existing();
        placeMain(main, 100, 200, 600);
        main->_HelpAbout_Action();
        QPointer<AboutWindow> about = AboutWindow::existing();
        // The main window is hidden so the test can check that closing About shows it again.
        main->hide();

        about->CloseAbout->click();
        QVERIFY(main->isVisible());  // shown again
        // The QPointer only becomes null when the window is deleted, so closing destroys About
        // rather than hiding it.
        QTRY_VERIFY_WITH_TIMEOUT(about.isNull(), 2000);
        QVERIFY(!AboutWindow::existing());

        placeMain(main, 200, 300, 600);
        main->_HelpAbout_Action();
        QVERIFY(AboutWindow::existing());
        // Placed again: 200 + 72 = 272 across and 300 − 56 = 244 down.
        QTRY_COMPARE_WITH_TIMEOUT(AboutWindow::existing()->pos(), QPoint(272, 244), 2000);
    }

    void aboutLinkStyles()
    {
        StartedApp run;
        Window1::existing()->_HelpAbout_Action();
        QLabel *link = AboutWindow::existing()->StaticText3;

        Look look = lookOf(link);
        QVERIFY(look.underline);  // underlined until the pointer has passed
        QCOMPARE(look.colour, QColor(0, 0, 0));

        sendEnter(link);
        look = lookOf(link);
        QVERIFY(look.underline);
        QCOMPARE(look.colour, QColor(0, 0, 255));
        QCOMPARE(look.cursor, Qt::PointingHandCursor);

        sendLeave(link);
        look = lookOf(link);
        QVERIFY(!look.underline);
        QCOMPARE(look.colour, QColor(0, 0, 0));
        QCOMPARE(look.cursor, Qt::ArrowCursor);

        // No prompts before the click, then exactly one "url" prompt carrying the maker address.
        QVERIFY(run.prompts->asked.empty());
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(run.prompts->kinds(), QStringList({"url"}));
        QCOMPARE(run.prompts->asked.front().text, AboutWindow::makerAddress());
    }

    void mainWindowLink()
    {
        StartedApp run;
        Window1 *main = Window1::existing();
        QLabel *link = main->StaticText1;
        // The hover colour must still be blue even with this black style sheet on the label.
        link->setStyleSheet("color: rgb(0, 0, 0);");  // a sheet set by the design must not win

        main->StaticText1_MouseEnter();
        Look look = lookOf(link);
        QVERIFY(look.underline);
        QCOMPARE(look.colour, QColor(0, 0, 255));
        QCOMPARE(look.cursor, Qt::PointingHandCursor);

        main->StaticText1_MouseExit();
        look = lookOf(link);
        QVERIFY(!look.underline);
        QCOMPARE(look.colour, QColor(0, 0, 0));
        QCOMPARE(look.cursor, Qt::ArrowCursor);

        QCOMPARE(main->StaticText1_MouseDown(), true);
        QCOMPARE(run.prompts->kinds(), QStringList({"url"}));
        QCOMPARE(run.prompts->asked.front().text, AboutWindow::makerAddress());
    }
};

QTEST_MAIN(AboutTest)
#include "test_about.moc"
