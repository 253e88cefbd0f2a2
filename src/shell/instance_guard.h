// The single-instance guard: a named mutex and the running instance's window.
#pragma once

#include "platform/platform.h"

// False when another instance holds the configured mutex; true otherwise
// (also without a configured mutex, and when it cannot be created).
bool claimInstanceMutex();
// The first top-level window whose title contains the configured title.
plat::Window locateInstanceWindow();
