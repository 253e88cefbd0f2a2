// The archive of the application's classes that the runtime writes and maps
// again at later starts ("class-data sharing"), per user, per runtime and
// per build of the application, in %LOCALAPPDATA%\Quorvane\class-data.
#pragma once

#include <cstdint>

#include "state/buffer_sizes.h"

// How a runtime of a version keeps such an archive.
enum ClassDataGeneration {
  kClassDataNone,         // Java 12 and older, or an unknown version: no archive
  kClassDataAtExit,       // 13 to 18: -XX:ArchiveClassesAtExit writes it, -XX:SharedArchiveFile maps it
  kClassDataAutoArchive,  // 19 to 24: -XX:SharedArchiveFile with -XX:+AutoCreateSharedArchive
  kClassDataAotCache,     // 25 and later: -XX:AOTCacheOutput writes it, -XX:AOTCache maps it
};

// The generation of a runtime of the normalised version ("1.017.000_009").
ClassDataGeneration classDataGeneration(const char* version);

// Whether options (the VM options of every source, as configured) choose an
// archive or the sharing mode themselves: then the launcher adds none.
bool optionsNameClassData(const char* options);

// Besides the archive in use, each application (its executable's path)
// keeps this many archives of other runtimes or builds, the newest: a user
// who starts it with two runtimes by turns, or an update rolled back, finds
// its archive again. Older ones are removed when a new one is named.
const unsigned kKeptOtherArchives = 2;

// What names an archive: the executable's full path (the application), and
// what makes an archive of it unusable when it changes: the runtime's home
// and version, the executable's size and last-write time (its classes).
struct ClassDataKey {
  const char* exePath;
  uint64_t exeSize;
  uint64_t exeTime;
  const char* runtimeHome;
  const char* version;
};

// The archive's file name: "<application>-<build>.jsa" (".aot" for an AOT
// cache), the application an FNV-1a hash of the executable's path (ASCII
// letters lower-cased: Windows names a file so) in 8 hex digits, the build
// one of the runtime's home and version and the executable's stamp in 16.
// Into name; false for no archive's generation.
bool classDataFileName(char (&name)[kShortSize], const ClassDataKey& key, ClassDataGeneration generation);

// The runtime's options for the archive at path (a full path without ';' or
// '"'), each followed by a blank: the archive's option for a runtime of the
// generation, first start (exists false) or later, and the -Xlog selection
// that keeps its messages about an unusable archive off the application's
// output. Into options (emptied first); false when they do not fit.
const unsigned kClassDataOptionsSize = kPathSize + 128;
bool classDataOptions(char (&options)[kClassDataOptionsSize], ClassDataGeneration generation, const char* path,
                      bool exists);

// Removes, in folder, the archives of the application whose name begins
// with prefix ("<application>-") but kept (and the temporaries its name
// begins) and the kKeptOtherArchives newest others (by last-write time).
void removeOldArchives(const char* folder, const char* prefix, const char* kept);

// With CFG_CLASS_DATA_CACHE on, appends the chosen runtime's archive options
// to args, unless developerOptions name their own. Nothing when the runtime
// keeps no archive, the executable cannot be stamped, the folder cannot be
// made or written, or the archive's path holds a ';' (the runtime would
// split it). A runtime that writes the archive at its end (Java 13 to 18,
// 25 on) writes "<archive>.<process ID>.tmp"; a later start renames a
// finished one to the archive's name. Logs which option it gave, or why none.
void appendClassDataOptions(char (&args)[kArgsSize], const char* exePath, const char* developerOptions);

// Removes the archive this start mapped, if any: the application ended
// before its first window. A damaged archive (cut short, or changed inside)
// crashes Java 17 at every start, VerifySharedSpaces or not (measured), and
// nothing tells that end from the application's own failure; the archive is
// only a cache, so the next start writes a new one. Keeps the last-error code.
void dropMappedArchive();
