#include "runtime/class_data_cache.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "report/user_folder.h"
#include "state/launcher_state.h"

namespace {

const char kArchiveFolderName[] = "\\class-data";

// The options by which a developer chooses the archive or the sharing mode
// (an AOT cache's options all begin with -XX:AOT; AutoCreateSharedArchive
// with + or -). A match anywhere, inside a -D value too, only means that the
// launcher adds nothing.
const char* const kOwnArchiveOptions[] = {
    "-XX:SharedArchiveFile", "-XX:ArchiveClassesAtExit", "AutoCreateSharedArchive", "-XX:AOT", "-Xshare:",
};

// The -Xlog selections that keep a runtime's messages about an archive it
// cannot use off standard output (where its warnings go by default), given
// before the developer's options so that their own -Xlog wins. Each names
// only tags its generation knows: a tag it does not know stops the runtime.
// - 13 to 18, measured on OpenJDK 17.0.15: an archive of another class path
//   or of an executable since changed prints "[warning][cds,dynamic] Unable
//   to use shared archive. The top archive failed to load"; a missing,
//   empty, foreign or other runtime's file prints nothing; the first start
//   of a Swing application, writing the archive at its end, prints
//   "[warning][cds] Skipping jdk/internal/event/Event: JFR event class" and
//   the like. Java 13 to 16, which have the same tags, were not measured.
// - 19 to 24, not measured (no such runtime here): the same archive, which
//   the runtime then writes anew, is reported under cds and cds+dynamic
//   (as Temurin 25.0.3 reports it with the same options).
// - 25 and later, measured on Temurin 25.0.3: a damaged, missing or older
//   cache prints [warning][aot] and [error][aot] lines, one of another build
//   nothing. Its first start's lines on creating the cache ("AOTCache
//   creation is complete") are plain output that no selection silences.
const char kAtExitLog[] = "-Xlog:cds=off,cds+dynamic=off";
const char kAutoArchiveLog[] = "-Xlog:cds=off,cds+dynamic=off";
const char kAotCacheLog[] = "-Xlog:aot=off";

// The runtime's own archive of its classes, which the archives of 13 to 24
// extend: without it Java 17 refuses -XX:ArchiveClassesAtExit and does not
// start ("DynamicDumpSharedSpaces is unsupported when base CDS archive is
// not loaded"), as on a runtime that jlink made without --generate-cds-archive.
const char* const kBaseArchives[] = {"bin\\server\\classes.jsa", "bin\\client\\classes.jsa"};

uint64_t hashBytes(uint64_t hash, const void* data, size_t n, bool lowerCase) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = bytes[i];
    if (lowerCase && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    hash = (hash ^ c) * 1099511628211ull;
  }
  return hash;
}

const uint64_t kHashStart = 14695981039346656037ull;

uint64_t hashText(uint64_t hash, const char* text, bool lowerCase) {
  // The NUL too: "ab" + "c" differs from "a" + "bc".
  return hashBytes(hash, text, text::length(text) + 1, lowerCase);
}

uint64_t hashNumber(uint64_t hash, uint64_t value) {
  unsigned char bytes[8];
  for (unsigned i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  return hashBytes(hash, bytes, sizeof bytes, false);
}

bool appendHex(char (&name)[kShortSize], uint64_t value, unsigned digits) {
  char hex[17] = {};
  for (unsigned i = 0; i < digits; ++i) hex[i] = "0123456789abcdef"[(value >> (4 * (digits - 1 - i))) & 0xF];
  return text::append(name, hex);
}

// The application's part of the name, with its '-'.
bool applicationPrefix(char (&name)[kShortSize], const char* exePath) {
  uint64_t hash = hashText(kHashStart, exePath, true);
  return appendHex(name, hash ^ (hash >> 32), 8) && text::append(name, "-");
}

bool hasBaseArchive(const char* home) {
  for (const char* file : kBaseArchives) {
    char path[kPathSize] = {};
    if (text::copy(path, home) && text::joinPath(path, file) && plat::pathExists(path)) return true;
  }
  return false;
}

// Appends "option<path>" in quotes (the folder may hold blanks) and a blank.
bool appendPathOption(char (&options)[kClassDataOptionsSize], const char* option, const char* path) {
  return text::append(options, "\"") && text::append(options, option) && text::append(options, path) &&
         text::append(options, "\" ");
}

bool appendOption(char (&options)[kClassDataOptionsSize], const char* option) {
  return text::append(options, option) && text::append(options, " ");
}

// Whether name begins with prefix, letters in any case.
bool beginsWithIgnoringCase(const char* name, const char* prefix) {
  for (; *prefix != '\0'; ++name, ++prefix) {
    char a = *name >= 'A' && *name <= 'Z' ? static_cast<char>(*name - 'A' + 'a') : *name;
    char b = *prefix >= 'A' && *prefix <= 'Z' ? static_cast<char>(*prefix - 'A' + 'a') : *prefix;
    if (a != b) return false;
  }
  return true;
}

// One archive found beside the new one: its name and last-write time.
struct FoundArchive {
  char name[kPathSize];
  uint64_t time;
};

bool removeArchive(const char* folder, const char* name) {
  char path[kPathSize] = {};
  if (!text::copy(path, folder) || !text::joinPath(path, name)) return false;
  logLine("Class data:\tremoving %s\n", path);
  // The runtime writes its archives read-only.
  return plat::removeReadOnlyFile(path);
}

// The archive's folder, made; false when it cannot be.
bool archiveFolder(char (&folder)[kPathSize]) {
  return makeUserFolder(folder) && text::append(folder, kArchiveFolderName) && plat::makePlainDirectory(folder);
}

// Why no archive: the log's line.
void noArchive(const char* why) { logLine("Class data:\tnone, %s\n", why); }

// The runtime that writes the archive at its end (13 to 18, 25 on) writes
// <archive>.<process ID>.tmp, one per launcher: two first starts of a build
// then never write one file (on Windows the second would cut short the file
// the first wrote, or fail on it while a later start maps it). A later
// start renames a finished one to the archive's name.
bool writesAtExit(ClassDataGeneration generation) { return generation != kClassDataAutoArchive; }

bool temporaryArchivePath(char (&temporary)[kPathSize], const char* path) {
  return text::copy(temporary, path) && text::append(temporary, ".") &&
         text::appendInt(temporary, plat::currentProcessId()) && text::append(temporary, ".tmp");
}

// Whether the file's first four bytes are there and not all zero: the
// runtime writes its archive's header last (Java 17 and 25 measured: it
// begins with the magic 0xF00BABA8 or 0xF00BABA2), so a file of zeros there
// is one it did not finish.
bool hasWrittenHeader(const char* path) {
  plat::File file = plat::openFileBytes(path);
  if (file == nullptr) return false;
  char header[4] = {};
  int got = plat::readFile(file, header, sizeof header);
  plat::closeFile(file);
  return got == static_cast<int>(sizeof header) && (header[0] | header[1] | header[2] | header[3]) != 0;
}

// Renames the first finished temporary of the archive at path (in folder,
// named name) to path: true when one was. A runtime still writing one holds
// it open, so that the rename fails.
bool adoptWrittenArchive(const char* folder, const char* name, const char* path) {
  char pattern[kPathSize] = {};
  if (!text::copy(pattern, folder) || !text::joinPath(pattern, name) || !text::append(pattern, ".*.tmp")) {
    return false;
  }
  char found[kPathSize] = {};
  bool cut = false;
  bool adopted = false;
  plat::Find find = plat::findFirst(pattern, found, sizeof found, &cut);
  if (find == nullptr) return false;
  do {
    char temporary[kPathSize] = {};
    if (cut || !text::copy(temporary, folder) || !text::joinPath(temporary, found)) continue;
    adopted = hasWrittenHeader(temporary) && plat::replaceFile(temporary, path);
    if (adopted) logLine("Class data:\tadopted %s\n", temporary);
  } while (!adopted && plat::findNext(find, found, sizeof found, &cut));
  plat::findClose(find);
  return adopted;
}

// The options for the archive at path, its folder and name known.
void giveArchiveOptions(char (&args)[kArgsSize], const char* folder, const char* name, const char* path,
                        ClassDataGeneration generation, const char* exePath) {
  bool exists = plat::pathExists(path) || (writesAtExit(generation) && adoptWrittenArchive(folder, name, path));
  char written[kPathSize] = {};
  if (!text::copy(written, path) || (!exists && writesAtExit(generation) && !temporaryArchivePath(written, path))) {
    noArchive("its name does not fit");
    return;
  }
  char options[kClassDataOptionsSize] = {};
  // The runtime writes a new archive at its end: a folder that refuses it
  // would end a finished application with an error (Java 17: "Unable to
  // create shared archive file", exit code 1).
  if (!exists && !plat::canMakeFile(written)) {
    noArchive("its folder cannot be written");
  } else if (!classDataOptions(options, generation, written, exists)) {
    noArchive("its options do not fit");
  } else {
    if (!exists) {
      char prefix[kShortSize] = {};
      applicationPrefix(prefix, exePath);
      removeOldArchives(folder, prefix, name);
    }
    logLine("Class data:\t%s\n", options);
    text::append(args, options);
    if (exists) text::copy(gState.classDataMapped, path);
  }
}

}  // namespace

ClassDataGeneration classDataGeneration(const char* version) {
  // The normalised form: "1." and the feature release in three digits.
  if (!text::startsWith(version, "1.")) return kClassDataNone;
  int feature = 0;
  const char* at = version + 2;
  for (; *at >= '0' && *at <= '9'; ++at) {
    if (feature > 9999) return kClassDataNone;
    feature = feature * 10 + (*at - '0');
  }
  if (at == version + 2) return kClassDataNone;
  if (feature >= 25) return kClassDataAotCache;
  if (feature >= 19) return kClassDataAutoArchive;
  if (feature >= 13) return kClassDataAtExit;
  return kClassDataNone;
}

bool optionsNameClassData(const char* options) {
  for (const char* option : kOwnArchiveOptions) {
    if (text::contains(options, option)) return true;
  }
  return false;
}

bool classDataFileName(char (&name)[kShortSize], const ClassDataKey& key, ClassDataGeneration generation) {
  text::clear(name);
  if (generation == kClassDataNone) return false;
  uint64_t build = hashText(kHashStart, key.runtimeHome, false);
  build = hashText(build, key.version, false);
  build = hashNumber(hashNumber(build, key.exeSize), key.exeTime);
  return applicationPrefix(name, key.exePath) && appendHex(name, build, 16) &&
         text::append(name, generation == kClassDataAotCache ? ".aot" : ".jsa");
}

bool classDataOptions(char (&options)[kClassDataOptionsSize], ClassDataGeneration generation, const char* path,
                      bool exists) {
  text::clear(options);
  switch (generation) {
    case kClassDataAtExit:
      return appendPathOption(options, exists ? "-XX:SharedArchiveFile=" : "-XX:ArchiveClassesAtExit=", path) &&
             appendOption(options, kAtExitLog);
    case kClassDataAutoArchive:
      return appendPathOption(options, "-XX:SharedArchiveFile=", path) &&
             appendOption(options, "-XX:+AutoCreateSharedArchive") && appendOption(options, kAutoArchiveLog);
    case kClassDataAotCache:
      return appendPathOption(options, exists ? "-XX:AOTCache=" : "-XX:AOTCacheOutput=", path) &&
             appendOption(options, kAotCacheLog);
    case kClassDataNone:
      break;
  }
  return false;
}

void removeOldArchives(const char* folder, const char* prefix, const char* kept) {
  char pattern[kPathSize] = {};
  if (!text::copy(pattern, folder) || !text::joinPath(pattern, prefix) || !text::append(pattern, "*")) return;
  // The newest others so far, newest first; one that falls out goes.
  FoundArchive newest[kKeptOtherArchives + 1] = {};
  unsigned count = 0;
  char name[kPathSize] = {};
  bool cut = false;
  plat::Find find = plat::findFirst(pattern, name, sizeof name, &cut);
  if (find == nullptr) return;
  do {
    char path[kPathSize] = {};
    uint64_t size = 0;
    uint64_t time = 0;
    if (cut || beginsWithIgnoringCase(name, kept) || !text::copy(path, folder) || !text::joinPath(path, name) ||
        !plat::fileStamp(path, &size, &time)) {
      continue;
    }
    unsigned at = count;
    while (at > 0 && newest[at - 1].time < time) {
      newest[at] = newest[at - 1];
      --at;
    }
    text::copy(newest[at].name, name);
    newest[at].time = time;
    if (count < kKeptOtherArchives) {
      ++count;
    } else {
      removeArchive(folder, newest[kKeptOtherArchives].name);
    }
  } while (plat::findNext(find, name, sizeof name, &cut));
  plat::findClose(find);
}

void appendClassDataOptions(char (&args)[kArgsSize], const char* exePath, const char* developerOptions) {
  if (readConfigBool(CFG_CLASS_DATA_CACHE) == 0) return;
  // What the attempts leave in the last-error code says nothing about the start.
  unsigned lastError = plat::lastError();
  ClassDataGeneration generation = classDataGeneration(gState.foundVersion);
  ClassDataKey key = {exePath, 0, 0, gState.runtimeHome, gState.foundVersion};
  char folder[kPathSize] = {};
  char name[kShortSize] = {};
  char path[kPathSize] = {};
  if (optionsNameClassData(developerOptions)) {
    noArchive("the VM options choose their own");
  } else if (generation == kClassDataNone) {
    noArchive("the runtime is older than Java 13");
  } else if (generation != kClassDataAotCache && !hasBaseArchive(gState.runtimeHome)) {
    noArchive("the runtime has no archive of its own classes (bin\\server\\classes.jsa)");
  } else if (!plat::fileStamp(exePath, &key.exeSize, &key.exeTime)) {
    noArchive("the executable cannot be stamped");
  } else if (!archiveFolder(folder) || !classDataFileName(name, key, generation) || !text::copy(path, folder) ||
             !text::joinPath(path, name)) {
    noArchive("no folder for it in %LOCALAPPDATA%\\Quorvane");
  } else if (text::findChar(path, ';') != nullptr) {
    // Java takes a ';' in -XX:SharedArchiveFile as the end of a base archive.
    noArchive("its folder's path holds a ';'");
  } else {
    giveArchiveOptions(args, folder, name, path, generation, exePath);
  }
  plat::setLastError(lastError);
}

void dropMappedArchive() {
  if (gState.classDataMapped[0] == '\0') return;
  const unsigned lastError = plat::lastError();
  logLine("Class data:\tremoving %s: the application ended before its first window\n", gState.classDataMapped);
  plat::removeReadOnlyFile(gState.classDataMapped);
  text::clear(gState.classDataMapped);
  plat::setLastError(lastError);
}
