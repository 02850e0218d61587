#pragma once

#include <QString>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QPoint;
class QWidget;

namespace tarnwick {

enum class MenuItemClass { Plain, AppleMenu, PrefsMenu, QuitMenu };

struct MenuItemDef
{
    QString name;
    QString text;  // "-" makes a separator
    QString shortcut;  // "Cmd+Shift+S" notation; Cmd is Ctrl here
    bool autoEnable = true;
    MenuItemClass kind = MenuItemClass::Plain;
};

struct MenuDef
{
    MenuItemDef title;
    std::vector<MenuItemDef> items;
};

// A menu bar: its menus in bar order. Items are named QActions shared by
// every bar, so enabling an item by name reaches it wherever it is shown.
class MenuBar
{
public:
    explicit MenuBar(std::vector<MenuDef> menus);

    const std::vector<MenuDef> &definition() const { return m_defs; }
    QMenu *menu(const QString &name) const;
    // A menu bar widget for one window, showing this bar's menus.
    QMenuBar *createWidget(QWidget *window) const;

private:
    std::vector<MenuDef> m_defs;
    std::vector<QMenu *> m_menus;
};

namespace menus {
QAction *item(const QString &name);  // nullptr when no bar holds that name
MenuItemDef definition(const QString &name);
void setEnabled(const QString &name, bool enabled);
void setVisible(const QString &name, bool visible);
bool isEnabled(const QString &name);
bool isVisible(const QString &name);

using Handler = std::function<bool()>;
void bind(const QString &name, Handler handler);
void unbindAll();
// Runs the item's handler as choosing it does; false when nothing is bound.
bool choose(const QString &name);

// Applies AutoEnable, then the frontmost window's enable-menu rules.
void refresh();
// Sets every item to its AutoEnable flag and the Edit items by the focused
// text field: what refresh() does before a window's rules.
void resetToAutoEnable();
// As refresh(), for a menu about to show: a window's contextual pop-up
// follows that window's rules.
void refreshFor(QMenu *showing);
// Pops a menu up as `owner`'s contextual menu.
void popup(QMenu *menu, const QPoint &globalPos, QWidget *owner);
}

}
