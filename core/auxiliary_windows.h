#pragma once

class QPoint;
class QWidget;

namespace tarnwick {

// The menu rule of every window but the main window and the About window:
// the Help and File items that mean nothing there are off and the IP list
// menu is hidden.
void applyAuxiliaryWindowMenuRule();

// Puts a floating palette's outer frame 6 pixels right of the main window's
// right edge, topOffset below its top; where that would cross the edge of
// the screen's free area, as far in as it takes to lie inside it.
void dockBesideMainWindow(QWidget *palette, int topOffset);
// Where dockBesideMainWindow puts the palette's outer frame.
QPoint dockedPosition(const QWidget *palette, int topOffset);
// What the window manager adds to a palette's height (title bar, borders):
// its own frame's once it has one; until then the main window's, since
// taken as none it would put the next palette over this one's title bar.
int paletteFrameExtra(const QWidget *palette);
// Moves a palette's outer frame to `target` from its docking code; the move
// it causes docks nothing again.
void movePalette(QWidget *palette, QPoint target);

}
