// The launcher's part in updates: with [update] configured, it starts the
// update check (quorvane-update.exe beside it) detached, at most as often as
// update.check says, once the application's process is started: the
// application never waits for the check, nor the check for the network.
// Without [update] it reads one resource.
#pragma once

// Starts the check when it is due; every failure only logs a line.
void startUpdateCheckIfDue();
