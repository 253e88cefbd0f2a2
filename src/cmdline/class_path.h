// The class path or archive and the main class.
#pragma once

#include <cstddef>

// Appends the launch target to launcherArgs and fills mainClass: with a main
// class "-classpath \"<entries>\" <main class>", else "-jar \"<archive>\"".
void appendClassLaunchTarget(const char* exePath, int exeDirLength);
// Appends entry and ";" to text (capacity bytes).
bool appendClassPathEntry(char* text, size_t capacity, const char* entry);
