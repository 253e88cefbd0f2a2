#include "runtime/vendor_registry.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "runtime/registry_search.h"
#include "runtime/runtime_probe.h"
#include "runtime/search_failure.h"
#include "runtime/version_strings.h"
#include "state/launcher_state.h"

namespace {

// How a vendor's key holds its runtimes.
enum VendorLayout {
  // <key>\JDK or JRE\<version>\<vm>\MSI, the home in the value Path: the MSI
  // installers of Eclipse Adoptium (and of its predecessors' names). The
  // version is the subkey's name, four parts as "21.0.2.13"; the VM subkey is
  // "hotspot" or "openj9".
  kVersionVmMsi,
  // <key>\<version>\<vm>\MSI, the same below the key, which is a JDK's: the
  // Microsoft build of OpenJDK (SOFTWARE\Microsoft\JDK\17.0.10.7\hotspot\MSI).
  kJdkVersionVmMsi,
  // <key>\<name>, the home in the value InstallationPath: Azul's installer
  // ("zulu-17"). The name carries no full version: it comes from the home's
  // release file, or else from a probe.
  kNamedHome,
};

struct VendorSource {
  const char* key;
  VendorLayout layout;
  const char* homeValue;
};

// In the order of the search, after the JavaSoft and IBM keys.
const VendorSource kVendorSources[] = {
    {"SOFTWARE\\Eclipse Adoptium", kVersionVmMsi, "Path"},
    {"SOFTWARE\\Eclipse Foundation", kVersionVmMsi, "Path"},
    {"SOFTWARE\\AdoptOpenJDK", kVersionVmMsi, "Path"},
    {"SOFTWARE\\Microsoft\\JDK", kJdkVersionVmMsi, "Path"},
    {"SOFTWARE\\Azul Systems\\Zulu", kNamedHome, "InstallationPath"},
};

// Installations for every user before those of the user alone.
struct VendorRoot {
  plat::RegRoot root;
  const char* logPrefix;
};
const VendorRoot kVendorRoots[] = {{plat::kLocalMachine, ""}, {plat::kCurrentUser, "HKEY_CURRENT_USER\\"}};

// Bounded work: at most this many subkeys of one key are looked at (an
// installer writes one per installed version).
const unsigned kMaxSubkeys = 64;
// What is read of a release file; JAVA_VERSION stands in its first lines.
const unsigned kReleaseFileSize = 4096;
const char kReleaseVersionKey[] = "JAVA_VERSION=\"";
const char* const kRuntimeKinds[] = {"JDK", "JRE"};
const char kMsiSubkey[] = "MSI";

// One view of one vendor key under one root.
struct Scan {
  plat::RegRoot root;
  const char* logPrefix;
  const VendorSource* source;
  int scanValue;  // kRuntime64Bit or kRuntime32Bit: the view, and the bitness it gives
};

// Calls visit(name) for each subkey of path (at most kMaxSubkeys, names of
// 260 characters or more skipped) until visit returns true; returns whether
// it did.
template <typename Visit>
bool forEachSubkey(const Scan& scan, const char* path, Visit visit) {
  plat::RegKey key = plat::regOpenKey(scan.root, path, registryViewAccess(scan.scanValue));
  if (key == nullptr) return false;
  bool done = false;
  for (unsigned index = 0; index < kMaxSubkeys && !done; ++index) {
    char name[kPathSize] = {};
    unsigned result = plat::regEnumSubkey(key, index, name, sizeof name);
    if (result == plat::kRegMoreData) continue;
    if (result != plat::kRegSuccess) break;
    done = visit(static_cast<const char*>(name));
  }
  plat::regCloseKey(key);
  return done;
}

// path joined with name into dst; false (and a log line) when it does not fit.
bool subkeyPath(char (&dst)[kPathSize], const char* path, const char* name) {
  if (text::copy(dst, path) && text::joinPath(dst, name)) return true;
  logLine("Ignore:\t\t%s (key path too long)\n", dst);
  return false;
}

void recordMatch(const char* home, const char* version, int flags) {
  text::copy(gState.runtimeHome, home);
  text::copy(gState.foundVersion, version);
  gState.runtimeFlags = flags;
  logLine("Match:\t\t%s\n", version);
}

// <kindKey>\<version>\<vm>\MSI: the first version that fits with a VM
// whose home is usable.
bool scanVersions(const Scan& scan, const char* kindKey) {
  return forEachSubkey(scan, kindKey, [&](const char* name) {
    char versionKey[kPathSize] = {};
    if (!subkeyPath(versionKey, kindKey, name)) return false;
    logLine("Check:\t\t%s%s\n", scan.logPrefix, versionKey);
    char version[kShortSize] = {};
    formatVendorVersion(version, name);
    bool is64Bit = scan.scanValue == kRuntime64Bit;
    if (!acceptRuntimeVersion(version, is64Bit)) {
      noteUnusableRuntime(name, nullptr, runtimeVersionMismatch(version, is64Bit));
    } else {
      char home[kPathSize] = {};
      bool usable = forEachSubkey(scan, versionKey, [&](const char* vm) {
        char msiKey[kPathSize] = {};
        return subkeyPath(msiKey, versionKey, vm) && text::joinPath(msiKey, kMsiSubkey) &&
               readRegisteredHome(scan.root, msiKey, scan.scanValue, scan.source->homeValue, home);
      });
      if (usable) {
        recordMatch(home, version, scan.scanValue);
        return true;
      }
    }
    logLine("Ignore:\t\t%s\n", version);
    return false;
  });
}

// <key>\JDK|JRE\<version>\<vm>\MSI, or <key>\<version>\<vm>\MSI for a key that
// is a JDK's.
bool scanVersionVmMsi(const Scan& scan) {
  if (scan.source->layout == kJdkVersionVmMsi) return scanVersions(scan, scan.source->key);
  for (const char* kind : kRuntimeKinds) {
    if (gState.requiresJdk && text::equal(kind, "JRE")) continue;
    char kindKey[kPathSize] = {};
    if (subkeyPath(kindKey, scan.source->key, kind) && scanVersions(scan, kindKey)) return true;
  }
  return false;
}

// <key>\<name> with the home in a value: the version from the home's release
// file, or from a probe when it has none.
bool scanNamedHomes(const Scan& scan) {
  return forEachSubkey(scan, scan.source->key, [&](const char* name) {
    char nameKey[kPathSize] = {};
    if (!subkeyPath(nameKey, scan.source->key, name)) return false;
    logLine("Check:\t\t%s%s\n", scan.logPrefix, nameKey);
    char home[kPathSize] = {};
    if (!readRegisteredHome(scan.root, nameKey, scan.scanValue, scan.source->homeValue, home)) {
      logLine("Ignore:\t\t%s\n", name);
      return false;
    }
    char release[kShortSize] = {};
    char version[kShortSize] = {};
    int flags = scan.scanValue;
    bool accepted = false;
    if (readReleaseVersion(home, release, sizeof release)) {
      formatVendorVersion(version, release);
      bool is64Bit = scan.scanValue == kRuntime64Bit;
      accepted = acceptRuntimeVersion(version, is64Bit) != 0;
      if (!accepted) noteUnusableRuntime(release, home, runtimeVersionMismatch(version, is64Bit));
    } else {
      int is64Bit = 0;
      accepted = probeRuntimeVersionOf(home, &is64Bit, version) != 0;
      flags = is64Bit ? kRuntime64Bit : kRuntime32Bit;
    }
    if (!accepted) {
      logLine("Ignore:\t\t%s\n", version[0] != '\0' ? version : name);
      return false;
    }
    recordMatch(home, version, flags);
    return true;
  });
}

bool scanVendorKey(const Scan& scan) {
  logLine("%s-bit search:\t%s%s...\n", registryViewBits(scan.scanValue), scan.logPrefix, scan.source->key);
  return scan.source->layout == kNamedHome ? scanNamedHomes(scan) : scanVersionVmMsi(scan);
}

}  // namespace

bool readReleaseVersion(const char* home, char* version, size_t size) {
  version[0] = '\0';
  char path[kPathSize] = {};
  if (!text::copy(path, home) || !text::joinPath(path, "release")) return false;
  plat::File file = plat::openTextFile(path);
  if (file == nullptr) return false;
  char data[kReleaseFileSize + 1] = {};
  int got = plat::readFile(file, data, kReleaseFileSize);
  plat::closeFile(file);
  if (got <= 0) return false;
  data[got] = '\0';
  // The key at the start of a line.
  for (const char* line = data; *line != '\0';) {
    if (text::startsWith(line, kReleaseVersionKey)) {
      const char* value = line + text::length(kReleaseVersionKey);
      const char* end = text::findChar(value, '"');
      if (end == nullptr) return false;
      const char* lineEnd = text::findChar(value, '\n');
      if (lineEnd != nullptr && lineEnd < end) return false;
      return text::appendPartTo(version, size, value, static_cast<size_t>(end - value)) && version[0] != '\0';
    }
    const char* next = text::findChar(line, '\n');
    if (next == nullptr) break;
    line = next + 1;
  }
  return false;
}

bool findVendorJavaHome() {
  for (const VendorRoot& root : kVendorRoots) {
    for (const VendorSource& source : kVendorSources) {
      if (onWindows64() && scanVendorKey(Scan{root.root, root.logPrefix, &source, kRuntime64Bit})) return true;
      if (!gState.requires64Bit && scanVendorKey(Scan{root.root, root.logPrefix, &source, kRuntime32Bit})) return true;
    }
  }
  return false;
}
