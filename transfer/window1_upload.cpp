// Writing back: the new access file, remote delete, uploads and error pages.
#include "main_window/window1.h"

namespace tarnwick {

// Each handler here has an empty body, so the upload, delete and error-page steps wired to it do
// nothing when invoked.
void Window1::UploadBevel1_Action() {}
void Window1::DoneField2_SelChange() {}
void Window1::DoneField3_SelChange() {}
void Window1::DoneField4_SelChange() {}
// These bool actions do no work and always return false to their caller.
bool Window1::_FTPUpload_Action() { return false; }
bool Window1::_FTPUpload2_Action() { return false; }
bool Window1::_FTPDelete_Action() { return false; }
bool Window1::_Create400_Action() { return false; }
bool Window1::_Create401_Action() { return false; }
bool Window1::_Create403_Action() { return false; }
bool Window1::_CreateBlank_Action() { return false; }
void Window1::ListboxA_Open() {}
void Window1::ListboxB_Open() {}
void Window1::ListboxC_Open() {}

}
