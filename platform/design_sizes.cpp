#include "platform/design_sizes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace tarnwick {

QFont designFont(int pixels, QFont base)
{
    base.setPixelSize(pixels);
    return base;
}

void useDesignDefaultFont()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const QFont current = QApplication::font();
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
    const int needed = QFontMetrics(edit->font()).horizontalAdvance(sample) + kCursor + 2 * kInnerMargin +
                       margins.left() + margins.right() + 2 * option.lineWidth;
    return std::max(designWidth, needed);
}

QString ElidedLabel::shownText() const
{
    return QFontMetrics(font()).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(), shownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

}
