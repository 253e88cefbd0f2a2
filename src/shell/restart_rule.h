// Starting the application again after it ended: after any non-zero exit
// code when CFG_RESTART_ON_FAILURE is set, and after the configured restart
// codes. An application that fails again and again right after its start is
// not started without end: each quick end in a row waits a second longer
// before the next start, and the fifth one in a row stops with a report. An
// application the user ended with Ctrl-C or Ctrl-Break is not started again.
#pragma once

#include "config/config_table.h"
#include "state/buffer_sizes.h"

// An end within this time of the start is a quick one.
const unsigned kQuickEndMs = 10000;
// After this many quick ends in a row the application is not started again.
const int kMostQuickEnds = 5;

// Reads CFG_RESTART_ON_FAILURE and the restart codes (CFG_RESTART_EXIT_CODES)
// into the state; true when either asks for restarts (the launcher then waits
// for the child).
bool readRestartRule();

enum class AfterChild { End, Restart, GiveUp };
// What follows the end of a pass: the child ran ranMs; interrupted says the
// launcher saw Ctrl-C or Ctrl-Break meanwhile. Counts quick ends and logs a
// restart ("Exit code:\t%d, restarting the application!") or why there is
// none where one was asked for.
AfterChild decideAfterChild(unsigned ranMs, bool interrupted);
// Waits before the next start as long as the quick ends in a row ask for:
// no time after the first, then one second more for each.
void pauseBeforeRestart();
// The report when the quick ends stop the restarts: its reason, and
// kQuickEndsMessage in the place of the startup message (errorMessage).
void describeQuickEnds(char (&reason)[kMessageSize]);
const char kQuickEndsMessage[] = "The application keeps ending right after its start.";
