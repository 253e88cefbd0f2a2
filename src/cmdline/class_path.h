// The class path or archive and the main class.
#pragma once

// Appends the launch target to launcherArgs and fills mainClass.
void appendClassLaunchTarget(const char* exePath, int exeDirLength);
