// The design's sizes as the user reads them: pixel fonts, texts that fit the
// widths they were drawn for, and docked palettes that don't cover each other.
#include "main_window/ip_detail_palette.h"
#include "main_window/main_window.h"
#include "platform/design_sizes.h"
#include "support/test_env.h"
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

namespace {
// A paint device that keeps the texts drawn on it, each with the baseline it
// was drawn on: what a view shows, read back from its own painting.
class TextRecorder : public QPaintDevice
{
public:
    struct Drawn
    {
        QString text;
        qreal baseline;
    };
    explicit TextRecorder(QSize size) : m_size(size), m_engine(this) {}
    QPaintEngine *paintEngine() const override { return const_cast<Engine *>(&m_engine); }
    std::vector<Drawn> drawn;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 1;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        explicit Engine(TextRecorder *owner) : QPaintEngine(AllFeatures), m_owner(owner) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            m_owner->drawn.push_back({item.text(), p.y() + painter()->transform().dy()});
        }
        Type type() const override { return User; }

    private:
        TextRecorder *m_owner;
    };
    QSize m_size;
    Engine m_engine;
};
}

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

    // The palettes' status line: 10 pixels, a loopback host shows whole, a
    // longer one is elided with the whole text in the help tag.
    void statusLineFitsAndElides()
    {
        StartedApp run;
        Window4 *p = Window4::instance();
        QVERIFY(QTest::qWaitForWindowExposed(p));
        QLabel *status = p->StaticText1;
        QCOMPARE(status->font().pixelSize(), 10);
        QCOMPARE(status->width(), 220);
        const QString local = "Successfully connecting to 127.0.0.1";
        QVERIFY(QFontMetrics(status->font()).horizontalAdvance(local) <= status->contentsRect().width());
        auto *elided = dynamic_cast<ElidedLabel *>(status);
        QVERIFY(elided);
        status->setText(local);
        QVERIFY(!elided->isElided());

        const QString longer = "Successfully connecting to ftp.customer-4711.shared-hosting.example.net";
        status->setText(longer);
        QCOMPARE(status->text(), longer);
        QVERIFY(elided->isElided());
        QVERIFY(elided->shownText().endsWith(QChar(0x2026)));
        QVERIFY(QFontMetrics(status->font()).horizontalAdvance(elided->shownText()) <= status->contentsRect().width());
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), status->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(status, &help);
        QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), longer, 2000);
        QToolTip::hideText();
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
