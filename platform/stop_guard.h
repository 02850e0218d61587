#pragma once

// Lets the main window ask before quitting away work that must not be cut
// (a running upload) without knowing which windows do such work: those
// windows install the question, and the stop itself, here.
namespace tarnwick::stop_guard {

// Asks about every running piece of work; true when nothing runs or the user
// agreed to stop it all (and it was stopped, but for a written file's
// check, which finishes unasked), false on the first refusal.
using Confirm = bool (*)();
// Stops every running piece of work without asking, but work whose stop
// would cut what it writes on the server (a direct put over the site's
// file) or skip the check of what it wrote: that is left to end by itself.
using Stop = void (*)();
// True while such work runs.
using Busy = bool (*)();

void install(Confirm confirm, Stop stop, Busy finishing);
bool confirmStopAll();
// For an end that cannot wait for the user (a signal): stops what runs as
// a Yes to every question would, showing nothing, except the work that
// finishing() reports.
void stopAll();
bool finishing();

// An end through exit() (Qt's, when the display is lost): no event loop
// runs and no window may be used. Blocks until the work finishing() would
// report has ended or was given up, by system calls and plain code alone.
using Finish = void (*)();
void installAtExit(Finish finish);
void finishAtExit();

}
