#pragma once

// Lets the main window ask before quitting away work that must not be cut
// (a running upload) without knowing which windows do such work: those
// windows install the question, and the stop itself, here.
namespace tarnwick::stop_guard {

// Asks about every running piece of work; true when nothing runs or the user
// agreed to stop it all (and it was stopped), false on the first refusal.
using Confirm = bool (*)();
// Stops every running piece of work without asking.
using Stop = void (*)();

void install(Confirm confirm, Stop stop);
bool confirmStopAll();
// For an end that cannot wait for the user (a signal): stops what runs as
// a Yes to every question would, showing nothing.
void stopAll();

}
