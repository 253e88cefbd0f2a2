// The launcher's own command-line switches: which of them the tail holds,
// found once at the start, and their removal from what the application gets.
#pragma once

// The prefix of every switch. quorvane-pack recognizes the launcher's code in
// an image by this text with its terminating NUL (it gets the prefix through
// config/config_table.h). A literal, so that the launcher keeps it where its
// other strings are, as a string of its own.
#define QVN_SWITCH_PREFIX "--qvn-"

// What the tail asked for. Each switch counts as a case-sensitive substring
// anywhere in the tail, also inside another argument.
struct Switches {
  bool debug = false;        // "--qvn-debug" (also found in "--qvn-debug-all")
  bool debugAll = false;     // "--qvn-debug-all"
  bool noSplash = false;     // "--qvn-no-splash", where it is not the start of "--qvn-no-splash-err"
  bool noSplashErr = false;  // "--qvn-no-splash-err"
  bool dontWait = false;     // "--qvn-dont-wait"
};

// The switches tail holds.
Switches findSwitches(const char* tail);

// Removes from args every text that begins with the switch prefix (a switch
// the launcher does not know too), with the one blank after it; a switch
// without a blank after it ends the text.
void removeSwitches(char* args);
