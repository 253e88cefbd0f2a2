#include "shell/console_main.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "report/error_report.h"
#include "shell/child_process.h"
#include "shell/prepare_launch.h"
#include "shell/restart_rule.h"
#include "shell/start_watch.h"
#include "shell/update_start.h"
#include "state/launcher_state.h"

unsigned consoleMain(const char* tail) {
  gState.consoleLauncher = 1;
  int prepared = prepareLaunch(tail);
  if (prepared == kPrepareOtherInstance) {
    plat::writeStandardError(gState.errorTitle);
    plat::writeStandardError(": ");
    plat::writeStandardError(kOtherInstanceText);
    plat::writeStandardError("\r\n");
    closeDebugLog();
    return kExitOtherInstance;
  }
  // A ready update is installed while this launcher is ended (msiexec
  // replaces its file): the applier starts it again, as the new version. A
  // new version on trial that cannot even be prepared goes back.
  const BeforeLaunch update = updateBeforeLaunch(prepared == kPrepareReady, tail);
  if (update == BeforeLaunch::Ended) {
    closeDebugLog();
    return 0;
  }
  if (update == BeforeLaunch::Failed) {
    reportErrorToConsole();
    return kExitFailure;
  }
  // Without the handler Ctrl-C would end the launcher before the child and
  // the caller would get the interrupt's status instead of the child's code;
  // a launcher that cannot install it still starts the application.
  if (!plat::passConsoleInterruptsOn()) logLine("Error:\t\t%s\n", "Ctrl-C would end the launcher.");
  // The console launcher always waits: its caller gets the application's
  // exit code. Restarting works as in the GUI launcher.
  readRestartRule();
  bool checkStarted = false;  // the update check, once, not at every restart
  for (;;) {
    plat::takeConsoleInterrupt();  // one from an earlier pass says nothing of this one
    const unsigned startedAt = plat::tickCount();
    if (!startChild(&gState.childExitCode)) {
      if (handBackTrialUpdate(tail)) {
        closeDebugLog();
        return 0;
      }
      reportErrorToConsole();
      return kExitFailure;
    }
    // Once the application is on its way: the check's start costs it nothing.
    if (!checkStarted) startUpdateCheckIfDue();
    checkStarted = true;
    plat::waitForProcess(gState.child.process);
    // A wait that failed leaves the child running: GetExitCodeProcess then
    // answers 259, which ends the launcher as the GUI launcher's does.
    if (!plat::processExitCode(gState.child.process, &gState.childExitCode)) gState.childExitCode = plat::kStillActive;
    const unsigned ran = plat::tickCount() - startedAt;
    const AfterChild next = decideAfterChild(ran, plat::takeConsoleInterrupt());
    releaseChild();
    // A console program's exit code is its answer, not a fault of its start:
    // a new version on trial is kept once it ended well or ran a while, and
    // taken back only when it could not be started at all.
    if (gState.childExitCode == 0 || ran >= kStartWatchMs) acceptTrialUpdate();
    if (next == AfterChild::Restart) {
      pauseBeforeRestart();
      continue;
    }
    // The log's form: a signed number (a code with the top bit set reads
    // negative here; the reports write it unsigned with its hexadecimal form).
    logLine("Exit code:\t%d\n", static_cast<int>(gState.childExitCode));
    if (next == AfterChild::GiveUp) {
      char reason[kMessageSize] = {};
      describeQuickEnds(reason);
      reportErrorToConsoleWithReason(reason);
    }
    closeDebugLog();
    return gState.childExitCode;
  }
}
