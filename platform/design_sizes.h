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

// A label that shows its whole text on as many lines as its width takes:
// lines break between words, and inside a word (a long path or host) only
// where the word is wider than the line. Its height for a width is what
// those lines need.
class WrappedLabel : public QLabel
{
public:
    explicit WrappedLabel(QWidget *parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What is left of a label width for the text.
    int textWidth(int width) const;
};

}
