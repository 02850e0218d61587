#pragma once

// Lets the main window ask before quitting away work that must not be cut
// (a running upload) without knowing which windows do such work: those
// windows install the question here.
namespace tarnwick::stop_guard {

// Asks about every running piece of work; true when nothing runs or the user
// agreed to stop it all (and it was stopped), false on the first refusal.
using Confirm = bool (*)();

void install(Confirm confirm);
bool confirmStopAll();
// Stops every running piece of work as confirmStopAll() does when every
// answer is Yes, without showing anything: for an end that cannot wait for
// the user (a signal).
void stopAll();

}
