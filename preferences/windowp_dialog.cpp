// The Preferences dialog's own buttons and menu rule.
#include "core/windowp.h"

namespace tarnwick {

void WindowP::OpenButton_Action() {}
void WindowP::PushButton1_Action() {}
void WindowP::OpenButton1_Action() {}
void WindowP::SetButton1_Action() {}
void WindowP::Event_EnableMenuItems() {}

}
