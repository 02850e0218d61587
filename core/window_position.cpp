/*
 * Holds the main window's last known left and top coordinates.
 */
#include "core/window_position.h"

namespace tarnwick::Module1 {

std::int32_t WindowLeft = 0;
std::int32_t WindowTop = 0;

}
