// The design's sizes as the user reads them: pixel fonts, texts that fit the
// widths they were drawn for, and docked palettes that don't cover each other.
#include "main_window/ip_detail_palette.h"
#include "main_window/main_window.h"
#include "platform/design_sizes.h"
#include "support/test_env.h"
#include "support/text_recorder.h"
#include "transfer/fetch_palette.h"
#include "transfer/new_bookmark_dialog.h"
#include "transfer/whois_palette.h"

#include <QApplication>
#include <QFontMetrics>
#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolTip>
#include <QtTest>

using namespace tarnwick;
using namespace tarnwick::test;

class DesignSizesTest : public QObject
{
    Q_OBJECT
private slots:
    // The longest IPv4 address fits the 120 pixel IP column whole.
    void ipColumnShowsWholeAddresses()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        QCOMPARE(w->Listbox1->font().pixelSize(), 12);
        QCOMPARE(w->Listbox1->columnWidth(0), 120);
        for (const char *address : {"255.255.255.255", "198.51.100.255"})
            w->Listbox1->addRow({address, "", "", "", "", ""});
        // What the cells ask for to be drawn unclipped, the grid line included.
        QStyleOptionViewItem option;
        option.initFrom(w->Listbox1->viewport());
        option.font = w->Listbox1->font();
        option.fontMetrics = QFontMetrics(option.font);
        for (int r = 0; r < 2; ++r) {
            const QModelIndex cell = w->Listbox1->model()->index(r, 0);
            const int needed = w->Listbox1->itemDelegate()->sizeHint(option, cell).width() + 1;
            QVERIFY2(needed <= 120, qPrintable(QString::number(needed)));
        }
        QVERIFY(QFontMetrics(w->Listbox1->font()).horizontalAdvance("255.255.255.255") < 120);

        // A longer IPv6 address is cut off; its help tag shows it whole.
        const QString v6 = "2001:db8:85a3::8a2e:370:7334";
        w->Listbox1->addRow({v6, "", "", "", "", ""});
        QVERIFY(QTest::qWaitForWindowExposed(w));
        auto tipAt = [w](int row) {
            const QPoint at = w->Listbox1->visualRect(w->Listbox1->model()->index(row, 0)).center();
            QHelpEvent help(QEvent::ToolTip, at, w->Listbox1->viewport()->mapToGlobal(at));
            QApplication::sendEvent(w->Listbox1->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipAt(0), QString());
        QCOMPARE(tipAt(2), v6);
    }

    // An IPv6 address longer than the column shows on one line, shortened
    // visibly in the middle, and whole in its help tag.
    void longAddressIsElidedOnOneLine()
    {
        StartedApp run;
        Window1 *w = Window1::existing();
        const QString v6 = "2001:0db8:85a3:0000:0000:8a2e:0370:7334";
        w->Listbox1->addRow({v6, "", "", "", "", ""});
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QFontMetrics metrics(w->Listbox1->font());
        QVERIFY(metrics.horizontalAdvance(v6) > 2 * 120);

        const QRect cell = w->Listbox1->visualRect(w->Listbox1->model()->index(0, 0));
        TextRecorder shown(w->Listbox1->viewport()->size());
        w->Listbox1->viewport()->render(&shown, QPoint(), QRegion(cell));
        QCOMPARE(int(shown.drawn.size()), 1);  // one line: no wrapped second line
        const QString text = shown.drawn[0].text;
        QVERIFY2(text.contains(QChar(0x2026)), qPrintable(text));
        QVERIFY2(text.startsWith("2001:") && text.endsWith(":7334"), qPrintable(text));
        QVERIFY(metrics.horizontalAdvance(text) <= cell.width());
        // The line sits inside the row, not clipped by its bottom.
        QVERIFY(shown.drawn[0].baseline + metrics.descent() <= cell.bottom() + 1);
        QVERIFY(shown.drawn[0].baseline - metrics.ascent() >= cell.top());

        const QPoint at = cell.center();
        QHelpEvent help(QEvent::ToolTip, at, w->Listbox1->viewport()->mapToGlobal(at));
        QApplication::sendEvent(w->Listbox1->viewport(), &help);
        QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), v6, 2000);
        QToolTip::hideText();
    }

    // Windows whose design names no font get the small pixel font.
    void defaultFontIsAPixelSize()
    {
        StartedApp run;
        QCOMPARE(QApplication::font().pixelSize(), kDesignDefaultPixels);
        Window1 *w = Window1::existing();
        QCOMPARE(w->SaveBevel1->font().pixelSize(), kDesignDefaultPixels);
        w->AddButton1_Action();
        Window2 *d = Window2::existing();
        QVERIFY(d);
        QCOMPARE(d->TextField2->font().pixelSize(), kDesignDefaultPixels);
        d->close();
    }

    // A five-digit port shows whole in the port field, which stops short of
    // the radio buttons.
    void portFieldShowsFiveDigits()
    {
        StartedApp run;
        Window1::existing()->AddButton1_Action();
        Window2 *d = Window2::existing();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QLineEdit *port = d->TextField6;
        QVERIFY(port->width() >= 30);
        QVERIFY(port->geometry().right() < d->RadioButton1[0]->geometry().left());
        port->setText("65535");
        port->setFocus();
        port->end(false);
        port->grab();  // the scroll position is worked out when it paints
        // Scrolled text would put a later character under the left edge.
        QCOMPARE(port->cursorPositionAt(QPoint(1, port->height() / 2)), 0);
        port->home(false);
        port->grab();
        QCOMPARE(port->cursorPositionAt(QPoint(port->width() - 2, port->height() / 2)), 5);
        d->close();
    }

    // The palettes' status line: 10 pixels, a loopback host on one line in
    // the design's height; a longer status goes on as many lines as it takes
    // (a host wider than the line broken inside it), drawn whole inside the
    // label, the palette grown around it, and back to its height after.
    void statusLineShowsWholeText()
    {
        StartedApp run;
        Window4 *p = Window4::instance();
        QVERIFY(QTest::qWaitForWindowExposed(p));
        QLabel *status = p->StaticText1;
        QCOMPARE(status->font().pixelSize(), 10);
        QCOMPARE(status->width(), 220);
        const int designHeight = p->height();
        QCOMPARE(designHeight, 75);
        const QString local = "Successfully connecting to 127.0.0.1";
        status->setText(local);
        QTRY_COMPARE_WITH_TIMEOUT(drawnLines(status).lines, QStringList{local}, 2000);
        QCOMPARE(status->height(), 20);

        const QString host = "ftp.customer-4711.shared-hosting.example.net";
        const QString longer = "Successfully connecting to " + host;
        QVERIFY(QFontMetrics(status->font()).horizontalAdvance(host) > 220);
        status->setText(longer);
        QTRY_VERIFY_WITH_TIMEOUT(status->height() > 20, 2000);
        const DrawnLines shown = drawnLines(status);
        QVERIFY2(shown.inside, qPrintable(shown.lines.join(" | ")));
        QVERIFY2(shown.lines.size() >= 3, qPrintable(shown.lines.join(" | ")));
        QCOMPARE(shown.lines.join(QString()).remove(' '), QString(longer).remove(' '));
        QCOMPARE(status->text(), longer);
        QVERIFY(p->rect().contains(status->geometry()));
        QVERIFY(p->height() > designHeight);

        status->setText(local);
        QTRY_COMPARE_WITH_TIMEOUT(p->height(), designHeight, 2000);
        QCOMPARE(status->height(), 20);
        p->close();
    }

    // The whois palette starts below the IP detail palette's outer frame.
    void whoisPaletteBelowDetailPalette()
    {
        StartedApp run;
        Window1 *main = Window1::existing();
        main->move(40, 30);
        QTRY_COMPARE_WITH_TIMEOUT(main->pos(), QPoint(40, 30), 2000);
        Window6 *detail = Window6::instance();
        QVERIFY(QTest::qWaitForWindowExposed(detail));
        Window11 *whois = Window11::instance();
        QVERIFY(QTest::qWaitForWindowExposed(whois));
        const QRect detailFrame = detail->frameGeometry();
        QTRY_VERIFY2_WITH_TIMEOUT(whois->frameGeometry().top() > detailFrame.bottom(),
                                  qPrintable(QString("whois top %1, detail bottom %2")
                                                 .arg(whois->frameGeometry().top())
                                                 .arg(detailFrame.bottom())),
                                  2000);
        QCOMPARE(whois->x(), detail->x());
        // The detail palette's "Update" stays uncovered.
        const QRect update(detail->OkayButton1->mapToGlobal(QPoint(0, 0)), detail->OkayButton1->size());
        QVERIFY(!whois->frameGeometry().intersects(update));
    }
};

QTEST_MAIN(DesignSizesTest)
#include "test_design_sizes.moc"
