// Choosing the Java runtime: the configured directories, then the registry.
#pragma once

// True when a runtime was chosen: runtimeHome and launcherPath hold its home
// and runtimeFlags its bitness. False with the failure message composed.
bool jreSearch(const char* exePath, int exeDirLength);
// True when an entry of the configured runtime path list passed.
bool pathJreSearch(const char* exePath, int exeDirLength);
// Removes every ch from text, in place.
void stripChar(char* text, char ch);
