#pragma once

#include <cstdint>

namespace tarnwick::Module1 {

// The main window's last known position; never saved.
extern std::int32_t WindowLeft;
extern std::int32_t WindowTop;

}
