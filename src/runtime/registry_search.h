// Runtimes registered in the Windows registry.
#pragma once

// True when a registered runtime was chosen (runtimeHome, launcherPath,
// runtimeFlags and foundVersion then hold it). Searches only when a minimum
// version is configured.
int registryJreSearch();
// Walks the search keys; on success copies the chosen home into dst
// (kPathSize bytes).
int findRegistryJavaHome(char* dst);
// Scans one search key in the views the requirements and platform allow.
void scanRegistryViews(const char* key);
// Scans one search key in one view (scanValue kRuntime64Bit: the 64-bit view, kRuntime32Bit: the
// process's own view).
void scanRegistryKey(const char* key, int scanValue);
// Whether the version subkey fullKey names a usable home (then in runtimeHome).
int checkRegistryJavaHome(const char* fullKey, int scanValue);
