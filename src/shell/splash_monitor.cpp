#include "shell/splash_monitor.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "platform/text.h"
#include "report/error_report.h"
#include "shell/hand_off.h"
#include "shell/start_watch.h"
#include "state/launcher_state.h"

namespace {
const unsigned kSplashBitmapId = 1;
const int kDefaultSplashSeconds = 60;
// Follows the start-failure message when the splash waited for a window in
// vain (CFG_SPLASH_TIMEOUT_FAILS).
const char kNoWindowReason[] = "The application showed no window within the time the splash waits for it.";

void hideSplash() {
  gState.splashOn = 0;
  plat::showWindow(gState.splashWindow, plat::kShowHide);
}

// Reads the child's exit code into childExitCode and tells whether the child
// has ended. A child that ends with exit code 259 would pass for running
// forever: a zero-timeout wait on its handle tells its end from STILL_ACTIVE,
// and its 259 is handed on as its exit code. The wait comes first: a child
// that ends between the two calls is then seen by its exit code (now or on
// the next tick), never taken for ended with a stale STILL_ACTIVE.
bool pollChild() {
  bool ended = plat::processHasEnded(gState.child.process);
  unsigned code = plat::kStillActive;
  if (plat::processExitCode(gState.child.process, &code)) gState.childExitCode = code;
  return ended || gState.childExitCode != plat::kStillActive;
}
}  // namespace

bool showSplash(plat::Module instance, int showMode) {
  // Absent, or outside 1 to 900: 60 seconds.
  char seconds[kSplashSecondsSize] = {};
  int value = readConfigString<CFG_SPLASH_SECONDS>(seconds) ? text::toInt(seconds) : kDefaultSplashSeconds;
  gState.splashTimeoutMs = (value >= 1 && value <= kMaxSplashSeconds) ? value : kDefaultSplashSeconds;
  gState.splashTimeoutMs *= 1000;
  gState.splashTimeoutFails = (readConfigBool(CFG_SPLASH_TIMEOUT_FAILS) && !gState.switches.noSplashErr) ? 1 : 0;
  gState.splashUntilWindow = readConfigBool(CFG_SPLASH_UNTIL_WINDOW);

  plat::Bitmap bitmap = plat::loadBitmap(instance, kSplashBitmapId);
  if (bitmap == nullptr) return false;
  plat::setWindowBitmap(gState.splashWindow, bitmap);
  plat::Rect rect = {};
  plat::windowRect(gState.splashWindow, &rect);
  int x = (plat::screenWidth() + rect.left - rect.right) / 2;
  int y = (plat::screenHeight() + rect.top - rect.bottom) / 2;
  plat::moveWindow(gState.splashWindow, x, y);
  plat::showWindow(gState.splashWindow, showMode);
  plat::updateWindow(gState.splashWindow);
  return true;
}

namespace {
// EnumWindows callback: notes the child's first visible window, and hides a
// splash that waits for it.
bool probeChildWindow(plat::Window window, intptr_t) {
  if (plat::windowProcessId(window) != gState.child.processId) return true;
  if (!plat::windowIsVisible(window)) return true;
  gState.childShowedWindow = 1;
  // Without a splash that waits for it, the window is only noted.
  if (gState.splashOn && gState.splashUntilWindow) hideSplash();
  return false;
}
}  // namespace

void monitorTick(plat::Window window, unsigned, uintptr_t, unsigned) {
  bool looked = false;
  if (gState.splashOn) {
    if (gState.splashTimeoutMs == 0) {
      hideSplash();
      if (gState.splashUntilWindow && gState.splashTimeoutFails) {
        plat::killTimer(window, kMonitorTimerId);
        // Nobody reads the capture while the box is up.
        finishStartWatch();
        reportErrorWithReason(kNoWindowReason);
        plat::postQuitMessage(0);
      }
    } else {
      gState.splashTimeoutMs -= static_cast<int32_t>(kMonitorPeriodMs);
      if (gState.splashUntilWindow) {
        plat::enumTopLevelWindows(probeChildWindow, 0);
        looked = true;
      }
    }
  }
  // With an output log, or while the start is watched, a child that ends
  // before its first window gets a report that shows its output's end: the
  // window is looked for until seen.
  if ((gState.outputLog != nullptr || gState.watching) && !gState.childShowedWindow && !looked)
    plat::enumTopLevelWindows(probeChildWindow, 0);
  if (gState.watching) continueStartWatch();
  serveHandOff();
  bool childEnded = pollChild();
  if (childEnded || !monitorIsNeeded()) {
    plat::killTimer(gState.splashWindow, kMonitorTimerId);
    plat::postQuitMessage(0);
  }
}
