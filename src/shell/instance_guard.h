// The single-instance guard: a named mutex and the running instance's window.
#pragma once

#include "platform/platform.h"

// False when another instance holds the configured mutex (and took this
// start's arguments, when a hand-off is configured; failureReason is set when
// they could not be handed on); true otherwise (also without a configured
// mutex, when it cannot be created, and when no instance took the arguments).
bool claimInstanceMutex();
// The first top-level window whose title contains the configured title.
plat::Window locateInstanceWindow();
