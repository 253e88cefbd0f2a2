#include "cmdline/class_path.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "config/substitute_vars.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "state/launcher_state.h"

namespace {

// Appends entry and ";" to text (capacity bytes).
bool appendClassPathEntry(char* value, size_t capacity, const char* entry) {
  return text::appendTo(value, capacity, entry) && text::appendTo(value, capacity, ";");
}

bool isWildcard(const char* entry) {
  return text::findChar(entry, '*') != nullptr || text::findChar(entry, '?') != nullptr;
}

// Appends every name the pattern matches, in the platform's order, each with
// the pattern's directory part (up to and including its last backslash) in
// front, to args. Returns the number of entries appended.
int appendWildcardMatches(char (&args)[kArgsSize], const char* pattern) {
  const char* lastBackslash = text::findLastChar(pattern, '\\');
  size_t dirLength = lastBackslash != nullptr ? static_cast<size_t>(lastBackslash - pattern + 1) : 0;
  char dirPart[kArgsSize] = {};
  text::appendPart(dirPart, pattern, dirLength);
  int appended = 0;
  char name[kPathSize] = {};
  bool cut = false;
  plat::Find find = plat::findFirst(pattern, name, sizeof name, &cut);
  if (find == nullptr) return 0;
  do {
    if (cut) {
      // A name the system reports longer than a path can be: not usable.
      logLine("Warning:\tClass path match too long, skipped: %s%s\n", dirPart, name);
      continue;
    }
    text::append(args, dirPart);
    appendClassPathEntry(args, sizeof args, name);
    logLine("      \"      :\t%s%s\n", dirPart, name);
    ++appended;
  } while (plat::findNext(find, name, sizeof name, &cut));
  plat::findClose(find);
  return appended;
}

void appendClassPathForm(char (&args)[kArgsSize], const char* mainClass, const char* exePath, int exeDirLength,
                         bool selfArchive, const char* archive) {
  logLine("Main class:\t%s\n", mainClass);
  char configured[kArgsSize] = {};
  if (!readConfigString<CFG_CLASS_PATH>(configured)) logLine("Info:\t\tClasspath not defined.\n");
  // Java splits the class path at every ';': a folder (or name) of the
  // executable that holds one would leave the application without its
  // classes, or with others.
  bool usesOwnPath = selfArchive || text::contains(configured, "%EXEDIR%") || text::contains(configured, "%EXEFILE%");
  if (usesOwnPath && text::contains(exePath, ";")) {
    logLine("Error:\t\t%s\n", "The executable's path holds a ';'.");
    text::copy(gState.failureReason,
               "The path of this program holds a ';', which Java takes as the end of a class path entry: the "
               "application would not find its classes. Move it to a folder whose name has no ';'.");
  }
  char expanded[kArgsSize] = {};
  substituteVars(expanded, configured, exePath, exeDirLength);

  text::append(args, "-classpath \"");
  int entries = 0;
  if (selfArchive) {
    appendClassPathEntry(args, sizeof args, exePath);
    ++entries;
  } else if (archive[0] != '\0') {
    appendClassPathEntry(args, sizeof args, archive);
    ++entries;
  }
  char* cursor = expanded;
  for (char* entry = text::nextListEntry(&cursor, ';'); entry != nullptr; entry = text::nextListEntry(&cursor, ';')) {
    logLine("Add classpath:\t%s\n", entry);
    if (isWildcard(entry)) {
      int matched = appendWildcardMatches(args, entry);
      // A pattern that adds nothing is worth a line: a mistyped folder
      // leaves the application without its jars.
      if (matched == 0) logLine("Warning:\tClass path wildcard matches nothing: %s\n", entry);
      entries += matched;
    } else {
      appendClassPathEntry(args, sizeof args, entry);
      ++entries;
    }
  }
  if (entries > 0) {
    size_t n = text::length(args);
    // The ';' after the last entry goes; a text cut at the buffer's end has
    // none to remove (the cut is caught when the arguments are finished).
    if (n > 0 && args[n - 1] == ';') args[n - 1] = '\0';
  }
  text::append(args, "\" ");
  text::append(args, mainClass);
}

void appendArchiveForm(char (&args)[kArgsSize], const char* exePath, int exeDirLength, bool selfArchive,
                       const char* archive) {
  text::append(args, "-jar \"");
  if (selfArchive) {
    text::append(args, exePath);
  } else {
    text::appendPart(args, exePath, static_cast<size_t>(exeDirLength));
    text::joinPath(args, archive);
  }
  text::append(args, "\"");
}

}  // namespace

void appendClassLaunchTarget(char (&args)[kArgsSize], char (&mainClass)[kPathSize], const char* exePath,
                             int exeDirLength) {
  bool selfArchive = readConfigBool(CFG_SELF_ARCHIVE) != 0;
  char archive[kPathSize] = {};
  readConfigString<CFG_ARCHIVE_PATH>(archive);
  if (readConfigString<CFG_MAIN_CLASS>(mainClass)) {
    appendClassPathForm(args, mainClass, exePath, exeDirLength, selfArchive, archive);
  } else {
    appendArchiveForm(args, exePath, exeDirLength, selfArchive, archive);
  }
}
