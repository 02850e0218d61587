// Fetching the access file: the download poll, completion and parser.
#include "main_window/window1.h"

namespace tarnwick {

void Window1::Timer1_Action() {}
void Window1::DoneField1_SelChange() {}
void Window1::PushButton1_Action() {}
void Window1::UpdateButton2_Action() {}
void Window1::AskButton1_Action() {}
bool Window1::_FTPConnect_Action() { return false; }
void Window1::ToolItemAccess_Action() {}

}
