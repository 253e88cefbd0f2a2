// The application's arguments: the configured ones, then the user's.
#pragma once

#include "state/buffer_sizes.h"

// Appends " " + CFG_APP_ARGUMENTS (when present) and " " + the tail without
// the launcher's "--qvn-" switches (when anything remains) to args.
void appendAppArguments(char (&args)[kArgsSize], const char* tail);
