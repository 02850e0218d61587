/*
 * Keeps the process-wide state behind ImplicitInstance: the tracked windows as guarded pointers,
 * the main window and the defer-open flag.
 */
#include "platform/window_registry.h"

#include "platform/design_sizes.h"

#include <vector>

namespace tarnwick::registry {

namespace {
std::vector<QPointer<QWidget>> &windows()
{
    static std::vector<QPointer<QWidget>> list;
    return list;
}
bool s_deferOpen = false;
QPointer<QWidget> s_mainWindow;
}

void beforeCreate()
{
    useDesignDefaultFont();
}

void setMainWindow(QWidget *window)
{
    s_mainWindow = window;
}

QWidget *mainWindow()
{
    return s_mainWindow;
}

void track(QWidget *window)
{
    auto &list = windows();
    // Entries for windows already deleted are dropped on each call, so the list holds no dead
    // windows for long.
    std::erase_if(list, [](const QPointer<QWidget> &p) { return p.isNull(); });
    list.emplace_back(window);
}

void destroyAll()
{
    // Moved out first, so a delete that reaches back into the registry sees an empty list; the
    // newest windows are deleted first.
    auto list = std::move(windows());
    windows().clear();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        delete it->data();
}

void setDeferOpen(bool defer)
{
    s_deferOpen = defer;
}

bool deferOpen()
{
    return s_deferOpen;
}

void openWindow(QWidget *widget, WindowEvents *events)
{
    QPointer<QWidget> guard(widget);
    // The guard notices a window that its own Open handler deleted; such a window is then not
    // shown.
    events->Event_Open();
    if (guard && !events->designedHidden())
        widget->show();
}

}
