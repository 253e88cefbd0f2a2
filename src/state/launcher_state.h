// The launcher's one process-wide state record. Every field starts zeroed;
// the record is constant-initialised (no code runs before the entry point
// sets anything up).
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "state/buffer_sizes.h"
#include "state/switches.h"

// What the single-instance guard calls when a hand-off of the arguments is
// configured (shell/hand_off.h). WinMain sets it; the console launcher,
// whose application owns its input, links none of it.
struct InstanceHandOff {
  // The configured mutex existed: hands this start's arguments to the
  // running instance. True when that answered (this start ends as another
  // instance's), or when they cannot be handed on (failureReason set);
  // false when no instance took them (this start goes on as the first).
  bool (*toRunningInstance)(const char* mutexName);
  // This start holds the instance: listens for the later starts.
  void (*listen)(const char* mutexName);
};

struct LauncherState {
  plat::Module moduleHandle = nullptr;
  // Set by the console launcher's main before anything else: the runtime's
  // program is then its console one (the only other difference below the
  // main loop is how an error is reported).
  int consoleLauncher = 0;
  // The switches of the command-line tail, found by the preparation first.
  Switches switches = {};
  char errorTitle[kShortSize] = {};
  char errorMessage[kMessageSize] = {};
  // The launcher's own reason for a failed preparation, shown under the
  // message in the place of the system's text (which would name some earlier
  // call's fault); empty when the system's text says why.
  char failureReason[kMessageSize] = {};
  char errorUrl[kUrlSize] = {};
  plat::Stream logFile = nullptr;
  int debugAll = 0;
  int wow64 = 0;
  int process64Bit = 0;  // the x86-64 build: on 64-bit Windows, not under WOW64
  int runtimeFlags = 0;  // kNoRuntime, kRuntime32Bit or kRuntime64Bit
  int requiresJdk = 0;
  int requires64Bit = 0;
  int runtimeDamaged = 0;
  // The candidates the search rejected, "; " between them, and whether some
  // were left out for room (runtime/search_failure.h).
  char runtimesFound[kRuntimesFoundSize] = {};
  int runtimesFoundCut = 0;
  char minVersionText[kShortSize] = {};
  char maxVersionText[kShortSize] = {};
  char minVersion[kShortSize] = {};
  char maxVersion[kShortSize] = {};
  char foundVersion[kShortSize] = {};
  char runtimeHome[kPathSize] = {};
  char oldWorkingDir[kPathSize] = {};
  char launcherPath[kPathSize] = {};
  char launcherArgs[kArgsSize] = {};
  char mainClass[kPathSize] = {};
  // The class-data archive this start maps (one that existed before it), for
  // the launcher to remove when the application ends before its first window
  // (runtime/class_data_cache.h).
  char classDataMapped[kPathSize] = {};
  unsigned priorityClass = 0;
  plat::ProcessInfo child = {};
  // The child's standard output and error, when an output log is configured
  // (GUI launcher), and whether the child has shown a window in this pass.
  plat::Handle outputLog = nullptr;
  char outputLogPath[kPathSize] = {};
  int childShowedWindow = 0;
  // Where this start's output begins in the output log.
  uint64_t outputLogStart = 0;
  // The start watch (GUI launcher, shell/start_watch.h): whether it is on,
  // and whether it still lasts in this pass, since when.
  int startWatch = 0;
  // A folder installation's new version on its first starts, the previous
  // one kept beside it (shell/update_start.h): settled by this start.
  int updateTrial = 0;
  int watching = 0;
  unsigned watchStartedAt = 0;
  // The child's standard error while the watch lasts, when there is no
  // output log: the pipe's ends and the last kOutputTailSize - 1 bytes that
  // came through it (errorTailCut: bytes before them were dropped).
  plat::Handle errorCapture = nullptr;
  plat::Handle errorCaptureWriteEnd = nullptr;
  int errorCaptured = 0;  // the capture was opened for this start
  char errorTail[kOutputTailSize] = {};
  unsigned errorTailLength = 0;
  int errorTailCut = 0;
  unsigned childExitCode = 0;
  int restartOnFailure = 0;
  // The configured restart codes, and how many ends in a row came soon
  // after their start (the crash-loop rule, shell/restart_rule.h).
  unsigned restartCodes[kMostRestartCodes] = {};
  int restartCodeCount = 0;
  int quickEnds = 0;
  int splashOn = 0;
  int keepWaiting = 0;
  // The hand-off: the guard's calls, the pipe the launcher listens on, the
  // child's standard input (the read end the children inherit, the write
  // end the launcher writes without waiting) and the lines the application
  // has not taken yet.
  const InstanceHandOff* instanceHandOff = nullptr;
  plat::Handle handOffPipe = nullptr;
  plat::Handle handOffInput = nullptr;
  plat::Handle handOffInputWrite = nullptr;
  char handOffQueue[kHandOffQueueSize] = {};
  unsigned handOffQueued = 0;
  plat::Window splashWindow = nullptr;
  int splashUntilWindow = 0;
  int splashTimeoutFails = 0;
  // The splash time left in milliseconds, set by the splash set-up (60 s
  // unless configured). Zero until then, so that the whole record is zero at
  // start and takes no room in the executable's file.
  int32_t splashTimeoutMs = 0;
};

// The one instance. Tests reset it with `gState = LauncherState();`.
extern LauncherState gState;

// Whether the launcher runs on 64-bit Windows: as a 32-bit process under
// WOW64 (the product) or as a 64-bit process (the x86-64 build). Both see
// the registry's 64-bit view and its 32-bit one.
inline bool onWindows64() { return gState.wow64 != 0 || gState.process64Bit != 0; }

// The 64-bit bit of runtimeFlags (the value of KEY_WOW64_64KEY).
const int kRuntimeFlag64Bit = 0x100;
// What runtimeFlags holds: no runtime found yet, a 32-bit or a 64-bit one
// (257: the registry search stores the view it scanned, these values).
const int kNoRuntime = 0;
const int kRuntime32Bit = 0x1;
const int kRuntime64Bit = kRuntime32Bit | kRuntimeFlag64Bit;
