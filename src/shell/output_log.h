// The GUI launcher's output log: the child's standard output and error go to
// a file of the configuration's choosing (appended; one older generation is
// kept once it grows past kOutputLogLimit), so that an application that dies
// at start leaves its reason somewhere, and the error report can show it.
#pragma once

#include "state/buffer_sizes.h"

// Past this size the log becomes the older generation at the next start.
const unsigned kOutputLogLimit = 1048576;
// Opens the configured log (CFG_OUTPUT_LOG, references expanded; a full
// path) for the child: its folders made, an oversized log moved to the older
// generation first. Without the setting nothing happens; a log that cannot
// be opened is logged and the application starts without one.
void openOutputLog(const char* exePath, int exeDirLength);
// Whether the child, now ended, failed before it showed a window while its
// output went to the log or its start was watched (the report then shows
// the end of its output).
bool childFailedBeforeItsWindow();
// The report's reason: the exit code, and the end of what this start wrote
// (shell/output_end.h): to the log, with its path, or to its standard error
// as the start watch captured it.
void describeEarlyEnd(char (&reason)[kMessageSize]);
