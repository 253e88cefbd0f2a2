// Runtimes registered in the Windows registry.
#pragma once

// True when a registered runtime was chosen (runtimeHome, launcherPath,
// runtimeFlags and foundVersion then hold it).
int registryJreSearch();
