// The application's arguments: the configured ones, then the user's.
#pragma once

// Appends " " + CFG_APP_ARGUMENTS (when present) and " " + the tail without
// the launcher's "--qvn-" switches (when anything remains) to launcherArgs.
void appendAppArguments(const char* tail);
