// The one error report of a failed launch: a message box, then the web page.
#pragma once

// Shows errorMessage (with the system's text for the last-error code appended
// when that code is not 0) under errorTitle, opens errorUrl when set, logs
// what it did and closes the log.
void reportError();
// The message box: text under errorTitle, one OK button; returns when closed.
void showMessage(const char* text);
