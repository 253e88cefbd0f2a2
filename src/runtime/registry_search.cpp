#include "runtime/registry_search.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "runtime/runtime_probe.h"
#include "runtime/search_failure.h"
#include "runtime/vendor_registry.h"
#include "runtime/version_strings.h"
#include "state/launcher_state.h"

namespace {

const char kJavaHomeValue[] = "JavaHome";

struct SearchKey {
  const char* path;
  bool developmentKit;  // scanned also when a JDK is required
};
// In the order of the search. The development-kit key of IBM is scanned once:
// a second scan after the last key could find nothing the first did not.
const SearchKey kSearchKeys[] = {
    {"SOFTWARE\\JavaSoft\\Java Runtime Environment", false},
    {"SOFTWARE\\JavaSoft\\Java Development Kit", true},
    {"SOFTWARE\\JavaSoft\\JRE", false},
    {"SOFTWARE\\JavaSoft\\JDK", true},
    {"SOFTWARE\\IBM\\Java Runtime Environment", false},
    {"SOFTWARE\\IBM\\Java Development Kit", true},
    {"SOFTWARE\\IBM\\Java2 Runtime Environment", false},
};

}  // namespace

// A 32-bit process sees the 32-bit view as its own (under WOW64 it asks for
// the 64-bit one); a 64-bit process asks for the 32-bit one.
unsigned registryViewAccess(int scanValue) {
  if ((scanValue & kRuntimeFlag64Bit) != 0) return plat::kKeyRead | plat::kKeyWow64_64Key;
  return plat::kKeyRead | (gState.process64Bit ? plat::kKeyWow64_32Key : 0);
}

const char* registryViewBits(int flags) { return (flags & kRuntimeFlag64Bit) ? "64" : "32"; }

bool readRegisteredHome(plat::RegRoot root, const char* fullKey, int scanValue, const char* valueName,
                        char (&home)[kPathSize]) {
  plat::RegKey key = plat::regOpenKey(root, fullKey, registryViewAccess(scanValue));
  if (key == nullptr) {
    gState.runtimeDamaged = 1;
    return false;
  }
  // One byte beyond the 260 the value may fill keeps a value stored without
  // its NUL (or binary data) terminated. A home of 260 characters or more
  // cannot hold a launcher path that fits, and counts as damaged.
  char value[kPathSize + 1] = {};
  unsigned size = kPathSize;
  bool usable =
      plat::regQueryValue(key, valueName, value, &size) && text::length(value) < kPathSize && hasRuntimeLauncher(value);
  plat::regCloseKey(key);
  if (!usable) {
    gState.runtimeDamaged = 1;
    return false;
  }
  text::copy(home, value);
  return true;
}

namespace {
// Whether the version subkey fullKey names a usable home (then in runtimeHome).
bool checkRegistryJavaHome(const char* fullKey, int scanValue) {
  char home[kPathSize] = {};
  if (!readRegisteredHome(plat::kLocalMachine, fullKey, scanValue, kJavaHomeValue, home)) return false;
  text::copy(gState.runtimeHome, home);
  return true;
}
}  // namespace

namespace {
// Scans one search key in one view (scanValue kRuntime64Bit: the 64-bit view, kRuntime32Bit: the
// 32-bit view, a 32-bit process's own).
void scanRegistryKey(const char* key, int scanValue) {
  logLine("%s-bit search:\t%s...\n", registryViewBits(scanValue), key);
  plat::RegKey searchKey = plat::regOpenKey(plat::kLocalMachine, key, registryViewAccess(scanValue));
  if (searchKey == nullptr) return;
  for (unsigned index = 0;; ++index) {
    char name[kPathSize] = {};
    unsigned result = plat::regEnumSubkey(searchKey, index, name, sizeof name);
    if (result == plat::kRegMoreData) {
      // A subkey name of 260 characters or more is no version: skip it and
      // go on with the next one.
      logLine("Ignore:\t\t%s\\(subkey name too long)\n", key);
      continue;
    }
    if (result != plat::kRegSuccess) break;
    char fullKey[kPathSize] = {};
    if (!text::copy(fullKey, key) || !text::joinPath(fullKey, name)) {
      logLine("Ignore:\t\t%s (key path too long)\n", fullKey);
      continue;
    }
    logLine("Check:\t\t%s\n", fullKey);
    char version[kShortSize] = {};
    formatJavaVersion(version, name);
    bool is64Bit = scanValue == kRuntime64Bit;
    bool accepted = acceptRuntimeVersion(version, is64Bit);
    if (accepted && checkRegistryJavaHome(fullKey, scanValue)) {
      text::copy(gState.foundVersion, version);
      gState.runtimeFlags = scanValue;
      logLine("Match:\t\t%s\n", version);
      break;
    }
    if (!accepted) noteUnusableRuntime(name, nullptr, runtimeVersionMismatch(version, is64Bit));
    logLine("Ignore:\t\t%s\n", version);
  }
  plat::regCloseKey(searchKey);
}
}  // namespace

namespace {
// Scans one search key in the views the requirements and platform allow.
void scanRegistryViews(const char* key) {
  if (gState.runtimeFlags != kNoRuntime) return;
  if (onWindows64()) {
    scanRegistryKey(key, kRuntime64Bit);
    if (gState.runtimeFlags != kNoRuntime) return;
  }
  if (gState.requires64Bit) return;
  scanRegistryKey(key, kRuntime32Bit);
}
}  // namespace

bool findRegistryJavaHome(char* dst) {
  logDetail("findRegistryJavaHome()\n");
  for (const SearchKey& key : kSearchKeys) {
    if (gState.runtimeFlags != kNoRuntime) break;
    if (gState.requiresJdk && !key.developmentKit) continue;
    scanRegistryViews(key.path);
  }
  if (gState.runtimeFlags == kNoRuntime) findVendorJavaHome();
  if (gState.runtimeFlags == kNoRuntime) return false;
  text::copyTo(dst, kPathSize, gState.runtimeHome);
  logLine("Runtime used:\t%s (%s-bit)\n", gState.foundVersion, registryViewBits(gState.runtimeFlags));
  return true;
}

bool registryJreSearch() {
  logDetail("registryJreSearch()\n");
  if (gState.minVersion[0] == '\0') return false;
  return findRegistryJavaHome(gState.launcherPath);
}
