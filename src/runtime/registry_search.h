// Runtimes registered in the Windows registry.
#pragma once

#include "platform/platform.h"
#include "state/buffer_sizes.h"

// True when a registered runtime was chosen (runtimeHome, launcherPath,
// runtimeFlags and foundVersion then hold it). Searches only when a minimum
// version is configured.
bool registryJreSearch();
// Walks the search keys; on success copies the chosen home into dst
// (kPathSize bytes).
bool findRegistryJavaHome(char* dst);
// The access that reads the view of scanValue (kRuntime64Bit or kRuntime32Bit).
unsigned registryViewAccess(int scanValue);
// "64" or "32": the bitness of runtimeFlags or of a scanValue, as logged.
const char* registryViewBits(int flags);
// The home in valueName of root\fullKey, in the view of scanValue, when a
// usable runtime is there (its launcher, and the compiler when a JDK is
// required); otherwise false, and the registration counts as damaged.
bool readRegisteredHome(plat::RegRoot root, const char* fullKey, int scanValue, const char* valueName,
                        char (&home)[kPathSize]);
