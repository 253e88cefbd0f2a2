#include "shell/prepare_launch.h"

#include "cmdline/app_arguments.h"
#include "cmdline/class_path.h"
#include "cmdline/heap_sizing.h"
#include "cmdline/vm_options.h"
#include "config/config_resources.h"
#include "config/config_table.h"
#include "config/environment.h"
#include "config/substitute_vars.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "runtime/class_data_cache.h"
#include "runtime/runtime_probe.h"
#include "runtime/runtime_search.h"
#include "runtime/version_options.h"
#include "shell/child_process.h"
#include "shell/instance_guard.h"
#include "shell/output_log.h"
#include "state/launcher_state.h"
#include "state/switches.h"

namespace {
const char kDefaultErrorTitle[] = "Quorvane";
}  // namespace

namespace {
// Step 1: the module handle and the defaults. False when there is no module.
bool initLauncherState() {
  gState.moduleHandle = plat::executableModule();
  if (gState.moduleHandle == nullptr) return false;
  text::copy(gState.errorTitle, kDefaultErrorTitle);
  gState.runtimeFlags = kNoRuntime;
  gState.requiresJdk = 0;
  gState.requires64Bit = 0;
  gState.runtimeDamaged = 0;
  return true;
}
}  // namespace

namespace {
// Step 2: fills exePath (kPathSize bytes) and returns the number of characters
// before its last backslash, or -1 when the path cannot be obtained.
int locateExecutable(char* exePath) {
  text::clear(exePath, kPathSize);
  unsigned written = plat::moduleFileName(gState.moduleHandle, exePath, kPathSize);
  if (written == 0) return -1;
  if (written >= kPathSize) {
    // The system cut the path (260 characters or more): every path built from
    // it would name something else, so the start fails instead.
    exePath[kPathSize - 1] = '\0';
    plat::setLastError(plat::kErrorFilenameExcedRange);
    return -1;
  }
  const char* lastBackslash = text::findLastChar(exePath, '\\');
  return lastBackslash != nullptr ? static_cast<int>(lastBackslash - exePath) : 0;
}
}  // namespace

namespace {

// The executable's own path is unusable: the report still gets the
// configured title and message, and says why in the launcher's words (the
// system's "No mapping for the Unicode character exists..." tells a user
// nothing about a folder name).
void explainUnusableExePath() {
  const unsigned code = plat::lastError();
  char title[kShortSize] = {};
  if (readConfigString<CFG_ERROR_TITLE>(title)) text::copy(gState.errorTitle, title);
  readConfigString<MSG_STARTUP_FAILED>(gState.errorMessage);
  if (code == plat::kErrorNoUnicodeTranslation) {
    text::copy(gState.failureReason, kPathOutsideCodePageReason);
  } else if (code == plat::kErrorFilenameExcedRange) {
    text::copy(gState.failureReason, kPathTooLongReason);
  }
  plat::setLastError(code);
}

}  // namespace

namespace {
// The title of a configuration that gives none: the executable's name without
// its extension ("Jmol" for Jmol.exe), the name the user started.
void useExecutableNameAsTitle(const char* exePath, int exeDirLength) {
  const char* name = exePath + exeDirLength + (exePath[exeDirLength] == '\\' ? 1 : 0);
  const char* dot = text::findLastChar(name, '.');
  size_t n = dot != nullptr && dot != name ? static_cast<size_t>(dot - name) : text::length(name);
  text::clear(gState.errorTitle);
  text::appendPart(gState.errorTitle, name, n);
}
}  // namespace

namespace {
// The refusal names the argument (a document opened through its file type,
// most often), as far as the code page can show it.
void explainInexactArgument(const char* shown) {
  if (shown[0] == '\0') {
    text::copy(gState.failureReason, kArgumentOutsideCodePageReason);
    return;
  }
  text::copy(gState.failureReason, kNamedArgumentReasonStart);
  text::append(gState.failureReason, shown);
  text::append(gState.failureReason, kNamedArgumentReasonEnd);
}
}  // namespace

void detectWow64() {
  gState.wow64 = plat::isWow64Process();
  gState.process64Bit = plat::processIs64Bit();
  logLine("WOW64:\t\t%s\n", gState.wow64 != 0 ? "Yes" : "No");
}

int prepareLaunch(const char* tail) {
  if (!initLauncherState()) return kPrepareFailed;
  gState.switches = findSwitches(tail);

  char exePath[kPathSize];
  int exeDirLength = locateExecutable(exePath);
  if (exeDirLength < 0) {
    explainUnusableExePath();
    return kPrepareFailed;
  }

  openDebugLog(tail, exePath, exeDirLength);
  // This launcher always starts the runtime as a process of its own.
  logLine("JNI:\t\t%s\n", "No");
  detectWow64();

  // Without a configured title the boxes carry the program's name; without a
  // help page none opens.
  if (!readConfigString<CFG_ERROR_TITLE>(gState.errorTitle)) useExecutableNameAsTitle(exePath, exeDirLength);
  readConfigString<CFG_HELP_PAGE>(gState.errorUrl);
  if (!readConfigString<MSG_STARTUP_FAILED>(gState.errorMessage)) {
    logLine("Error:\t\t%s\n", "Startup error message not defined.");
    return kPrepareFailed;
  }

  if (!claimInstanceMutex()) return gState.failureReason[0] != '\0' ? kPrepareFailed : kPrepareOtherInstance;

  // The narrow command line would hand the application other characters
  // (a best fit, or '?') without a word.
  char inexact[kPathSize] = {};
  if (!plat::commandLineIsExact(inexact, sizeof inexact)) {
    logLine("Error:\t\t%s\n", "Command line outside the code page.");
    explainInexactArgument(inexact);
    return kPrepareFailed;
  }

  enterStartDir(exePath, exeDirLength);
  if (!jreSearch(exePath, exeDirLength)) return kPrepareFailed;
  if (!appendRuntimeBinToPath()) return kPrepareFailed;
  applyConfiguredEnvironment(exePath, exeDirLength);
  // The console launcher's child writes to the console it shares.
  if (!gState.consoleLauncher) openOutputLog(exePath, exeDirLength);
  gState.priorityClass = static_cast<unsigned>(readConfigInt(CFG_PROCESS_PRIORITY));
  appendRuntimeLauncher(gState.launcherPath);

  // The runtime's arguments, in their order: the heap, the class-data
  // archive, the VM options (references expanded), the launch target, the
  // application's arguments.
  appendHeapOptions(gState.launcherArgs);
  static char forRuntime[kVmOptionsLimit];  // static: beside the 32 KB options below
  selectOptionsForRuntime(forRuntime);
  char vmOptions[kArgsSize] = {};
  if (!appendVmOptions(vmOptions, exePath, exeDirLength, forRuntime)) return kPrepareFailed;
  // Before the developer's options, so that their own -Xlog selection wins.
  appendClassDataOptions(gState.launcherArgs, exePath, vmOptions);
  substituteVars(gState.launcherArgs, vmOptions, exePath, exeDirLength);
  appendClassLaunchTarget(gState.launcherArgs, gState.mainClass, exePath, exeDirLength);
  appendAppArguments(gState.launcherArgs, tail);

  // A step that found text it cannot pass on unchanged (a variable outside
  // the code page, a class path split at a ';') left its reason.
  if (gState.failureReason[0] != '\0') return kPrepareFailed;

  logLine("Launcher:\t%s\n", gState.launcherPath);
  logLine("Launcher args:\t%s\n", gState.launcherArgs);
  size_t argsLength = text::length(gState.launcherArgs);
  static_assert(kArgsSize == 32768, "the log line names the buffer's size");
  logLine("Args length:\t%d/32768 chars\n", static_cast<int>(argsLength));
  // Every piece is appended through bounded helpers, so a piece that did not
  // fit leaves the arguments full. Such arguments were cut, and could not be
  // started anyway: the start fails instead of running a corrupted command.
  if (argsLength >= sizeof gState.launcherArgs - 1) {
    logLine("Error:\t\t%s\n", "Launcher args too long.");
    text::copy(gState.failureReason, kCommandLineTooLongReason);
    return kPrepareFailed;
  }
  return kPrepareReady;
}
