// The start watch of the GUI launcher (CFG_START_WATCH): the launcher stays
// until the application shows its first window, ends, or kStartWatchMs have
// passed, so that an application that dies at start is reported even when
// the launcher would not wait for it. Without an output log the child's
// standard error comes through a pipe for that time; once the watch is over
// the pipe is closed, and the child's writes to it fail, as they do without
// any standard error.
#pragma once

#include "state/launcher_state.h"

// The longest watch: an application that shows no window (one in the
// notification area) keeps the launcher no longer than this.
const unsigned kStartWatchMs = 60000;
// The pipe's buffer: the child's writes between two ticks of the monitor do
// not wait for the launcher below this much.
const unsigned kErrorCapturePipeSize = 65536;

// Whether the start is watched: CFG_START_WATCH, unless the tail holds
// "--qvn-dont-wait" or this is the console launcher (which waits anyway).
bool readStartWatch();
// Before each start: the watch begins anew; this start's output is marked in
// the output log, or, without one, the capture of its standard error opened
// (its write end in errorCaptureWriteEnd, for the child).
void beginStartWatch();
// Gives the watch up, with a warning, when the launcher's window or timer
// cannot be made and nothing else needs them: the start goes on without it.
void dropStartWatch();
// On each tick of the monitor while the watch lasts: reads what the capture
// holds and ends the watch once the child showed a window or the time is up.
void continueStartWatch();
// After the message loop (or a failed start): reads the rest of the capture
// and closes it, the last-error code kept.
void finishStartWatch();
// Appends the end of this start's standard error, as captured, to the
// report's reason; nothing when there was no capture.
void appendCapturedError(char (&reason)[kMessageSize]);
