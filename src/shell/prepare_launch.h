// The preparation of a launch, in its fixed order of steps.
#pragma once

// prepareLaunch's results.
const int kPrepareFailed = 0;
const int kPrepareReady = 1;
const int kPrepareOtherInstance = 183;  // the value of ERROR_ALREADY_EXISTS

// Runs the preparation once: state, executable, log, error texts, instance
// guard, start directory, runtime search, environment and the child's
// command line. Returns kPrepareReady, kPrepareFailed (an error report is
// due) or kPrepareOtherInstance.
int prepareLaunch(const char* tail);

// Step 5: sets wow64 and logs it.
void detectWow64();

// The reasons a failed preparation shows in the place of the system's text.
#define kArgumentOutsideCodePageReason                                                                     \
  "An argument of the command line holds characters that this launcher's code page cannot represent, so " \
  "the application would get other characters in their place. Use a launcher built in Unicode mode."
#define kPathOutsideCodePageReason                                                                             \
  "The path of this program (its folder or its own name) holds characters that the system's code page cannot " \
  "represent. Move the application to a folder whose name has none, or use a launcher built in Unicode mode."
#define kPathTooLongReason                                                                          \
  "The path of this program is longer than the 259 characters the launcher can use. Move the " \
  "application to a folder with a shorter path."
