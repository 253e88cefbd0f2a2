// The launcher's buffer sizes, in bytes with the terminating NUL: the limits
// of its texts. The state record, the configuration table (and through it
// quorvane-pack) and the code that fills the buffers all take them from here;
// the limits Windows sets are platform/system_limits.h's. docs/limits.md says
// what the launcher does at each limit.
#pragma once

#include "platform/system_limits.h"

const unsigned kPathSize = 260;      // paths and names (Windows path limit)
const unsigned kShortSize = 128;     // versions, titles, short names
const unsigned kMessageSize = 1024;  // messages and registry values
const unsigned kUrlSize = 256;       // help and download pages
// The child's argument string. Buffers of this size (and of kSystemTextSize)
// are the launcher's large ones: most live on the stack, which has 2 MB
// reserved; the deepest chain of calls holds four of them (about 130 KB).
// The two that sit below such chains in loops are static (substitution's
// variable value, the configured environment's expanded value).
const unsigned kArgsSize = 32768;
// What Windows lets one environment value or one command line hold, with the
// terminating NUL: the configured environment list, the values the launcher
// reads, the child's whole command line.
const unsigned kSystemTextSize = plat::kMostEnvValueLength + 1;
static_assert(plat::kMostCommandLineLength + 1 == kSystemTextSize, "a command line and a value have one size");
// The VM options text (configured options and the options file's) holds at
// most this many characters, plus one final blank. It is collected in a
// buffer of kArgsSize: the text, its blank and the NUL fit.
const unsigned kVmOptionsLimit = 31744;
static_assert(kVmOptionsLimit + 2 <= kArgsSize, "the VM options fit the buffer they are collected in");
// What the runtime search found and could not use, as the failure message
// names it: at most this many bytes with the NUL; a candidate that does not
// fit whole is left out and the list ends in "; ..." instead. Half a
// message, so that the configured texts keep their room.
const unsigned kRuntimesFoundSize = kMessageSize / 2;
// Booleans and integers are read as text into buffers of this size.
const unsigned kSmallValueSize = 20;
// The exit codes after which the application is started again: at most
// this many, each a decimal number of up to ten digits, ';' between them.
const unsigned kMostRestartCodes = 16;
const unsigned kExitCodeListSize = kMostRestartCodes * 11;
// The end of a start's output (its output log's part, or the standard error
// the start watch captured) that an error report chooses its lines from.
const unsigned kOutputTailSize = 4096;
// The splash time is read into a buffer of its own.
const unsigned kSplashSecondsSize = 10;
// The runtime's answer to "-version": this much of its own lines is examined.
// Lines about options it picked up from the environment are skipped, up to
// this many bytes: three variables (JAVA_TOOL_OPTIONS, _JAVA_OPTIONS,
// JDK_JAVA_OPTIONS) of the longest value, each with its label and line end
// (under 64 bytes: "NOTE: Picked up JDK_JAVA_OPTIONS: " and CR LF).
const unsigned kProbeOutputSize = 1024;
const unsigned kProbeSkippedOutputLimit = 131072;
static_assert(kProbeSkippedOutputLimit >= 3 * (kSystemTextSize + 64),
              "three picked-up values of any length are skipped whole");
// The hand-off of a second start's arguments (shell/hand_off.h): one line,
// its line feed and NUL included, holds at most as much as the child's
// arguments; a longer one is refused by the second start. The running
// launcher keeps what its application has not read yet in a queue of two
// such lines; a line that does not fit there is dropped, with a log line.
const unsigned kHandOffLineSize = kArgsSize;
const unsigned kHandOffQueueSize = 2 * kHandOffLineSize;
// The user's SID in its text form (S-1-5-21-...: at most 15 parts of 10
// digits) and the room it leaves in a pipe's name.
const unsigned kUserSidSize = 192;
