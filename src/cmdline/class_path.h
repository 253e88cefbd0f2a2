// The class path or archive and the main class.
#pragma once

// Appends the launch target to launcherArgs and fills mainClass: with a main
// class "-classpath \"<entries>\" <main class>", else "-jar \"<archive>\"".
void appendClassLaunchTarget(const char* exePath, int exeDirLength);
