#pragma once

namespace tarnwick {

// Runs the application from start-up to quit; returns the process exit status.
int runApplication(int argc, char **argv);

// The start-up sequence inside a running QApplication: file types, the
// application object with its menu bar and handler, the main window, the
// application's Open, then the main window's Open. False when start-up failed
// and the application is quitting.
bool startUp();

// Undoes startUp (tests run it many times in one process).
void shutDown();

}
