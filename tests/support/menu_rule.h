#pragma once

#include <QString>

namespace tarnwick {
class WindowEvents;
}

namespace tarnwick::test {

// Turns every item on and shows the IP list menu, runs the window's
// enable-menu rule, and describes what breaks the rule of every window but
// the main and About windows (eight Help/File items off, List1Menu hidden,
// the other items untouched). Empty when the rule holds.
QString auxiliaryMenuRuleBroken(WindowEvents &window);

}
