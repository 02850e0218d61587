// Connection bookmarks: the chooser, its commands and the default bookmark.
#include "main_window/window1.h"

namespace tarnwick {

void Window1::UpdateButton1_Action() {}
void Window1::PopupMenu1_Change() {}
void Window1::AddButton1_Action() {}
void Window1::EditButton1_Action() {}
void Window1::DeleteButton1_Action() {}
void Window1::PrefButton1_Action() {}
void Window1::PrefButton2_Action() {}
void Window1::ToolItemSearch_Action() {}

}
