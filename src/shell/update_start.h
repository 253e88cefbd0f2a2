// The launcher's part in updates: with [update] configured, it starts the
// update check (quorvane-update.exe beside it) detached, at most as often as
// update.check says, once the application's process is started: the
// application never waits for the check, nor the check for the network.
// Without [update] it reads one resource.
#pragma once

// Starts the check when it is due; every failure only logs a line.
void startUpdateCheckIfDue();
// For a per-user MSI installation with an update ready (ready.txt in the
// update state folder), before the runtime starts: starts
// quorvane-update.exe apply PID "EXE" TAIL detached, which waits for this
// launcher to end, verifies and installs the update and starts the launcher
// again with tail; true when it is started (the launcher then ends without
// starting the application). Every failure logs a line and answers false:
// the application starts as it is.
bool handOverReadyUpdate(const char* tail);
