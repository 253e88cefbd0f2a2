// The class path or archive and the main class.
#pragma once

#include "state/buffer_sizes.h"

// Appends the launch target to args and fills mainClass: with a main class
// "-classpath \"<entries>\" <main class>", else "-jar \"<archive>\"". A
// ';' in the executable's path that the class path would split leaves
// gState.failureReason.
void appendClassLaunchTarget(char (&args)[kArgsSize], char (&mainClass)[kPathSize], const char* exePath,
                             int exeDirLength);
