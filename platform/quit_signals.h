#pragma once

#include <functional>

// SIGTERM (a desktop session ending, kill), SIGHUP and SIGINT would end the
// process at once and leave a running transfer's netrc file, which holds its
// password, behind. Watched here instead, they reach the Qt thread as a call.
namespace tarnwick::quit_signals {

// Catches the three signals from now on; each one that arrives calls
// onSignal from the event loop (never from the signal handler). A second
// call replaces onSignal.
void watch(std::function<void()> onSignal);

}
