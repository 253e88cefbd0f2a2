// The single-instance guard: a named mutex and the running instance's window.
#pragma once

#include "platform/platform.h"

// Zero when another instance holds the configured mutex; non-zero otherwise
// (also without a configured mutex, and when it cannot be created).
int claimInstanceMutex();
// The first top-level window whose title contains the configured title.
plat::Window locateInstanceWindow();
