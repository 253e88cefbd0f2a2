// The launcher's entry point and launch loop.
#pragma once

#include "platform/platform.h"

// Runs the preparation, starts the child and, when a splash or waiting is
// configured, runs the message loop. Returns the process's exit status:
// 2 another instance runs, 1 failure (reported), 0 child started and the
// launcher does not wait, else the child's last exit code (259 when the loop
// ended while the child still ran).
int WinMain(plat::Module instance, plat::Module previousInstance, const char* tail, int showMode);

// The command-line tail WinMain receives: skips leading blanks and tabs, the
// program name (a quoted name up to and including its closing quote, any other
// up to the first blank, tab or end) and the blanks and tabs after it.
const char* commandLineTail(const char* commandLine);
