// Whois look-up, the update check, the About window and the maker link.
#include "main_window/window1.h"

namespace tarnwick {

void Window1::UpdateCheck_Error(int) {}
void Window1::UpdateCheck_PageReceived(const QString &, int, const QString &) {}
bool Window1::StaticText1_MouseDown() { return true; }
void Window1::StaticText1_MouseExit() {}
void Window1::StaticText1_MouseEnter() {}
bool Window1::_HelpAbout_Action() { return false; }
bool Window1::_HelpCheckUpdate_Action() { return false; }
bool Window1::_HelpPrefs_Action() { return false; }
bool Window1::_List1Who_Action() { return false; }

}
