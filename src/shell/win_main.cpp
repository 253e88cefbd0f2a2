#include "shell/win_main.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "report/debug_log.h"
#include "report/error_report.h"
#include "runtime/class_data_cache.h"
#include "shell/child_process.h"
#include "shell/hand_off.h"
#include "shell/instance_guard.h"
#include "shell/output_log.h"
#include "shell/prepare_launch.h"
#include "shell/restart_rule.h"
#include "shell/splash_monitor.h"
#include "shell/start_watch.h"
#include "shell/update_start.h"
#include "state/launcher_state.h"

namespace {

void decideLaunchMode() {
  gState.splashOn = (readConfigBool(CFG_SPLASH_ENABLED) && !gState.switches.noSplash) ? 1 : 0;
  const bool restarting = readRestartRule();
  // Restarting implies waiting, whatever the switch says.
  gState.keepWaiting = restarting ? 1 : ((readConfigBool(CFG_KEEP_WAITING) && !gState.switches.dontWait) ? 1 : 0);
  // So does listening for later starts: their arguments reach the
  // application only through this launcher.
  if (gState.handOffPipe != nullptr) gState.keepWaiting = 1;
  // A new version on trial is watched whatever the configuration says: its
  // first window keeps it, an error before that takes it back.
  gState.startWatch = (readStartWatch() || gState.updateTrial) ? 1 : 0;
  gState.watching = gState.startWatch;
}

}  // namespace

int WinMain(plat::Module instance, plat::Module, const char* tail, int showMode) {
  gState.instanceHandOff = &kInstanceHandOff;
  int prepared = prepareLaunch(tail);
  if (prepared == kPrepareOtherInstance) {
    plat::Window window = locateInstanceWindow();
    plat::showWindow(window, plat::kShow);
    plat::setForegroundWindow(window);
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
    reportError();
    return kExitFailure;
  }
  decideLaunchMode();
  // Only the watch keeps the launcher: once it is over the launcher ends as
  // one that does not wait.
  const bool onlyWatching = gState.startWatch && !gState.splashOn && !gState.keepWaiting;
  // The watch alone makes its window and timer once the child is started:
  // the child's start does not wait for them (a process's first window is
  // what costs, under wine some 30 ms), and without them the watch is given
  // up, so that it never keeps the application from starting.
  if (monitorIsNeeded() && !onlyWatching) {
    gState.splashWindow = plat::createSplashWindow(instance);
    // Without the window there is no splash and no timer to watch the child
    // with: report it at once, with the system's reason, and start nothing.
    if (gState.splashWindow == nullptr) {
      reportError();
      return kExitFailure;
    }
  }
  if (gState.splashOn && !showSplash(instance, showMode)) {
    reportError();
    return kExitFailure;
  }

  bool checkStarted = false;  // the update check, once, not at every restart
  for (;;) {
    beginStartWatch();
    if (monitorIsNeeded() && !onlyWatching &&
        !plat::setTimer(gState.splashWindow, kMonitorTimerId, kMonitorPeriodMs, monitorTick)) {
      finishStartWatch();
      reportError();
      return kExitFailure;
    }
    const unsigned startedAt = plat::tickCount();
    if (!startChild(&gState.childExitCode)) {
      // The message box runs a message loop of its own: a tick of the monitor
      // there would find no child and post the quit that closes the box.
      if (monitorIsNeeded() && !onlyWatching) plat::killTimer(gState.splashWindow, kMonitorTimerId);
      finishStartWatch();
      if (handBackTrialUpdate(tail)) {
        closeDebugLog();
        return 0;
      }
      reportError();
      return kExitFailure;
    }
    if (onlyWatching && gState.watching) {
      gState.splashWindow = plat::createSplashWindow(instance);
      if (gState.splashWindow == nullptr ||
          !plat::setTimer(gState.splashWindow, kMonitorTimerId, kMonitorPeriodMs, monitorTick)) {
        dropStartWatch();
      }
    }
    // Once the application is on its way: the check's start costs it nothing.
    if (!checkStarted) startUpdateCheckIfDue();
    checkStarted = true;
    if (!monitorIsNeeded()) {
      logLine("Exit code:\t0\n");
      releaseChild();
      closeDebugLog();
      return 0;
    }
    plat::runMessageLoop();
    finishStartWatch();
    if (onlyWatching && !plat::processHasEnded(gState.child.process)) {
      acceptTrialUpdate();
      logLine("Exit code:\t0\n");
      releaseChild();
      closeDebugLog();
      return 0;
    }
    // No console: Ctrl-C reaches a windowed application only through its
    // exit code.
    const AfterChild next = decideAfterChild(plat::tickCount() - startedAt, false);
    const bool failedBeforeWindow = next == AfterChild::End && childFailedBeforeItsWindow();
    releaseChild();
    if (next == AfterChild::Restart) {
      pauseBeforeRestart();
      continue;
    }
    // The log's form: a signed number (a code with the top bit set reads
    // negative here; the reports write it unsigned with its hexadecimal form).
    logLine("Exit code:\t%d\n", static_cast<int>(gState.childExitCode));
    // A version on trial that never showed a window goes back: an end with an
    // error before it, or the quick ends that stop the restarts.
    if ((failedBeforeWindow || next == AfterChild::GiveUp) && handBackTrialUpdate(tail)) {
      closeDebugLog();
      return static_cast<int>(gState.childExitCode);
    }
    acceptTrialUpdate();
    if (next == AfterChild::GiveUp || failedBeforeWindow) {
      // A damaged class-data archive ends the runtime so at every start.
      dropMappedArchive();
      char reason[kMessageSize] = {};
      if (failedBeforeWindow) {
        describeEarlyEnd(reason);
      } else {
        describeQuickEnds(reason);
      }
      reportErrorWithReason(reason);
    }
    closeDebugLog();
    return static_cast<int>(gState.childExitCode);
  }
}
