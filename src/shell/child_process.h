// Starting the runtime's launcher as the child process.
#pragma once

#include "platform/system_limits.h"

// Starts "\"" + launcherPath + "\" " + launcherArgs with priorityClass as its
// creation flags, without waiting. On success fills child, stores 0 in
// *exitCode and returns true; on failure stores -1 (all bits) and returns
// false with the system's last-error code in place for the report.
bool startChild(unsigned* exitCode);
// Closes the child's thread handle, then its process handle.
void releaseChild();

// Why a command line is not started when it would be longer than Windows
// allows.
inline constexpr char kCommandLineTooLongReason[] =
    "The command line for the Java runtime would be longer than the 32767 characters Windows allows (the "
    "options, the class path and the arguments together), so the application was not started.";
static_assert(plat::kMostCommandLineLength + 1 == 32767, "kCommandLineTooLongReason names the limit with its NUL");
