// The launcher's entry point and launch loop.
#pragma once

#include "platform/platform.h"

// Runs the preparation, starts the child and, when a splash or waiting is
// configured, runs the message loop. Returns the process's exit status:
// 2 another instance runs, 1 failure (reported), 0 child started and the
// launcher does not wait, else the child's last exit code (259 when the loop
// ended while the child still ran).
int WinMain(plat::Module instance, plat::Module previousInstance, const char* tail, int showMode);
