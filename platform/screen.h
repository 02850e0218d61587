#pragma once

#include <QPoint>
#include <QRect>
#include <optional>

class QWidget;

namespace tarnwick {

// The free area of a screen (without panels and docks); tests fix it.
class Screen
{
public:
    // The main screen's.
    static QRect available();
    // The screen's that holds the larger part of a window's outer frame; the
    // main screen's when the frame lies on none.
    static QRect availableFor(const QRect &frame);
    static void setFixed(const QRect &area);
    static void clearFixed();

private:
    static std::optional<QRect> s_fixed;
};

// The outer frame moved as little as it takes to lie wholly inside the area.
// A frame larger than the area keeps its top left corner, title bar first,
// inside it.
QRect fitInside(const QRect &frame, const QRect &area);

// Where a window whose outer frame (title bar and borders included) is meant
// to start at framePos goes instead, so that the frame lies inside the free
// area of its screen. Until the window manager has framed the window, its
// borders are taken to be as thick as the main window's.
QPoint onScreenPosition(const QWidget *window, QPoint framePos);
// Moves the window there (its frame to framePos, kept on screen).
void placeOnScreen(QWidget *window, QPoint framePos);

// Installed once: every top-level window is kept inside the free area of its
// screen when it is shown and when it grows while inside it. Windows the user
// moves partly off the screen are left there.
void keepWindowsOnScreen();

}
