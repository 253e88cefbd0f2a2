// The diagnostic log "quorvane.log" beside the executable (or, when that
// folder cannot be written, in %LOCALAPPDATA%\Quorvane\<program>).
#pragma once

// The log's file name, in either folder; quorvane-pack's MSI removes the one
// beside the executable when it uninstalls the launcher.
#define QVN_DEBUG_LOG_NAME "quorvane.log"

// Opens the log when the tail held "--qvn-debug" (gState.switches) or the
// variable Quorvane holds "debug" (detailed level: "--qvn-debug-all" /
// "debug-all") and writes its header, which names exePath and tail, and the
// log's place when it is not beside the executable. A log that no place can
// take is left out: the start goes on without it.
void openDebugLog(const char* tail, const char* exePath, int exeDirLength);
// Closes the log if it is open; later lines are then skipped.
void closeDebugLog();

bool logIsOpen();

// Writes a line whenever the log is open. The format knows "%s", "%d" and
// "%%" only; values are written whole, however long (nothing is cut).
void logLine(const char* format, ...);
// The same, only at the detailed level.
void logDetail(const char* format, ...);
