#include "core/auxiliary_windows.h"

#include "platform/menus.h"
#include "platform/screen.h"
#include "platform/window_registry.h"

#include <QWidget>

namespace tarnwick {

void applyAuxiliaryWindowMenuRule()
{
    for (const char *name : {"HelpCheckUpdate", "HelpDownload", "HelpPrefs", "HelpSupport", "FileNew", "FileClose",
                             "FileSave", "FileSaveAs"})
        menus::setEnabled(name, false);
    menus::setVisible("List1Menu", false);
}

QPoint dockedPosition(const QWidget *palette, int topOffset)
{
    const QWidget *main = registry::mainWindow();
    if (!main || !palette)
        return palette ? palette->pos() : QPoint();
    const QRect frame = main->frameGeometry();
    // Beside a main window near the screen's edge (or filling the screen)
    // the palette is moved in, over the main window, rather than off it.
    return onScreenPosition(palette, QPoint(frame.x() + frame.width() + 6, frame.y() + topOffset));
}

int paletteFrameExtra(const QWidget *palette)
{
    const QWidget *main = registry::mainWindow();
    const bool framed = palette->frameGeometry().height() != palette->height();
    const QWidget *measured = framed || !main ? palette : main;
    return measured->frameGeometry().height() - measured->height();
}

void movePalette(QWidget *palette, QPoint target)
{
    // Docking moves the palette, whose Moved handler docks again: one
    // correction is enough, whatever the window manager does with the move.
    static bool docking = false;
    if (docking || !palette || palette->pos() == target)
        return;
    docking = true;
    palette->move(target);
    docking = false;
}

void dockBesideMainWindow(QWidget *palette, int topOffset)
{
    if (!registry::mainWindow() || !palette)
        return;
    movePalette(palette, dockedPosition(palette, topOffset));
}

}
