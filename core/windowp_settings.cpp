// Setting mirrors, the settings file and the default bookmark writer.
#include "core/app.h"
#include "core/windowp.h"

namespace tarnwick {

void App::ReadSettings() {}

void WindowP::CheckBox1_Action() {}
void WindowP::CheckBox2_Action() {}
void WindowP::CheckBox3_Action() {}
void WindowP::RadioButton1_Action(int) {}
void WindowP::RadioButton2_Action(int) {}
void WindowP::RadioButton3_Action(int) {}
void WindowP::FTPButton1_Action() {}
void WindowP::RecordSettings() {}
void WindowP::CloseButton1_Action() {}

}
