// The lines of a start's output that an error report shows: the lines that
// name the failure first, then the output's last lines, as room allows.
#pragma once

#include <cstddef>

#include "state/buffer_sizes.h"

// At most this many lines go into a report.
const int kOutputTailLines = 8;

// The bytes left for lines after reason, when the report shows errorMessage,
// a paragraph break and reason (all of it in kMessageSize).
size_t roomUnderMessage(const char* reason);

// Whether a line names the failure: after its blanks and tabs it begins with
// "Exception in thread ", "Caused by: " or "Error: " (Java's own forms).
bool namesTheFailure(const char* line);

// Appends to dst the lines of output (a text that ends the output; split in
// place), in their order and joined by "\n", taking at most room bytes of
// dst and kOutputTailLines lines. The lines that name the failure are
// chosen first, the last of them first; then the other lines from the end
// back, until one does not fit. Blank lines and, when output does not begin
// at a line start (fromLineStart false), the cut first line are left out.
// When not even the first choice fits, it is cut to the room (never inside
// a UTF-8 character). Returns the number of lines appended.
int appendOutputLines(char (&dst)[kMessageSize], char* output, bool fromLineStart, size_t room);
