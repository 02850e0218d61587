/*
 * Turns off eight named Help and File items and hides the list menu by name, on every call.
 */
#include "preferences/auxiliary_menus.h"

#include "platform/menus.h"

namespace tarnwick::auxiliary {

void applyMenuRule()
{
    for (const char *name : {"HelpCheckUpdate", "HelpDownload", "HelpPrefs", "HelpSupport", "FileNew", "FileClose",
                             "FileSave", "FileSaveAs"})
        menus::setEnabled(name, false);
    menus::setVisible("List1Menu", false);
}

}
