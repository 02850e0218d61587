/*
 * Turns menu definitions into Qt menus whose items are one QAction per name, kept in a
 * process-wide table that every bar and pop-up shares. A triggered item runs the handler bound to
 * its name, else the built-in Quit or Edit command. Just before any menu shows, refreshFor()
 * resets every item to its AutoEnable flag and the Edit state, then lets a window apply its rules:
 * the recorded owner for a pop-up, else the active window, else the main window. popup() records
 * the menu and its owner, and hiding that menu clears the record.
 */
#include "platform/menus.h"

#include "platform/edit_commands.h"
#include "platform/window_registry.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace tarnwick {

namespace {
// One named item: its action, the definition it came from, and whether it is a menu title, which
// resetToAutoEnable() never disables.
struct ItemEntry
{
    QAction *action = nullptr;
    MenuItemDef def;
    bool isTitle = false;
};

QHash<QString, ItemEntry> &items()
{
    static QHash<QString, ItemEntry> map;
    return map;
}

// The menu shown as a window's contextual pop-up, and that window: its
// items follow that window's rules whichever window is frontmost.
QPointer<QMenu> &popupMenu()
{
    static QPointer<QMenu> menu;
    return menu;
}

QPointer<QWidget> &popupOwner()
{
    static QPointer<QWidget> owner;
    return owner;
}

QHash<QString, menus::Handler> &handlers()
{
    static QHash<QString, menus::Handler> map;
    return map;
}

// "Cmd+Shift+S" becomes "Ctrl+Shift+S" before Qt parses it; an empty shortcut gives an empty
// sequence.
QKeySequence toKeySequence(QString shortcut)
{
    shortcut.replace("Cmd", "Ctrl");
    return QKeySequence(shortcut, QKeySequence::PortableText);
}

QAction *actionFor(const MenuItemDef &def)
{
    auto &map = items();
    // A name seen before gets its first action back, so every bar listing it shows the same
    // QAction, and a later definition's text and shortcut are ignored.
    auto it = map.find(def.name);
    if (it != map.end())
        return it->action;
    auto *action = new QAction(def.text == "-" ? QString() : def.text, qApp);
    action->setObjectName(def.name);
    if (def.text == "-") {
        action->setSeparator(true);
    } else {
        action->setShortcut(toKeySequence(def.shortcut));
        const QString name = def.name;
        QObject::connect(action, &QAction::triggered, action, [name] {
            // A bound handler wins; choose() reports only that one was bound, not what it
            // returned.
            if (menus::choose(name))
                return;
            if (name == QLatin1String("FileQuit"))
                QApplication::quit();
            else if (edit_commands::isEditItem(name))
                edit_commands::run(name);
        });
    }
    switch (def.kind) {
    case MenuItemClass::AppleMenu: action->setMenuRole(QAction::ApplicationSpecificRole); break;
    case MenuItemClass::PrefsMenu: action->setMenuRole(QAction::PreferencesRole); break;
    case MenuItemClass::QuitMenu: action->setMenuRole(QAction::QuitRole); break;
    case MenuItemClass::Plain: action->setMenuRole(QAction::NoRole); break;
    }
    action->setEnabled(def.autoEnable);
    map.insert(def.name, ItemEntry{action, def});
    return action;
}
}

MenuBar::MenuBar(std::vector<MenuDef> menus) : m_defs(std::move(menus))
{
    for (const MenuDef &d : m_defs) {
        auto *menu = new QMenu(d.title.text);
        menu->setObjectName(d.title.name);
        QAction *titleAction = menu->menuAction();
        titleAction->setObjectName(d.title.name);
        if (!items().contains(d.title.name))
            items().insert(d.title.name, ItemEntry{titleAction, d.title, true});
        for (const MenuItemDef &item : d.items)
            menu->addAction(actionFor(item));
        // Enable states are worked out only as a menu opens, not kept up to date in between.
        QObject::connect(menu, &QMenu::aboutToShow, [menu] { menus::refreshFor(menu); });
        QObject::connect(menu, &QMenu::aboutToHide, [menu] {
            // Without this, the same menu opened later from the bar would still follow the pop-up
            // owner's rules.
            if (popupMenu() == menu)
                popupMenu() = nullptr;
        });
        m_menus.push_back(menu);
    }
}

QMenu *MenuBar::menu(const QString &name) const
{
    for (QMenu *m : m_menus)
        if (m->objectName() == name)
            return m;
    return nullptr;
}

QMenuBar *MenuBar::createWidget(QWidget *window) const
{
    auto *bar = new QMenuBar(window);
    for (QMenu *m : m_menus)
        bar->addMenu(m);
    return bar;
}

namespace menus {

QAction *item(const QString &name)
{
    auto it = items().find(name);
    return it == items().end() ? nullptr : it->action;
}

MenuItemDef definition(const QString &name)
{
    // An unknown name yields a default definition: empty name, AutoEnable on, Plain.
    return items().value(name).def;
}

void setEnabled(const QString &name, bool enabled)
{
    if (QAction *a = item(name))
        a->setEnabled(enabled);
}

void setVisible(const QString &name, bool visible)
{
    if (QAction *a = item(name))
        a->setVisible(visible);
}

bool isEnabled(const QString &name)
{
    QAction *a = item(name);
    return a && a->isEnabled();
}

bool isVisible(const QString &name)
{
    QAction *a = item(name);
    return a && a->isVisible();
}

void bind(const QString &name, Handler handler)
{
    handlers().insert(name, std::move(handler));
}

void unbindAll()
{
    handlers().clear();
}

bool choose(const QString &name)
{
    auto it = handlers().find(name);
    if (it == handlers().end())
        return false;
    Handler h = *it;  // the handler may rebind
    h();
    return true;
}

void popup(QMenu *menu, const QPoint &globalPos, QWidget *owner)
{
    if (!menu)
        return;
    // Recorded before popup(), which emits aboutToShow: refreshFor() must already see this menu as
    // the pop-up.
    popupMenu() = menu;
    popupOwner() = owner;
    menu->popup(globalPos);
}

void refreshFor(QMenu *showing)
{
    // A bar menu never equals the recorded pop-up, so its owner is nullptr and refresh() decides.
    QWidget *owner = showing && showing == popupMenu() ? popupOwner().data() : nullptr;
    if (auto *events = dynamic_cast<WindowEvents *>(owner)) {
        resetToAutoEnable();
        events->Event_EnableMenuItems();
        return;
    }
    refresh();
}

void resetToAutoEnable()
{
    for (const ItemEntry &e : std::as_const(items()))
        // A menu title stays usable whatever its flag, or Quit would be lost.
        if (!e.action->isSeparator() && !e.isTitle)
            e.action->setEnabled(e.def.autoEnable);
    // The Edit items follow the focused text field; window rules come after.
    edit_commands::updateItems();
}

void refresh()
{
    resetToAutoEnable();
    if (auto *events = dynamic_cast<WindowEvents *>(QApplication::activeWindow())) {
        events->Event_EnableMenuItems();
        return;
    }
    // With no active window that takes part in menu rules, the main window's rules apply instead.
    if (auto *fallback = dynamic_cast<WindowEvents *>(registry::mainWindow()))
        fallback->Event_EnableMenuItems();
}

}

}
