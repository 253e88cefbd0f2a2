// The working directory and the environment that the child inherits.
#pragma once

// Records oldWorkingDir and enters the configured start directory, if any:
// true when it was entered.
bool enterStartDir(const char* exePath, int exeDirLength);
// Appends ";" and directory to Path. Zero when the value would not fit or
// cannot be set.
int appendToPathVar(const char* directory);
// Appends the chosen runtime's bin directory (launcherPath + "\bin") to Path.
int appendRuntimeBinToPath();
// A full path: a drive and a backslash, or a UNC name. A variable that is not
// set expands to nothing, and what is left of a configured name must not
// then name a folder such as the drive's root, where other users may write.
bool isFullPath(const char* path);
// Sets the variables of CFG_ENVIRONMENT.
void applyConfiguredEnvironment(const char* exePath, int exeDirLength);
