/*
 * Turns the design's pixel sizes into Qt sizes. designFont sets a pixel size instead of a point
 * size, and useDesignDefaultFont applies it once to the application font. lineEditWidthFor adds up
 * the sample text and everything a line edit keeps around it. WrappedLabel measures in
 * heightForWidth and draws in paintEvent through the same layOut routine, with the same font,
 * alignment and wrap mode, so the height it asks for is the height its drawn lines take.
 */
#include "platform/design_sizes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>

#include <cmath>

namespace tarnwick {

QFont designFont(int pixels, QFont base)
{
    base.setPixelSize(pixels);
    return base;
}

void useDesignDefaultFont()
{
    // Without a QApplication, such as a core-only run, there are no widgets to style, so nothing
    // is set.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const QFont current = QApplication::font();
    // Returning when the size already matches is what makes repeated calls harmless.
    if (current.pixelSize() == kDesignDefaultPixels)
        return;
    QApplication::setFont(designFont(kDesignDefaultPixels, current));
}

int lineEditWidthFor(const QLineEdit *edit, const QString &sample, int designWidth)
{
    // What a line edit keeps around its text: the style's frame, the text
    // margins, its own fixed margin of 2 on each side and the cursor.
    constexpr int kInnerMargin = 2;
    constexpr int kCursor = 1;
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QMargins margins = edit->textMargins();
    // The frame counts once per side. Example: a 100 px sample, no text margins and a frame of 2
    // give 100 + 1 + 4 + 0 + 4 = 109. A designWidth of 120 then wins, and one of 90 gives 109.
    const int needed = QFontMetrics(edit->font()).horizontalAdvance(sample) + kCursor + 2 * kInnerMargin +
                       margins.left() + margins.right() + 2 * option.lineWidth;
    return std::max(designWidth, needed);
}

namespace {

// Lays the text out in lines of `width`; returns the height they take.
qreal layOut(QTextLayout &layout, const QString &text, const QFont &font, int width, Qt::Alignment alignment)
{
    layout.setText(text);
    layout.setFont(font);
    // Only the horizontal part of the alignment is used, because lines are stacked from the top.
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less, as on a label not yet laid out, is raised to 1 so every line
        // gets a positive width.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

}

WrappedLabel::WrappedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappedLabel::textWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return width - margins.left() - margins.right() - 2 * margin();
}

int WrappedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    // An empty label still takes one line's height, so it does not collapse to its margins.
    const qreal height = text().isEmpty() ? QFontMetricsF(font()).height()
                                          : layOut(layout, text(), font(), textWidth(width), alignment());
    // The fractional height is rounded up so the last line is not clipped.
    return int(std::ceil(height)) + margins.top() + margins.bottom() + 2 * margin();
}

QSize WrappedLabel::sizeHint() const
{
    // The hint follows the label's current width, at least 1 so that a zero-width label still gets
    // a height.
    const int width = std::max(1, this->width());
    return QSize(width, heightForWidth(width));
}

QSize WrappedLabel::minimumSizeHint() const
{
    // Equal to sizeHint, so a layout cannot squeeze the label below the height its text needs at
    // that width.
    return sizeHint();
}

void WrappedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The area's width equals textWidth(width()), so painting breaks lines exactly where
    // heightForWidth measured them.
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout;
    layOut(layout, text(), font(), area.width(), alignment());
    // A disabled label is painted with the disabled palette colour.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, area.topLeft());
}

}
