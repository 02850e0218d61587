#include "core/auxiliary_windows.h"

#include "platform/menus.h"
#include "platform/screen.h"
#include "platform/window_registry.h"

#include <QWidget>

#include <algorithm>

namespace tarnwick {

void applyAuxiliaryWindowMenuRule()
{
    for (const char *name : {"HelpCheckUpdate", "HelpDownload", "HelpPrefs", "HelpSupport", "FileNew", "FileClose",
                             "FileSave", "FileSaveAs"})
        menus::setEnabled(name, false);
    menus::setVisible("List1Menu", false);
}

void dockBesideMainWindow(QWidget *palette, int topOffset)
{
    QWidget *main = registry::mainWindow();
    if (!main || !palette)
        return;
    // Docking moves the palette, whose Moved handler docks again: one
    // correction is enough, whatever the window manager does with the move.
    static bool docking = false;
    if (docking)
        return;
    const QRect frame = main->frameGeometry();
    QPoint target(frame.x() + frame.width() + 6, frame.y() + topOffset);
    // Beside a main window that fills the screen the palette would be off
    // it: it then keeps to the screen's right edge, above the main window.
    if (main->isMaximized() || main->isFullScreen()) {
        const QRect area = Screen::available();
        target.setX(std::max(area.left(), area.x() + area.width() - palette->frameGeometry().width()));
    }
    if (palette->pos() != target) {
        docking = true;
        palette->move(target);
        docking = false;
    }
}

}
