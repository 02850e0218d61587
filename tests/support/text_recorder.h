#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QSize>
#include <QString>
#include <QTextItem>
#include <QFontMetricsF>
#include <QStringList>
#include <QWidget>

#include <map>

#include <vector>

namespace tarnwick::test {

// A paint device that keeps the texts drawn on it, each with the baseline it
// was drawn on and its place on the line: what a view shows, read back from
// its own painting.
class TextRecorder : public QPaintDevice
{
public:
    struct Drawn
    {
        QString text;
        qreal baseline;
        qreal left = 0;  // where the text starts, and how wide it is drawn
        qreal width = 0;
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
            const QTransform &t = painter()->transform();
            m_owner->drawn.push_back({item.text(), p.y() + t.dy(), p.x() + t.dx(), item.width()});
        }
        Type type() const override { return User; }

    private:
        TextRecorder *m_owner;
    };
    QSize m_size;
    Engine m_engine;
};

// What a widget draws of its text, read from its own painting: one entry
// per line, top to bottom, and whether every piece lies inside the widget
// (a piece past an edge is cut off on the screen).
struct DrawnLines
{
    QStringList lines;
    bool inside = true;
};

inline DrawnLines drawnLines(QWidget *widget)
{
    TextRecorder recorder(widget->size());
    widget->render(&recorder);
    const QFontMetricsF metrics(widget->font());
    std::map<qreal, QString> byBaseline;
    DrawnLines shown;
    for (const TextRecorder::Drawn &piece : recorder.drawn) {
        byBaseline[piece.baseline] += piece.text;
        if (piece.left < 0 || piece.left + piece.width > widget->width() + 0.5
            || piece.baseline - metrics.ascent() < -0.5 || piece.baseline + metrics.descent() > widget->height() + 0.5)
            shown.inside = false;
    }
    for (const auto &[baseline, text] : byBaseline)
        shown.lines << text;
    return shown;
}

}
