#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

class QLineEdit;

namespace tarnwick {

// The design's sizes are pixels, its font sizes too: a size of 12 there is
// 12 pixels high, not 12 points (which Qt draws a third larger).
QFont designFont(int pixels, QFont base = QFont());

// Pixel size of the font for every control whose design names none.
constexpr int kDesignDefaultPixels = 11;
// Makes the design's default pixel font the application's font; idempotent.
void useDesignDefaultFont();

// The narrowest width at which a line edit shows `sample` whole, frame and
// inner margins included; never below `designWidth`.
int lineEditWidthFor(const QLineEdit *edit, const QString &sample, int designWidth);

// A one-line label that keeps its whole text: what does not fit its width is
// drawn elided, and the help tag then shows the whole text.
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // What the label draws.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
};

}
