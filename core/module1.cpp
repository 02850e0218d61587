/*
 * Defines two shared 32-bit integer globals, both starting at zero.
 */
#include "core/module1.h"

namespace tarnwick::Module1 {

std::int32_t WindowLeft = 0;
std::int32_t WindowTop = 0;

}
