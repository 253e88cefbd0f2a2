// The one error report of a failed launch: a message box, then the web page;
// for the console launcher, lines on standard error.
#pragma once

#include "state/buffer_sizes.h"

// Logs errorMessage ("Error msg:") and fills systemText with the system's
// text for the last-error code, logged as "Error:" (left empty when the code
// is 0 or has no text). Both reports start with it.
void logErrorAndLookUpReason(char (&systemText)[kMessageSize]);
// Logs errorMessage and the launcher's own reason, as "Error msg:" and "Error:".
void logErrorAndReason(const char* reason);

// Shows errorMessage (with failureReason, when set, or else the system's text
// for the last-error code appended when that code is not 0) under errorTitle,
// opens errorUrl when set, logs what it did and closes the log.
void reportError();
// The same with the launcher's own reason in the place of the system's text
// (a last error some earlier call left would name an unrelated fault).
void reportErrorWithReason(const char* reason);
// The console launcher's report, logged as reportError's and then written to
// standard error as lines ending in CR LF: errorTitle, ": " and errorMessage;
// the system's text for the last-error code when there is one; and errorUrl,
// when set, after kConsolePageLabel (the page is not opened: a console user
// may have no browser at hand). Closes the log.
void reportErrorToConsole();
// The same with the launcher's own reason in the place of the system's text.
void reportErrorToConsoleWithReason(const char* reason);
const char kConsolePageLabel[] = "Open in a web browser: ";
