#pragma once

#include <functional>

namespace tarnwick {

// Runs the application from start-up to quit; returns the process exit status.
int runApplication(int argc, char **argv);

// The part of runApplication inside an existing QApplication: SIGTERM,
// SIGHUP and SIGINT quit as File > Quit does, without its question (the
// running transfers are stopped); then start-up, the event loop until a
// quit, and shutDown. `started` runs once start-up has succeeded (a test
// starts its work there).
int runInApplication(const std::function<void()> &started = {});

// The start-up sequence inside a running QApplication: file types, the
// application object with its menu bar and handler, the main window, the
// application's Open, then the main window's Open. False when start-up failed
// and the application is quitting.
bool startUp();

// Undoes startUp (tests run it many times in one process).
void shutDown();

}
