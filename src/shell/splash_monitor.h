// The splash screen and the 100 ms monitor of the child.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "state/launcher_state.h"

// The monitor timer's ID and period.
const uintptr_t kMonitorTimerId = 1;
const unsigned kMonitorPeriodMs = 100;
// Whether the monitor has anything to do: a splash to show, a child to wait
// for or a start to watch. The launcher's window and its timer exist for it.
inline bool monitorIsNeeded() { return gState.splashOn != 0 || gState.keepWaiting != 0 || gState.watching != 0; }

// Reads the splash settings (and "--qvn-no-splash-err" from gState.switches),
// loads bitmap 1 into the splash window, centres and shows it with showMode.
// False when the bitmap cannot be loaded.
bool showSplash(plat::Module instance, int showMode);
// The timer procedure: counts the splash down, polls the child and ends the
// message loop when the child has ended or nothing is left to wait for.
void monitorTick(plat::Window window, unsigned message, uintptr_t timerId, unsigned time);
