#pragma once

namespace tarnwick {

// Runs the application from start-up to quit; returns the process exit status.
int runApplication(int argc, char **argv);

}
