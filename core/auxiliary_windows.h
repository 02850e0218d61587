#pragma once

class QWidget;

namespace tarnwick {

// The menu rule of every window but the main window and the About window:
// the Help and File items that mean nothing there are off and the IP list
// menu is hidden.
void applyAuxiliaryWindowMenuRule();

// Puts a floating palette 6 pixels right of the main window's right edge,
// topOffset below its top; at the screen's right edge while the main window
// fills the screen.
void dockBesideMainWindow(QWidget *palette, int topOffset);

}
