// The console launcher's main: the same preparation as the GUI launcher's,
// then the runtime's console program in the launcher's console, waited for.
#pragma once

// Runs the preparation (with the runtime's console program), starts the child
// with the launcher's console and standard handles, lets Ctrl-C and
// Ctrl-Break reach it while waiting for it, and returns its exit code, all 32
// bits. A failed start is reported on standard error and returns 1; another
// instance (the configured mutex exists) returns 2 after a line on standard
// error. With restarting configured, a child that ends with a code other than
// 0 is started again.
unsigned consoleMain(const char* tail);

// What a second start writes after the error title and ": ".
const char kOtherInstanceText[] = "The application is already running.";
