// The hand-off of a second start's arguments to the running instance of a
// single-instance application (CFG_HAND_OFF_ARGUMENTS; the GUI launcher's).
//
// The first start listens on a named pipe of its own (hand_off_line.h names
// it: the mutex, the user, the session; only the current user may open it,
// no remote client, and the first-instance flag tells a name that someone
// else took). It waits while its application runs, and gives the
// application a pipe as its standard input. A second start sends its tail,
// the launcher's switches removed, as one line (hand_off_line.h), waits for
// the one-byte answer and ends as another instance's start (status 2,
// bringing the window to the front). With no pipe, or no answer in time, it
// starts the application itself and listens in its place.
//
// The running launcher serves the pipe on its monitor's ticks, without
// waiting: each line it takes goes into a bounded queue, which it writes to
// the application's input as far as the pipe takes it; a line that finds no
// room in the queue is dropped with a log line and answered so. A flood of
// starts therefore blocks neither the application nor the launcher.
#pragma once

#include "state/launcher_state.h"

// The answer bytes: the line is queued for the application, or it is not
// (no room, or no line of the hand-off's form).
const char kHandOffTaken = '1';
const char kHandOffDropped = '0';
// A second start waits this long for the pipe (busy with another start, or
// not made yet), and this long for the answer: a first instance that still
// searches its runtime answers once its application is started.
const unsigned kHandOffConnectMs = 3000;
const unsigned kHandOffAnswerMs = 10000;
// The lines one tick takes at most; the rest wait for the next ticks.
const int kHandOffsPerTick = 8;

// The guard's calls, for gState.instanceHandOff.
extern const InstanceHandOff kInstanceHandOff;

// Serves the pipe and writes the queue to the application's input; called
// on every tick of the monitor. Does nothing without a listening pipe.
void serveHandOff();

// Why the arguments of a second start are not handed on.
inline constexpr char kHandOffTooLongReason[] =
    "The arguments are too long to be handed to the running instance of the application (at most 32766 bytes "
    "in UTF-8 once quoted), so they were not opened.";
static_assert(kHandOffLineSize == 32768, "kHandOffTooLongReason names the line's limit with its line feed and NUL");
