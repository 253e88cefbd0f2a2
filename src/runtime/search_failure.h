// The message shown when no runtime fits, and what the search found on its
// way, which that message names.
#pragma once

// Composes errorMessage (and, with a minimum version, errorUrl): the
// configured texts, then on a line of its own what the search found
// ("Found: Java 17.0.2 in C:\\jdk-17 (too old)." or "Found: no Java runtime.").
void composeRuntimeError();

// Notes a candidate the search could not use: its version as the runtime or
// the registry gave it (null when none was read), its home (null when only
// the registry named it) and why. Each candidate is named once; one that no
// longer fits runtimesFound is left out, and the list says so.
void noteUnusableRuntime(const char* version, const char* home, const char* why);
