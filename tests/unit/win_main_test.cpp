// WinMain: exit statuses, the child's start and command line, waiting and
// restarting, and the log lines of the launch loop.
#include "shell/win_main.h"

#include <vector>

#include "config/debug_log.h"
#include "launcher_test.h"
#include "platform/platform.h"

namespace {

const char kJavaw[] = "C:\\jre\\bin\\javaw.exe";

class WinMainTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    configure({{10, "Titel"}, {101, "Start failed"}, {1, "C:\\jre"}, {15, "com.example.Main"}, {17, "true"}});
    installRuntime("C:\\jre");
  }
  int run(const char* tail) { return WinMain(fake::moduleHandle(), nullptr, tail, plat::kShowDefault); }
  // The starts of the child, without the runtime probes before them.
  static std::vector<fake::ProcessCall> childCalls() {
    std::vector<fake::ProcessCall> calls;
    for (const fake::ProcessCall& call : fake::processCalls()) {
      if (call.commandLine.find(" -version") == std::string::npos) calls.push_back(call);
    }
    return calls;
  }
  // The child ends with these codes, one per start, on the tick after it started.
  void childEndsWith(std::vector<unsigned> codes) {
    fake::ProcessScript script;
    script.neverEnds = true;
    fake::scriptProgram(kJavaw, script);
    fake::setTickHook([codes](int) {
      const auto calls = childCalls();
      size_t start = calls.size() - 1;
      if (start < codes.size() && fake::processRunning(calls.back().processId)) {
        fake::endProcess(calls.back().processId, codes[start]);
      }
    });
  }
  static std::string logTail() {
    std::string text = log();
    return text.substr(text.find("Args length:"));
  }
  static void expectNoChildHandleOpen() {
    EXPECT_EQ(0, fake::openHandleCount(fake::kProcessHandle));
    EXPECT_EQ(0, fake::openHandleCount(fake::kThreadHandle));
  }
};

TEST_F(WinMainTest, StartsTheChildAndEndsAtOnce) {
  configure({{20, "64"}, {13, "--default"}});
  EXPECT_EQ(0, run("--qvn-debug \"my file.txt\""));
  ASSERT_EQ(1u, childCalls().size());
  const fake::ProcessCall call = childCalls()[0];
  EXPECT_EQ(
      "\"C:\\jre\\bin\\javaw.exe\" -classpath \"C:\\Apps\\tool.exe\" com.example.Main --default \"my file.txt\"",
      call.commandLine);
  EXPECT_EQ(64u, call.creationFlags);
  EXPECT_EQ(nullptr, call.stdOutput);
  std::string childPath;
  for (const auto& [name, value] : call.environment) {
    if (name == "Path") childPath = value;
  }
  EXPECT_EQ(";C:\\jre\\bin", childPath);  // Path was not set before
  EXPECT_TRUE(fake::splashWindows().empty());
  EXPECT_TRUE(fake::timers().empty());
  EXPECT_EQ(0, fake::loopRuns());
  EXPECT_TRUE(fake::events().empty());
  expectNoChildHandleOpen();
  EXPECT_EQ(0, fake::openStreamCount());
  EXPECT_EQ("Exit code:\t0\n", logTail().substr(logTail().find('\n') + 1));
}

TEST_F(WinMainTest, WithoutMainClassTheArchiveRuns) {
  fake::removeResource(15);
  fake::removeResource(17);
  configure({{14, "app.jar"}});
  EXPECT_EQ(0, run(""));
  EXPECT_EQ("\"C:\\jre\\bin\\javaw.exe\" -jar \"C:\\Apps\\app.jar\"", childCalls().at(0).commandLine);
}

TEST_F(WinMainTest, FailedPreparationIsReportedWithStatusOne) {
  fake::removePath("C:\\jre");
  configure({{102, "No Java"}});
  EXPECT_EQ(1, run("--qvn-debug"));
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ("No Java", fake::messageBoxes()[0].text);
  EXPECT_EQ("Titel", fake::messageBoxes()[0].title);
  EXPECT_TRUE(childCalls().empty());
  EXPECT_EQ(0, fake::openStreamCount());
  std::string text = log();
  EXPECT_EQ("Error msg:\tNo Java\n", text.substr(text.rfind("Error msg:")));
}

TEST_F(WinMainTest, MissingStartupMessageShowsAnEmptyBoxAndTheHelpPage) {
  fake::removeResource(101);
  configure({{22, "https://example.com/help"}});
  EXPECT_EQ(1, run(""));
  ASSERT_EQ(2u, fake::events().size());
  EXPECT_EQ("", fake::events()[0].text);
  EXPECT_EQ("Titel", fake::events()[0].title);
  EXPECT_EQ("https://example.com/help", fake::events()[1].text);
}

TEST_F(WinMainTest, ALogThatCannotBeOpenedIsReportedUnderTheDefaultTitle) {
  fake::makeUnwritable("C:\\Apps");
  EXPECT_EQ(1, run("--qvn-debug"));
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ("Quorvane", fake::messageBoxes()[0].title);
  EXPECT_EQ("\n\nAccess is denied.\r\n", fake::messageBoxes()[0].text);
}

TEST_F(WinMainTest, AChildThatCannotStartIsReportedWithTheSystemText) {
  fake::ProcessScript script;
  script.startError = 193;
  fake::scriptProgram(kJavaw, script);
  EXPECT_EQ(1, run("--qvn-debug"));
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ("Start failed\n\n%1 is not a valid Win32 application.\r\n", fake::messageBoxes()[0].text);
  EXPECT_EQ(static_cast<unsigned>(-1), gState.childExitCode);
  expectNoChildHandleOpen();
  EXPECT_EQ(std::string::npos, log().find("Exit code"));
}

TEST_F(WinMainTest, AnotherInstanceEndsWithTwoAndRaisesItsWindow) {
  configure({{23, "QuorvaneTestMutex"}, {24, "Tav"}});
  fake::addForeignMutex("QuorvaneTestMutex");
  fake::addWindow("Editor", 4000, true);
  plat::Window app = fake::addWindow("Tav 2.6 - report.txt", 4001, false);
  EXPECT_EQ(2, run("--qvn-debug"));
  EXPECT_EQ(app, fake::foregroundWindow());
  EXPECT_EQ(std::vector<int>{plat::kShow}, fake::windowInfo(app).showModes);
  EXPECT_TRUE(fake::events().empty());
  EXPECT_TRUE(childCalls().empty());
  EXPECT_EQ(0, fake::openStreamCount());
}

TEST_F(WinMainTest, AnotherInstanceWithoutMatchingWindowStillEndsWithTwo) {
  configure({{23, "QuorvaneTestMutex"}});
  fake::addForeignMutex("QuorvaneTestMutex");
  fake::addWindow("Tav", 4001, true);
  EXPECT_EQ(2, run(""));
  EXPECT_EQ(nullptr, fake::foregroundWindow());
  EXPECT_TRUE(fake::events().empty());
}

TEST_F(WinMainTest, WaitingHandsOnTheChildsExitCode) {
  configure({{11, "true"}});
  childEndsWith({7});
  EXPECT_EQ(7, run("--qvn-debug"));
  ASSERT_EQ(1u, fake::splashWindows().size());
  EXPECT_TRUE(fake::windowInfo(fake::splashWindows()[0]).showModes.empty());  // created, never shown
  ASSERT_EQ(1u, fake::timers().size());
  EXPECT_EQ(100u, fake::timers()[0].periodMs);
  EXPECT_EQ(0, fake::liveTimerCount());
  expectNoChildHandleOpen();
  EXPECT_EQ("Exit code:\t7\n", logTail().substr(logTail().find('\n') + 1));
}

TEST_F(WinMainTest, ExitCodesWithTheTopBitAreLoggedSignedAndReturnedWhole) {
  configure({{11, "true"}});
  childEndsWith({0xC0000005u});
  EXPECT_EQ(static_cast<int>(0xC0000005u), run("--qvn-debug"));
  EXPECT_NE(std::string::npos, log().find("Exit code:\t-1073741819\n"));
}

TEST_F(WinMainTest, DontWaitSwitchTurnsWaitingOff) {
  configure({{11, "true"}});
  childEndsWith({7});
  EXPECT_EQ(0, run("--qvn-dont-wait"));
  EXPECT_EQ(0, fake::loopRuns());
}

TEST_F(WinMainTest, RestartRunsTheChildAgainUntilItEndsWithZero) {
  configure({{31, "true"}, {11, "false"}});
  childEndsWith({3, 3, 0});
  EXPECT_EQ(0, run("--qvn-debug --qvn-dont-wait"));  // restarting implies waiting
  EXPECT_EQ(3u, childCalls().size());
  EXPECT_EQ(3u, fake::timers().size());
  expectNoChildHandleOpen();
  EXPECT_EQ(
      "Exit code:\t3, restarting the application!\n"
      "Exit code:\t3, restarting the application!\n"
      "Exit code:\t0\n",
      logTail().substr(logTail().find('\n') + 1));
}

TEST_F(WinMainTest, AChildEndingWithCode259IsNotTakenForRunning) {
  configure({{11, "true"}});
  childEndsWith({259});
  EXPECT_EQ(259, run(""));
  EXPECT_TRUE(fake::hangs().empty());
}

TEST_F(WinMainTest, AFailedStartOnARestartPassEndsTheLauncher) {
  configure({{31, "true"}});
  childEndsWith({3});
  fake::setTickHook([](int) {
    unsigned pid = childCalls().back().processId;
    if (fake::processRunning(pid)) {
      fake::endProcess(pid, 3);
      fake::ProcessScript broken;
      broken.startError = 2;
      fake::scriptProgram(kJavaw, broken);
    }
  });
  EXPECT_EQ(1, run(""));
  EXPECT_EQ(2u, childCalls().size());
  EXPECT_EQ(1u, fake::messageBoxes().size());
  expectNoChildHandleOpen();
}

TEST_F(WinMainTest, NoSplashSwitchCountsAnywhereButNotAsTheTimeoutSwitch) {
  struct Case {
    const char* tail;
    bool shown;
  } cases[] = {{"", true},
               {"--qvn-no-splash", false},
               {"x--qvn-no-splashy", false},
               {"--qvn-no-splash-err", true},
               {"--qvn-no-splash-err --qvn-no-splash", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    SetUp();
    configure({{4, "true"}, {11, "true"}});
    fake::setBitmap(1, 40, 30);
    childEndsWith({0});
    EXPECT_EQ(0, run(c.tail));
    ASSERT_EQ(1u, fake::splashWindows().size());
    EXPECT_EQ(c.shown, !fake::windowInfo(fake::splashWindows()[0]).showModes.empty());
  }
}

TEST_F(WinMainTest, TimerThatCannotBeSetIsReported) {
  configure({{11, "true"}});
  fake::failSetTimer(8);
  EXPECT_EQ(1, run(""));
  EXPECT_TRUE(childCalls().empty());
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ("Start failed\n\nNot enough memory resources are available to process this command.\r\n",
            fake::messageBoxes()[0].text);
}

TEST_F(WinMainTest, AWindowThatCannotBeCreatedIsReportedAndNothingStarts) {
  configure({{11, "true"}});
  fake::failCreateSplashWindow(1407);
  EXPECT_EQ(1, run(""));
  EXPECT_TRUE(childCalls().empty());
  EXPECT_EQ(1u, fake::messageBoxes().size());
  EXPECT_TRUE(fake::timers().empty());
}

}  // namespace
