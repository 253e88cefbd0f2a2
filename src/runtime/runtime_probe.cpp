#include "runtime/runtime_probe.h"

#include "config/debug_log.h"
#include "platform/text.h"
#include "shell/launcher_state.h"

namespace {
const char kRuntimeLauncher[] = "bin\\javaw.exe";
const char kCompiler[] = "bin\\javac.exe";

// Builds home joined with file and tells whether it exists; false as well
// when the joined path does not fit.
bool runtimeFileExists(const char* home, const char* file, char (&path)[kPathSize]) {
  text::clear(path);
  return text::copy(path, home) && text::joinPath(path, file) && plat::pathExists(path);
}
}  // namespace

void appendRuntimeLauncher(char* path) { text::joinPathTo(path, kPathSize, kRuntimeLauncher); }

int hasRuntimeLauncher(const char* home) {
  if (home[0] == '\0') return 0;
  char path[kPathSize];
  bool found = runtimeFileExists(home, kRuntimeLauncher, path);
  logLine("Check launcher:\t%s %s\n", path, found ? "(OK)" : "(not found)");
  if (!found) {
    plat::setLastError(0);
    return 0;
  }
  if (!gState.requiresJdk) return 1;
  found = runtimeFileExists(home, kCompiler, path);
  logLine("Check javac:\t%s %s\n", path, found ? "(OK)" : "(not found)");
  if (!found) {
    plat::setLastError(0);
    return 0;
  }
  return 1;
}

// Minimal version until the runtime probe lands: the runtime is not asked for
// its version; every home with a launcher passes as a 32-bit runtime.
int probeRuntimeVersion(const char*, int* is64Bit) {
  *is64Bit = 0;
  return 1;
}
