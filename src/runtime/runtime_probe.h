// Checking a runtime home and asking its launcher for its version.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// Appends "bin\javaw.exe" to path (kPathSize bytes) with a path separator.
void appendRuntimeLauncher(char* path);
// True when home holds the runtime launcher (and the compiler when a JDK is
// required).
int hasRuntimeLauncher(const char* home);
// True when the runtime in home reported a version that is accepted.
int probeRuntimeVersion(const char* home, int* is64Bit);
