#pragma once

#include <QPointer>
#include <QWidget>

namespace tarnwick {

// What every window of the application answers, whatever its Qt base class.
class WindowEvents
{
public:
    virtual ~WindowEvents() = default;
    // The window's own Open event: runs once, after every control exists.
    virtual void Event_Open() {}
    // Sets the menu items' states while this window is frontmost.
    virtual void Event_EnableMenuItems() {}
    // A designed-hidden window is created without being shown.
    virtual bool designedHidden() const { return false; }
};

namespace registry {
void track(QWidget *window);
// Deletes every implicit window instance; tests use it between cases.
void destroyAll();
// When set, instance() creates without opening; start-up opens the main
// window itself once the application's own Open has succeeded.
void setDeferOpen(bool defer);
bool deferOpen();
void openWindow(QWidget *widget, WindowEvents *events);
// Runs before a window is created: the design's default font is in place.
void beforeCreate();
// The window whose menu rules apply when no window of ours is active.
void setMainWindow(QWidget *window);
QWidget *mainWindow();
}

// One implicit instance per window class: instance() creates it (and shows it
// unless designed hidden) on first access, and again after the user closed it.
template <class T>
class ImplicitInstance
{
public:
    static T *instance()
    {
        if (!slot()) {
            registry::beforeCreate();
            T *window = new T();
            slot() = window;
            registry::track(window);
            if (!registry::deferOpen())
                registry::openWindow(window, window);
        }
        return slot();
    }
    static T *existing() { return slot(); }

private:
    static QPointer<T> &slot()
    {
        static QPointer<T> p;
        return p;
    }
};

}
