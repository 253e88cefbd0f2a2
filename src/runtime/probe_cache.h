// What the runtime search remembers of its probes between starts, per user:
// a runtime launcher's answer (the version it quoted and its bitness), kept
// with what identified its files then, in %LOCALAPPDATA%\Quorvane.
#pragma once

#include <cstdint>

#include "state/buffer_sizes.h"

// The file holds at most this many runtimes; remembering one more drops the
// one remembered longest ago.
const unsigned kMostRememberedRuntimes = 16;

// What identifies a runtime's files: its launcher's size and last-write time,
// and its "release" file's where the home has one.
struct RuntimeStamp {
  bool taken;  // false: the files could not be stamped; nothing is remembered
  bool hasRelease;
  uint64_t launcherSize;
  uint64_t launcherTime;
  uint64_t releaseSize;
  uint64_t releaseTime;
};

// Stamps the files of the runtime in home, whose launcher is launcher, into
// *stamp, and true when the file remembers an answer for that launcher with
// the same stamp: its version into version, its bitness into *is64Bit. Only
// a launcher of a full path ("C:\..." or "\\server\...") is remembered: any
// other one names another file when the current directory changes. A
// missing, unreadable, damaged or foreign file answers nothing.
bool recallRuntimeAnswer(const char* home, const char* launcher, RuntimeStamp* stamp, char (&version)[kShortSize],
                         int* is64Bit);
// Remembers the answer of a probe with the stamp taken before it: the file
// is read again, the entry put first (the launcher's older one dropped), and
// the whole written beside it and renamed over it, so that a reader or a
// second writer never sees half a file (of two writers at once, the one
// renamed last wins). A failure leaves the file as it was; the start goes on.
void rememberRuntimeAnswer(const char* launcher, const RuntimeStamp& stamp, const char* version, int is64Bit);
