// IP profiles: the IPs table, the list commands and the search bar.
#include "main_window/window1.h"

namespace tarnwick {

void Window1::UpdateButton4_Action() {}
void Window1::SaveBevel1_Action() {}
bool Window1::_List1Add_Action() { return false; }
bool Window1::_List1Delete_Action() { return false; }
bool Window1::_List1Remove_Action() { return false; }
bool Window1::_List1Clear_Action() { return false; }
void Window1::RemoveBevel1_Action() {}
void Window1::Timer3_Action() {}
void Window1::CheckBox1_Action() {}

}
