/*
 * Checks a window's enable-menu rule by first setting every watched item to the opposite of what
 * the rule should leave, so only the rule's own work can make the check pass.
 */
#include "support/menu_rule.h"

#include "core/menu_bars.h"
#include "platform/menus.h"
#include "platform/window_registry.h"

#include <QStringList>

namespace tarnwick::test {

QString auxiliaryMenuRuleBroken(WindowEvents &window)
{
    MenuBar1();
    const QStringList off = {"HelpCheckUpdate", "HelpDownload", "HelpPrefs", "HelpSupport",
                             "FileNew",         "FileClose",    "FileSave",  "FileSaveAs"};
    const QStringList untouched = {"FileQuit", "HelpAbout", "FTPConnect"};
    // Turning all eleven items on means an item the rule fails to disable shows as "on", and one
    // it wrongly disables shows as "off".
    for (const QString &name : off + untouched)
        menus::setEnabled(name, true);
    menus::setVisible("List1Menu", true);
    window.Event_EnableMenuItems();
    QStringList broken;
    for (const QString &name : off)
        if (menus::isEnabled(name))
            broken << name + " on";
    for (const QString &name : untouched)
        if (!menus::isEnabled(name))
            broken << name + " off";
    if (menus::isVisible("List1Menu"))
        broken << "List1Menu shown";
    return broken.join(", ");
}

}
