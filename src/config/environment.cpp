#include "config/environment.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "config/substitute_vars.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "state/launcher_state.h"

bool enterStartDir(const char* exePath, int exeDirLength) {
  // A current directory that does not fit leaves oldWorkingDir empty.
  if (plat::currentDir(gState.oldWorkingDir, sizeof gState.oldWorkingDir) >= sizeof gState.oldWorkingDir) {
    gState.oldWorkingDir[0] = '\0';
  }
  char configured[kPathSize] = {};
  if (!readConfigString<CFG_START_DIR>(configured)) return false;
  char path[kPathSize] = {};
  text::appendPart(path, exePath, static_cast<size_t>(exeDirLength));
  if (!text::joinPath(path, configured)) {
    // A start directory too long for the path buffer is not entered: a cut
    // path would name another directory.
    logLine("Working dir:\t%s (too long, not entered)\n", path);
    return false;
  }
  if (!plat::changeDir(path)) {
    // The start goes on in the directory the launcher was started in, as
    // the application may not need the folder; the log says so.
    logLine("Working dir:\t%s (cannot be entered; the application starts in the current directory)\n", path);
    return false;
  }
  logLine("Working dir:\t%s\n", path);
  return true;
}

bool isFullPath(const char* path) {
  bool drive =
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' && path[2] == '\\';
  return drive || (path[0] == '\\' && path[1] == '\\' && path[2] != '\0' && path[2] != '\\');
}

int appendToPathVar(const char* directory) {
  char piece[kPathSize + 1] = ";";
  text::append(piece, directory);
  // Appended in place, wide: Path's other folders reach the child exactly,
  // also those whose names the code page cannot hold.
  if (plat::appendToEnv("Path", piece)) return 1;
  // A value that would be too long is a failure of our own: no system error
  // code (such as one a runtime probe left) belongs in its report.
  if (plat::lastError() == plat::kErrorFilenameExcedRange) plat::setLastError(plat::kErrorSuccess);
  return 0;
}

int appendRuntimeBinToPath() {
  char bin[kPathSize] = {};
  bool fits = text::copy(bin, gState.launcherPath) && text::append(bin, "\\bin");
  if (!fits) plat::setLastError(plat::kErrorSuccess);  // a limit of ours, no system error
  if (!fits || !appendToPathVar(bin)) {
    logLine("Error:\t\t%s\n", "appendToPathVar failed.");
    return 0;
  }
  return 1;
}

void applyConfiguredEnvironment(const char* exePath, int exeDirLength) {
  char list[kSystemTextSize] = {};
  readConfigString<CFG_ENVIRONMENT>(list);
  char* cursor = list;
  for (char* entry = text::nextListEntry(&cursor, '\t'); entry != nullptr; entry = text::nextListEntry(&cursor, '\t')) {
    char* equals = const_cast<char*>(text::findChar(entry, '='));
    // An entry without "=" (or without a name before it) names no variable
    // to set: it is skipped, and the log says so.
    if (equals == nullptr || equals == entry) {
      logLine("Warning:\tEnvironment entry skipped: %s\n", entry);
      continue;
    }
    *equals = '\0';
    static char value[kArgsSize];  // static: below the 32 KB list, once per entry
    text::clear(value);
    substituteVars(value, equals + 1, exePath, exeDirLength);
    // The system takes values of at most 32766 characters (32767 with the
    // terminator), as for Path. A value that filled the buffer is longer, or
    // was cut: it is not set.
    if (text::length(value) >= sizeof value - 1) {
      logLine("Warning:\tEnvironment value too long, %s not set.\n", entry);
      continue;
    }
    logLine("Set var:\t%s = %s\n", entry, value);
    plat::setEnv(entry, value);
  }
}
