// Checking a runtime home and asking its launcher for its version.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// How long a runtime may take to answer "-version" before it counts as
// unusable. A cold start of a runtime on a slow machine takes several seconds.
const unsigned kProbeTimeoutMs = 15000;

// Appends the runtime's program, "bin\javaw.exe" ("bin\java.exe" for the
// console launcher), to path (kPathSize bytes) with a path separator.
void appendRuntimeLauncher(char* path);
// True when home holds the runtime launcher (and the compiler when a JDK is
// required).
bool hasRuntimeLauncher(const char* home);
// True when the runtime in home reported a version that is accepted;
// *is64Bit then tells whether it declared itself 64-bit.
bool probeRuntimeVersion(const char* home, int* is64Bit);
// The same, with the normalised version the runtime reported written into
// normalised (kShortSize bytes; empty when it reported none). With
// rememberAnswers, an answer the runtime's unchanged files gave before is
// taken from the probe cache (runtime/probe_cache.h) instead of running
// "-version", and a new answer is remembered.
bool probeRuntimeVersionOf(const char* home, int* is64Bit, char* normalised, bool rememberAnswers = false);
// Reads the probe's output (at most kProbeOutputSize bytes of the runtime's
// own lines, waiting at most kProbeTimeoutMs; lines about options picked up
// from the environment are skipped, up to kProbeSkippedOutputLimit bytes) and writes the first quoted text into version
// (versionSize bytes; empty when there is none) and, on success, whether the
// output names a 64-bit runtime into *is64Bit. Returns 0 when the output did
// not end in time.
bool parseVersionOutput(plat::Handle readHandle, char* version, size_t versionSize, int* is64Bit);
