// The splash set-up, the 100 ms monitor tick and the child-window probe,
// driven tick by tick.
#include "shell/splash_monitor.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher_test.h"
#include "platform/platform.h"
#include "shell/child_process.h"

namespace {

const char kApp[] = "C:\\jre\\bin\\javaw.exe";
const unsigned kWmTimer = 0x0113;

class SplashTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    fake::setBitmap(1, 200, 100);
    gState.splashWindow = plat::createSplashWindow(fake::moduleHandle());
    gState.splashOn = 1;
  }
  // Between the cases of a table: check the case just run, then start afresh.
  void nextCase() {
    TearDown();
    SetUp();
  }
  static fake::WindowInfo splash() { return fake::windowInfo(gState.splashWindow); }
  static int show(const char* tail = "", int mode = plat::kShowDefault) {
    gState.switches = findSwitches(tail);
    return showSplash(fake::moduleHandle(), mode);
  }
};

TEST_F(SplashTest, ConfiguredSecondsBecomeMilliseconds) {
  struct Case {
    const char* seconds;  // null: not configured
    int32_t ms;
  } cases[] = {
      {"900", 900000},       {"1", 1000},     {"901", 60000},   {"0", 60000},
      {"-5", 60000},         {"soon", 60000}, {nullptr, 60000}, {"12s", 12000},  // the leading number counts
      {"00000000900", 9000},                                                     // read into 10 bytes: "000000009"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds != nullptr ? c.seconds : "(absent)");
    nextCase();
    if (c.seconds != nullptr) configure({{CFG_SPLASH_SECONDS, c.seconds}});
    ASSERT_EQ(1, show());
    EXPECT_EQ(c.ms, gState.splashTimeoutMs);
  }
}

TEST_F(SplashTest, TimeoutErrorAndUntilWindowSettings) {
  struct Case {
    const char* fails;  // CFG_SPLASH_TIMEOUT_FAILS, null: absent
    const char* until;  // CFG_SPLASH_UNTIL_WINDOW, null: absent
    const char* tail;
    int expectFails;
    int expectUntil;
  } cases[] = {
      {"true", "true", "", 1, 1},
      {"true", "true", "--qvn-no-splash-err", 0, 1},
      {"true", nullptr, "app.txt x--qvn-no-splash-errx", 0, 0},
      {"true", "false", "--qvn-no-splash", 1, 0},  // only the -err switch touches the error
      {"true", "true", "--QVN-NO-SPLASH-ERR", 1, 1},
      {"True", "TRUE", "", 0, 0},  // only exactly "true"
      {nullptr, "true", "", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fails ? c.fails : "-") + " " + (c.until ? c.until : "-") + " [" + c.tail + "]");
    nextCase();
    if (c.fails != nullptr) configure({{CFG_SPLASH_TIMEOUT_FAILS, c.fails}});
    if (c.until != nullptr) configure({{CFG_SPLASH_UNTIL_WINDOW, c.until}});
    ASSERT_EQ(1, show(c.tail));
    EXPECT_EQ(c.expectFails, gState.splashTimeoutFails);
    EXPECT_EQ(c.expectUntil, gState.splashUntilWindow);
  }
}

TEST_F(SplashTest, ShowsTheBitmapCentredWithTheGivenShowMode) {
  struct Case {
    int screenWidth, screenHeight, bitmapWidth, bitmapHeight;
    int startX, startY;  // where the window is before the set-up
    int x, y;
  } cases[] = {
      {1024, 768, 200, 100, 0, 0, 412, 334},
      {1025, 768, 200, 101, 0, 0, 412, 333},    // halves are cut
      {1024, 768, 200, 100, 50, 20, 412, 334},  // from the window's own rectangle
      {800, 600, 1001, 701, 0, 0, -100, -50},   // larger than the screen: toward zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bitmapWidth) + "x" + std::to_string(c.bitmapHeight) + " on " +
                 std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
    nextCase();
    fake::setScreenSize(c.screenWidth, c.screenHeight);
    fake::setBitmap(1, c.bitmapWidth, c.bitmapHeight);
    plat::moveWindow(gState.splashWindow, c.startX, c.startY);
    ASSERT_EQ(1, show("", 3));
    fake::WindowInfo info = splash();
    EXPECT_NE(nullptr, info.bitmap);
    EXPECT_EQ(c.bitmapWidth, info.width);
    EXPECT_EQ(c.bitmapHeight, info.height);
    EXPECT_EQ(c.x, info.x);
    EXPECT_EQ(c.y, info.y);
    EXPECT_EQ(std::vector<int>{3}, info.showModes);
    EXPECT_TRUE(info.visible);
    EXPECT_EQ(1, info.updates);
  }
}

TEST_F(SplashTest, AMissingBitmapLeavesTheWindowHidden) {
  struct Case {
    bool otherBitmap;  // bitmap 2 exists instead
    unsigned error;
  } cases[] = {{false, 1813}, {true, 1814}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    nextCase();
    fake::removeResource(1, fake::kResourceTypeBitmap);
    if (c.otherBitmap) fake::setBitmap(2, 10, 10);
    configure({{CFG_SPLASH_SECONDS, "5"}});
    EXPECT_EQ(0, show());
    EXPECT_EQ(c.error, plat::lastError());
    fake::WindowInfo info = splash();
    EXPECT_TRUE(info.showModes.empty());
    EXPECT_FALSE(info.visible);
    EXPECT_EQ(nullptr, info.bitmap);
    EXPECT_EQ(0, info.moves);
    EXPECT_EQ(5000, gState.splashTimeoutMs);  // the settings are read before the bitmap
  }
}

// The monitor with a running child, one tick per call.
class MonitorTest : public SplashTest {
 protected:
  void SetUp() override {
    SplashTest::SetUp();
    std::snprintf(gState.errorTitle, sizeof gState.errorTitle, "%s", "Titel");
    std::snprintf(gState.errorMessage, sizeof gState.errorMessage, "%s", "Start failed");
    std::snprintf(gState.launcherPath, sizeof gState.launcherPath, "%s", kApp);
    fake::addFile(kApp);
  }
  void TearDown() override {
    releaseChild();
    LauncherTest::TearDown();
  }
  static void showFor(const char* seconds, bool untilWindow, bool timeoutFails) {
    configure({{CFG_SPLASH_SECONDS, seconds},
               {CFG_SPLASH_UNTIL_WINDOW, untilWindow ? "true" : "false"},
               {CFG_SPLASH_TIMEOUT_FAILS, timeoutFails ? "true" : "false"}});
    ASSERT_EQ(1, show());
  }
  // Starts the child as the launch loop does and sets the monitor timer.
  static void startApp(const fake::ProcessScript& script) {
    fake::scriptProgram(kApp, script);
    ASSERT_EQ(1, startChild(&gState.childExitCode));
    ASSERT_TRUE(plat::setTimer(gState.splashWindow, kMonitorTimerId, kMonitorPeriodMs, monitorTick));
  }
  static fake::ProcessScript runsOn() {
    fake::ProcessScript script;
    script.neverEnds = true;
    return script;
  }
  static void tick() { monitorTick(gState.splashWindow, kWmTimer, kMonitorTimerId, 0); }
  static bool quit() { return !fake::quitCodes().empty(); }
  // Ticks until the splash is hidden; the number of that tick, 0 when it is
  // still up after the limit.
  static int ticksUntilHidden(int limit) {
    for (int t = 1; t <= limit; ++t) {
      tick();
      if (!splash().visible) return t;
    }
    return 0;
  }
};

TEST_F(MonitorTest, WithoutTheErrorTheSplashStaysItsTimeAndIsHiddenOnTick10NPlus1) {
  struct Case {
    const char* seconds;
    bool untilWindow;
    bool timeoutFails;
    bool childWindow;  // the child shows a visible window at once
    int hiddenOnTick;
  } cases[] = {
      {"1", false, false, true, 11}, {"3", false, false, true, 31},
      {"1", false, true, true, 11},  // the error needs until-window too
      {"1", true, false, false, 11}, {"3", false, true, false, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seconds) + " s, until " + (c.untilWindow ? "on" : "off") + ", fails " +
                 (c.timeoutFails ? "on" : "off") + ", window " + (c.childWindow ? "yes" : "no"));
    nextCase();
    gState.keepWaiting = 1;
    showFor(c.seconds, c.untilWindow, c.timeoutFails);
    fake::ProcessScript script = runsOn();
    script.showsWindow = c.childWindow;
    script.windowTitle = "App";
    startApp(script);
    const int32_t total = gState.splashTimeoutMs;
    for (int t = 1; t < c.hiddenOnTick; ++t) {
      tick();
      ASSERT_TRUE(splash().visible) << "tick " << t;
      EXPECT_EQ(total - 100 * t, gState.splashTimeoutMs);
    }
    tick();
    EXPECT_FALSE(splash().visible);
    EXPECT_EQ(0, gState.splashOn);
    EXPECT_EQ(0, gState.splashTimeoutMs);
    for (int t = 0; t < 20; ++t) tick();
    EXPECT_EQ((std::vector<int>{plat::kShowDefault, plat::kShowHide}), splash().showModes);
    EXPECT_EQ(0, gState.splashTimeoutMs);
    EXPECT_TRUE(fake::events().empty());
    EXPECT_FALSE(quit());  // waiting: the child still runs
    EXPECT_EQ(1, fake::liveTimerCount());
    EXPECT_EQ(259u, gState.childExitCode);
  }
}

// The child's window is made visible just before one tick: the probe runs on
// ticks with time left, after the count-down, so the last tick of the time
// still sees it and the time-up tick does not.
TEST_F(MonitorTest, TheProbeRunsAfterTheCountDownWhileTimeIsLeft) {
  struct Case {
    int visibleBeforeTick;
    int hiddenOnTick;
    bool error;
  } cases[] = {{1, 1, false}, {5, 5, false}, {10, 10, false}, {11, 11, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("visible before tick " + std::to_string(c.visibleBeforeTick));
    nextCase();
    gState.keepWaiting = 1;
    showFor("1", true, true);
    startApp(runsOn());
    plat::Window appWindow = fake::addWindow("App", gState.child.processId, false);
    int hiddenOn = 0;
    for (int t = 1; t <= 40; ++t) {
      if (t == c.visibleBeforeTick) fake::setWindowVisible(appWindow, true);
      tick();
      if (hiddenOn == 0 && !splash().visible) hiddenOn = t;
    }
    EXPECT_EQ(c.hiddenOnTick, hiddenOn);
    // Hidden once; a hidden splash is neither probed nor counted down again.
    EXPECT_EQ((std::vector<int>{plat::kShowDefault, plat::kShowHide}), splash().showModes);
    EXPECT_EQ(c.error ? 0 : 1000 - 100 * c.hiddenOnTick, gState.splashTimeoutMs);
    EXPECT_EQ(c.error ? 1u : 0u, fake::messageBoxes().size());
    EXPECT_EQ(c.error, quit());
  }
}

// The time-out is the launcher's own finding: the box says it, and shows
// no system text that an earlier call left behind.
TEST_F(MonitorTest, ATimeOutThatFailsSaysSoWithoutAStaleSystemText) {
  gState.keepWaiting = 1;
  showFor("1", true, true);
  startApp(runsOn());
  plat::setLastError(5);  // "Access denied." from some earlier call
  EXPECT_EQ(11, ticksUntilHidden(40));
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ("Start failed\n\nThe application showed no window within the time the splash waits for it.",
            fake::messageBoxes()[0].text);
  EXPECT_TRUE(quit());
}

TEST_F(MonitorTest, OnlyAVisibleTopLevelWindowOfTheChildCounts) {
  gState.keepWaiting = 1;
  showFor("1", true, false);
  startApp(runsOn());
  fake::addWindow("Other app", 4242, true);
  fake::addWindow("App (hidden)", gState.child.processId, false);
  EXPECT_EQ(11, ticksUntilHidden(40));  // by the time, not by a window
  EXPECT_TRUE(fake::events().empty());
}

TEST_F(MonitorTest, AVisibleChildWindowBelowAnInvisibleOneEndsTheSplash) {
  gState.keepWaiting = 1;
  showFor("1", true, true);
  startApp(runsOn());
  fake::addWindow("Other app", 4242, true);
  fake::addWindow("App (hidden)", gState.child.processId, false);
  fake::addWindow("App", gState.child.processId, true);
  EXPECT_EQ(1, ticksUntilHidden(40));
  EXPECT_EQ(900, gState.splashTimeoutMs);
}

TEST_F(MonitorTest, LoopEndsWhenTheChildEndsOrWhenNothingIsLeftToWaitFor) {
  struct Case {
    const char* name;
    int keepWaiting;
    bool untilWindow;
    int windowAfterPolls;  // < 0: the child shows no window
    int activePolls;       // > 0: the child ends by itself after these polls
    int endBeforeTick;     // > 0: the child is ended just before this tick
    unsigned exitCode;
    int quitOnTick;
    unsigned status;
    bool splashUpAtEnd;
  } cases[] = {
      {"waiting, the child ends while the splash is up", 1, false, -1, 0, 3, 7, 3, 7, true},
      {"waiting, the child ends with 259", 1, false, -1, 0, 3, 259, 3, 259, true},
      {"waiting, the child ends by itself after a poll", 1, false, -1, 4, 0, 5, 5, 5, true},
      {"waiting, the child ends with 259 by itself", 1, false, -1, 4, 0, 259, 5, 259, true},
      {"waiting, the child ends after the splash", 1, false, -1, 0, 15, 0, 15, 0, false},
      {"not waiting, the time runs out", 0, false, -1, 0, 0, 0, 11, 259, false},
      {"not waiting, the child shows its window", 0, true, 3, 0, 0, 0, 4, 259, false},
      {"not waiting, the child ended by the time-up tick", 0, false, -1, 0, 11, 4, 11, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nextCase();
    gState.keepWaiting = c.keepWaiting;
    showFor("1", c.untilWindow, false);
    fake::ProcessScript script;
    script.neverEnds = c.activePolls == 0;
    script.activePolls = c.activePolls;
    script.exitCode = c.exitCode;
    script.showsWindow = c.windowAfterPolls >= 0;
    script.windowAfterPolls = c.windowAfterPolls;
    startApp(script);
    int quitOn = 0;
    for (int t = 1; t <= 40 && quitOn == 0; ++t) {
      if (t == c.endBeforeTick) fake::endProcess(gState.child.processId, c.exitCode);
      tick();
      if (quit()) quitOn = t;
    }
    EXPECT_EQ(c.quitOnTick, quitOn);
    EXPECT_EQ(c.status, gState.childExitCode);
    EXPECT_EQ(std::vector<int>{0}, fake::quitCodes());
    EXPECT_EQ(0, fake::liveTimerCount());
    EXPECT_EQ(c.splashUpAtEnd, splash().visible);
    EXPECT_TRUE(fake::events().empty());
  }
}

}  // namespace
