// The preparation of a launch, in its fixed order of steps, and what a
// launcher that goes no further ends with.
#pragma once

#include "platform/platform.h"
#include "state/buffer_sizes.h"

// prepareLaunch's results.
const int kPrepareFailed = 0;
const int kPrepareReady = 1;
const int kPrepareOtherInstance = static_cast<int>(plat::kErrorAlreadyExists);

// The launchers' own exit statuses: a failed start, reported, and another
// instance that runs. Otherwise a launcher ends with the child's exit code
// (the GUI launcher with 0 when it does not wait).
enum LauncherExitStatus : unsigned {
  kExitFailure = 1,
  kExitOtherInstance = 2,
};

// Runs the preparation once: state, executable, log, error texts, instance
// guard, start directory, runtime search, environment and the child's
// command line. Returns kPrepareReady, kPrepareFailed (an error report is
// due) or kPrepareOtherInstance.
int prepareLaunch(const char* tail);

// Step 5: sets wow64 and logs it.
void detectWow64();

// The reasons a failed preparation shows in the place of the system's text.
inline constexpr char kArgumentOutsideCodePageReason[] =
    "An argument of the command line holds characters that this launcher's code page cannot represent, so "
    "the application would get other characters in their place. Use a launcher built in Unicode mode.";
// The same for the argument it names (between the two parts); '?' stands for
// each character the code page lacks.
inline constexpr char kNamedArgumentReasonStart[] = "The application cannot be given the argument \"";
inline constexpr char kNamedArgumentReasonEnd[] =
    "\": it holds characters that this launcher's code page cannot represent (shown as '?'), so the application "
    "would get other characters in their place. Rename the file with characters of the system's language only, "
    "or ask the application's publisher for a launcher built in Unicode mode.";
inline constexpr char kPathOutsideCodePageReason[] =
    "The path of this program (its folder or its own name) holds characters that the system's code page cannot "
    "represent. Move the application to a folder whose name has none, or use a launcher built in Unicode mode.";
inline constexpr char kPathTooLongReason[] =
    "The path of this program is longer than the 259 characters the launcher can use. Move the "
    "application to a folder with a shorter path.";
static_assert(kPathSize == 260, "kPathTooLongReason names the longest path");
