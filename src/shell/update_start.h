// The launcher's part in updates: with [update] configured, it starts the
// update check (quorvane-update.exe beside it) detached, at most as often as
// update.check says, once the application's process is started: the
// application never waits for the check, nor the check for the network.
// Without [update] it reads one resource.
#pragma once

// Starts the check when it is due; every failure only logs a line.
void startUpdateCheckIfDue();
// For a per-user MSI or a folder installation with an update ready
// (ready.txt in the update state folder), or a folder whose files' walk is
// under way (swapping.txt), before the runtime starts: starts
// quorvane-update.exe apply PID "EXE" TAIL detached, which waits for this
// launcher to end, verifies and installs the update and starts the launcher
// again with tail; true when it is started (the launcher then ends without
// starting the application). Every failure logs a line and answers false:
// the application starts as it is, except during a walk, when a half-walked
// folder must not start: then the start is refused (gState.failureReason).
// A folder's new version on trial (trial.txt) sets gState.updateTrial.
enum class UpdateHandOver { None, HandedOver, Refused };
UpdateHandOver handOverReadyUpdate(const char* tail);
// Whether a folder installation's new version is on trial (trial.txt in the
// state folder); sets gState.updateTrial.
bool noteUpdateTrial();
// What a start does about updates before the runtime starts, prepared or
// not: Launch goes on; Ended, the start handed over (the launcher ends with
// 0); Failed, the failure is reported (the preparation's, or the refusal's
// of a half-walked folder). A start whose preparation failed hands a version
// on trial back instead of reporting it.
enum class BeforeLaunch { Launch, Ended, Failed };
BeforeLaunch updateBeforeLaunch(bool prepared, const char* tail);
// The version on trial failed before its first window (or could not be
// started at all): starts quorvane-update.exe back PID "EXE" TAIL, which puts
// the previous version back and starts it; true when it is started.
bool handBackTrialUpdate(const char* tail);
// The version on trial has started well: quorvane-update.exe accept "EXE"
// removes the previous version, in the background. Once per launcher run.
void acceptTrialUpdate();
