#include "runtime/runtime_search.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "config/substitute_vars.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "runtime/registry_search.h"
#include "runtime/runtime_probe.h"
#include "runtime/search_failure.h"
#include "runtime/version_strings.h"
#include "state/launcher_state.h"

namespace {

const char* yesNo(int flag) { return flag ? "Yes" : "No"; }

// Cuts a final "\bin" (or "/bin"), in any case, off the entry.
void stripBinDirectory(char* entry) {
  const char* separators = "\\/";
  for (const char* s = separators; *s != '\0'; ++s) {
    char* last = const_cast<char*>(text::findLastChar(entry, *s));
    if (last == nullptr) continue;
    const char binName[] = {*s, 'b', 'i', 'n', '\0'};
    if (text::equalIgnoringCase(last, binName)) {
      *last = '\0';
      return;
    }
  }
}

bool isAbsolute(const char* path) { return path[0] == '\\' || (path[0] != '\0' && path[1] == ':'); }

// Makes the candidate home of one list entry in launcherPath. False when it
// does not fit the path buffer; such an entry is skipped.
bool makeCandidate(const char* entry, const char* exePath, int exeDirLength) {
  char candidate[kPathSize] = {};
  if (!text::copy(candidate, entry)) return false;
  stripBinDirectory(candidate);
  stripChar(candidate, '"');
  text::clear(gState.launcherPath);
  if (isAbsolute(candidate)) return text::copy(gState.launcherPath, candidate);
  return text::appendPart(gState.launcherPath, exePath, static_cast<size_t>(exeDirLength)) &&
         text::joinPath(gState.launcherPath, candidate);
}

}  // namespace

void stripChar(char* value, char ch) {
  char* out = value;
  for (const char* in = value; *in != '\0'; ++in) {
    if (*in != ch) *out++ = *in;
  }
  *out = '\0';
}

bool pathJreSearch(const char* exePath, int exeDirLength) {
  logDetail("pathJreSearch()\n");
  if (!onWindows64() && gState.requires64Bit) {
    logLine("JRE:\t\tCannot use 64-bit runtime on 32-bit OS.\n");
    return false;
  }
  char configured[kPathSize] = {};
  if (!readConfigString<CFG_RUNTIME_PATHS>(configured)) return false;
  char paths[kArgsSize] = {};
  substituteVars(paths, configured, exePath, exeDirLength);
  logLine("JRE paths:\t%s\n", paths);
  bool rememberAnswers = readConfigBool(CFG_PROBE_CACHE);

  char* cursor = paths;
  for (char* entry = text::nextListEntry(&cursor, ';'); entry != nullptr; entry = text::nextListEntry(&cursor, ';')) {
    if (!makeCandidate(entry, exePath, exeDirLength)) {
      // A candidate that does not fit the path buffer would be cut into
      // another directory's name: skip it.
      logLine("Warning:\tRuntime path too long, skipped: %s\n", entry);
      continue;
    }
    int is64Bit = 0;
    char version[kShortSize] = {};
    if (hasRuntimeLauncher(gState.launcherPath) &&
        probeRuntimeVersionOf(gState.launcherPath, &is64Bit, version, rememberAnswers)) {
      text::copy(gState.foundVersion, version);
      gState.runtimeFlags = is64Bit ? kRuntime64Bit : kRuntime32Bit;
      text::copy(gState.runtimeHome, gState.launcherPath);
      return true;
    }
  }
  return false;
}

bool jreSearch(const char* exePath, int exeDirLength) {
  logDetail("jreSearch()\n");
  gState.requiresJdk = readConfigBool(CFG_NEEDS_COMPILER);
  logLine("Requires JDK:\t%s\n", yesNo(gState.requiresJdk));
  gState.requires64Bit = readConfigBool(CFG_NEEDS_64BIT);
  logLine("Requires 64-Bit: %s\n", yesNo(gState.requires64Bit));
  readConfigString<CFG_MIN_RUNTIME_VERSION>(gState.minVersionText);
  formatJavaVersion(gState.minVersion, gState.minVersionText);
  logLine("Java min ver:\t%s\n", gState.minVersion);
  readConfigString<CFG_MAX_RUNTIME_VERSION>(gState.maxVersionText);
  formatJavaVersion(gState.maxVersion, gState.maxVersionText);
  logLine("Java max ver:\t%s\n", gState.maxVersion);

  if (pathJreSearch(exePath, exeDirLength)) return true;
  bool found = registryJreSearch();
  if (!found) {
    composeRuntimeError();
    // No runtime fits: a failure of the search's own. Whatever code the last
    // probe or registry call left (a broken pipe after reading a probe's
    // output, say) says nothing about it and stays out of the message.
    plat::setLastError(plat::kErrorSuccess);
  }
  return found;
}
