#pragma once

#include "platform/menus.h"

namespace tarnwick {

// The application's menu bar: File, Edit, FTP, Create, Help.
MenuBar *MenuBar0();
// Every window's menu bar: the same, with the blank-file item heading Create
// and the List1 menu last.
MenuBar *MenuBar1();

}
