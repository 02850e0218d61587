/*
 * Describes the program's menus as data and builds two menu bars from them, each on its first
 * request. buildMenus turns a flag into the list of menus in bar order. MenuBar0 passes false.
 * MenuBar1 passes true, which puts a blank-file item and a separator at the head of Create and
 * adds the List1 menu last. Each bar is kept in its own function-local pointer, so every later
 * call returns the same object; MenuBar1 also hides List1Menu right after building its bar.
 */
#include "core/menu_bars.h"

#include "platform/menus.h"

namespace tarnwick {

namespace {
using K = MenuItemClass;

// A separator item with text "-", no shortcut and the plain class. The flag fills the same field
// as the fourth value of the other items; it defaults to true, and the Edit menu's separator
// passes false.
MenuItemDef sep(const char *name, bool autoEnable = true)
{
    return {name, "-", {}, autoEnable, K::Plain};
}

// Worked count: false gives five menus with three Create items; true gives six menus with five
// Create items.
std::vector<MenuDef> buildMenus(bool windowBar)
{
    std::vector<MenuDef> bar;
    bar.push_back({{"FileMenu", "&File", "", false},
                   {{"FileNew", "New", "Cmd+N", true},
                    {"FileClose", "Close", "Cmd+W", true},
                    sep("UntitledSeparator0"),
                    {"FileSave", "Save", "Cmd+S", false},
                    {"FileSaveAs", "Save As...", "Cmd+Shift+S", true},
                    sep("UntitledSeparator"),
                    {"FileQuit", "Quit", "Cmd+Q", true, K::QuitMenu}}});
    bar.push_back({{"EditMenu", "&Edit", "", false},
                   {{"EditUndo", "Undo", "Cmd+Z", false},
                    {"EditRedo", "Redo", "Cmd+Shift+Z", false},
                    sep("UntitledMenu0", false),
                    {"EditCut", "Cut", "Cmd+X", false},
                    {"EditCopy", "Copy", "Cmd+C", false},
                    {"EditPaste", "Paste", "Cmd+V", false},
                    {"EditClear", "Clear", "", false},
                    {"EditSelectAll", "Select All", "Cmd+A", true}}});
    bar.push_back({{"FTPMenu", "FTP", ""},
                   {{"FTPConnect", "Connect...", ""},
                    sep("UntitledSeparator1"),
                    {"FTPUpload", "Upload Backup htaccess", ""},
                    {"FTPUpload2", "Upload File", ""},
                    sep("UntitledSeparator2"),
                    {"FTPDelete", "Delete htaccess", ""}}});
    // Create is assembled step by step so the window bar's extra items can come before the three
    // status-code items.
    MenuDef create{{"CreateMenu", "Create", ""}, {}};
    if (windowBar) {
        create.items.push_back({"CreateBlank", "Create Blank htaccess", ""});
        create.items.push_back(sep("UntitledSeparator4"));
    }
    create.items.push_back({"Create400", "Create 400 Server Side Includes", ""});
    create.items.push_back({"Create401", "Create 401 Server Side Includes", ""});
    create.items.push_back({"Create403", "Create 403 Server Side Includes", ""});
    bar.push_back(create);
    bar.push_back({{"HelpMenu", "Help", ""},
                   {{"HelpAbout", "About Tarnwick", "", true, K::AppleMenu},
                    {"HelpCheckUpdate", "Check Update", "", true, K::AppleMenu},
                    {"HelpDownload", "Download", "", true, K::AppleMenu},
                    {"Separator1", "-", {}, true, K::AppleMenu},
                    {"HelpPrefs", "Preferences...", "Cmd+,", true, K::PrefsMenu},
                    {"HelpGuide", "User's Guide", ""},
                    {"HelpSupport", "Support", ""}}});
    if (windowBar)
        bar.push_back({{"List1Menu", "List1", ""},
                       {{"List1Add", "Add IP Address", ""},
                        {"List1Delete", "Delete IP Address", ""},
                        {"List1Remove", "Remove IP Address", ""},
                        {"List1Clear", "Clear List", ""},
                        sep("UntitledSeparator3"),
                        {"List1Who", "Run WhoIs on IP Address", ""}}});
    return bar;
}
}

MenuBar *MenuBar0()
{
    // Built on the first call and never deleted; later calls reuse it.
    static MenuBar *bar = nullptr;
    if (!bar)
        bar = new MenuBar(buildMenus(false));
    return bar;
}

MenuBar *MenuBar1()
{
    static MenuBar *bar = nullptr;
    if (!bar) {
        bar = new MenuBar(buildMenus(true));
        // The IP list menu is the list's contextual menu only: hidden from
        // the start, not only once the enabling pass first runs (a start-up
        // message shows before it).
        menus::setVisible("List1Menu", false);
    }
    return bar;
}

}
