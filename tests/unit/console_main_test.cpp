// The console launcher: the runtime's console program, the child in the
// launcher's console, its exit code handed on, Ctrl-C left to the child, and
// every report on standard error instead of a box or a web page.
#include "shell/console_main.h"

#include <string>
#include <vector>

#include "launcher_test.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/error_report.h"
#include "runtime/runtime_probe.h"
#include "shell/child_process.h"
#include "shell/prepare_launch.h"

namespace {

const char kJava[] = "C:\\jre\\bin\\java.exe";

class ConsoleMainTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    configure({{CFG_ERROR_TITLE, "Tool"},
               {MSG_STARTUP_FAILED, "Start failed"},
               {CFG_RUNTIME_PATHS, "C:\\jre"},
               {CFG_MAIN_CLASS, "com.example.Main"},
               {CFG_SELF_ARCHIVE, "true"}});
    installRuntime("C:\\jre", kJava17Output, "java.exe");
  }
  void childEndsWith(std::vector<unsigned> codes) { LauncherTest::childEndsWith(kJava, std::move(codes)); }

  static void expectNothingShown() {
    EXPECT_TRUE(fake::messageBoxes().empty());
    EXPECT_TRUE(fake::openedDocuments().empty());
    EXPECT_TRUE(fake::splashWindows().empty());
    EXPECT_TRUE(fake::timers().empty());
    EXPECT_EQ(0, fake::loopRuns());
  }
};

TEST_F(ConsoleMainTest, StartsTheConsoleRuntimeInItsOwnConsoleAndWaits) {
  configure({{CFG_PROCESS_PRIORITY, "64"}, {CFG_APP_ARGUMENTS, "--default"}});
  childEndsWith({0});
  EXPECT_EQ(0u, consoleMain("--qvn-debug \"my file.txt\""));
  // The probe asks the console program too.
  ASSERT_EQ(2u, fake::processCalls().size());
  EXPECT_EQ("\"C:\\jre\\bin\\java.exe\" -version", fake::processCalls()[0].commandLine);
  ASSERT_EQ(1u, childCalls().size());
  const fake::ProcessCall call = childCalls()[0];
  EXPECT_EQ("\"C:\\jre\\bin\\java.exe\" -classpath \"C:\\Apps\\tool.exe\" com.example.Main --default \"my file.txt\"",
            call.commandLine);
  // No window flag and no handles of its own: the child shares the
  // launcher's console and standard handles.
  EXPECT_EQ(64u, call.creationFlags);
  EXPECT_EQ(nullptr, call.stdOutput);
  EXPECT_TRUE(fake::consoleInterruptsPassedOn());
  expectNothingShown();
  EXPECT_EQ("", fake::standardError());
  EXPECT_EQ(0, fake::openHandleCount(fake::kProcessHandle));
  EXPECT_EQ(0, fake::openHandleCount(fake::kThreadHandle));
  EXPECT_EQ(0, fake::openStreamCount());
  EXPECT_NE(std::string::npos, log().find("Launcher:\tC:\\jre\\bin\\java.exe\n"));
  EXPECT_EQ("Exit code:\t0\n", logAfter("Exit code:"));
}

TEST_F(ConsoleMainTest, HandsOnTheChildsExitCodeWhole) {
  const struct {
    unsigned code;
    const char* logged;
  } cases[] = {{1, "1"},
               {3, "3"},
               {130, "130"},
               {259 + 1, "260"},
               {0xC000013Au, "-1073741510"},  // ended by Ctrl-C: the log's signed form
               {0xFFFFFFFFu, "-1"}};
  for (const auto& c : cases) {
    const unsigned code = c.code;
    SCOPED_TRACE(code);
    SetUp();
    childEndsWith({code});
    EXPECT_EQ(code, consoleMain("--qvn-debug"));
    EXPECT_EQ(std::string("Exit code:\t") + c.logged + "\n", logAfter("Exit code:"));
    EXPECT_EQ("", fake::standardError());
  }
}

TEST_F(ConsoleMainTest, ARuntimeWithoutItsConsoleProgramIsNotTaken) {
  fake::removePath(kJava);
  installRuntime("C:\\jre", kJava17Output, "javaw.exe");
  configure({{CFG_MIN_RUNTIME_VERSION, "11"},
             {MSG_WRONG_RUNTIME_VERSION, "This tool needs Java"},
             {CFG_DOWNLOAD_PAGE, "https://example.com/java"}});
  EXPECT_EQ(1u, consoleMain("--qvn-debug"));
  EXPECT_TRUE(fake::processCalls().empty());
  EXPECT_NE(std::string::npos, log().find("Check launcher:\tC:\\jre\\bin\\java.exe (not found)\n"));
  EXPECT_EQ(
      "Tool: This tool needs Java 11\r\nFound: C:\\jre (no bin\\java.exe).\r\n"
      "Open in a web browser: https://example.com/java\r\n",
      fake::standardError());
  expectNothingShown();
  EXPECT_EQ(std::string::npos, log().find("Open URL:"));
  EXPECT_EQ(0, fake::openStreamCount());
}

TEST_F(ConsoleMainTest, AChildThatCannotStartIsReportedWithTheSystemsReason) {
  fake::ProcessScript script;
  script.startError = 193;
  fake::scriptProgram(kJava, script);
  configure({{CFG_HELP_PAGE, "https://example.com/help"}});
  EXPECT_EQ(1u, consoleMain("--qvn-debug"));
  EXPECT_EQ(
      "Tool: Start failed\r\n"
      "%1 is not a valid Win32 application.\r\n"
      "Open in a web browser: https://example.com/help\r\n",
      fake::standardError());
  expectNothingShown();
  // The log reads as for the GUI launcher.
  EXPECT_EQ("Error msg:\tStart failed\nError:\t\t%1 is not a valid Win32 application.\r\n\n", logAfter("Error msg:"));
  EXPECT_EQ(std::string::npos, log().find("Exit code"));
}

// What the launcher found out itself stands in the place of the system's
// text: a path outside the code page, a command line too long.
TEST_F(ConsoleMainTest, TheLaunchersOwnReasonsReachStandardError) {
  fake::failModuleFileName(plat::kErrorNoUnicodeTranslation);
  EXPECT_EQ(1u, consoleMain(""));
  EXPECT_EQ(std::string("Tool: Start failed\r\n") + kPathOutsideCodePageReason + "\r\n", fake::standardError());

  SetUp();
  configure({{CFG_CLASS_PATH, std::string(32760, 'c')}});
  EXPECT_EQ(1u, consoleMain("--qvn-debug"));
  EXPECT_EQ(std::string("Tool: Start failed\r\n") + kCommandLineTooLongReason + "\r\n", fake::standardError());
  EXPECT_EQ(std::string("Error msg:\tStart failed\nError:\t\t") + kCommandLineTooLongReason + "\n",
            logAfter("Error msg:"));
}

TEST_F(ConsoleMainTest, AnotherInstanceEndsWithTwoAndALineOnStandardError) {
  configure({{CFG_INSTANCE_MUTEX, "QuorvaneToolMutex"}});
  fake::addForeignMutex("QuorvaneToolMutex");
  fake::addWindow("Tool", 4001, false);
  EXPECT_EQ(2u, consoleMain("--qvn-debug"));
  EXPECT_EQ(std::string("Tool: ") + kOtherInstanceText + "\r\n", fake::standardError());
  EXPECT_TRUE(childCalls().empty());
  EXPECT_EQ(nullptr, fake::foregroundWindow());
  expectNothingShown();
  EXPECT_EQ(0, fake::openStreamCount());
}

TEST_F(ConsoleMainTest, RestartsUntilTheChildEndsWithZero) {
  configure({{CFG_RESTART_ON_FAILURE, "true"}});
  childEndsWith({3, 0xC0000005u, 0});
  EXPECT_EQ(0u, consoleMain("--qvn-debug"));
  EXPECT_EQ(3u, childCalls().size());
  EXPECT_EQ(
      "Exit code:\t3, restarting the application!\n"
      "Exit code:\t-1073741819, restarting the application!\n"
      "Restart pause:\t1 s, after 2 quick ends in a row\n"
      "Exit code:\t0\n",
      logAfter("Exit code:"));
}

// With [update], the check starts once the child is on its way, and once
// only, whatever restarts follow; it is not waited for.
TEST_F(ConsoleMainTest, StartsTheUpdateCheckOnceAfterTheChild) {
  fake::addDirectory("C:\\Users\\u\\AppData\\Local");
  fake::setEnvVar("LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local");
  configure({{CFG_RESTART_ON_FAILURE, "true"},
             {CFG_UPDATE_FEED, "https://example.com/feed.json"},
             {CFG_UPDATE_CHECK, "every_start"},
             {CFG_UPDATE_APPLICATION, "Tool"}});
  childEndsWith({3, 0});
  EXPECT_EQ(0u, consoleMain("--qvn-debug"));
  EXPECT_EQ(2u, childCalls().size());
  EXPECT_EQ(std::vector<std::string>{"\"C:\\Apps\\quorvane-update.exe\" check \"C:\\Apps\\tool.exe\""},
            fake::detachedStarts());
  // Logged after the child's command line, before its first end.
  EXPECT_EQ(0u, logAfter("Args length:").find("Args length:\t46/32768 chars\nUpdate check:\tstarted "));
  EXPECT_EQ(std::string::npos, logAfter("Exit code:").find("Update check:"));
}

// The user ends the application with Ctrl-C: the Java runtime exits with 130
// after its shutdown hooks, a code a restart would otherwise follow.
TEST_F(ConsoleMainTest, AChildEndedWithCtrlCIsNotStartedAgain) {
  configure({{CFG_RESTART_ON_FAILURE, "true"}, {CFG_RESTART_EXIT_CODES, "130"}});
  fake::ProcessScript script;
  script.neverEnds = true;
  fake::scriptProgram(kJava, script);
  fake::setTickHook([](int) {
    const auto calls = childCalls();
    if (!fake::processRunning(calls.back().processId)) return;
    // The first run fails by itself; the second the user interrupts.
    if (calls.size() == 2) fake::pressConsoleInterrupt();
    fake::endProcess(calls.back().processId, calls.size() == 1 ? 1 : 130);
  });
  EXPECT_EQ(130u, consoleMain("--qvn-debug"));
  EXPECT_EQ(2u, childCalls().size());
  EXPECT_EQ(
      "Exit code:\t1, restarting the application!\n"
      "Not restarted:\tthe application was ended with Ctrl-C or Ctrl-Break\n"
      "Exit code:\t130\n",
      logAfter("Exit code:"));
  expectNothingShown();
}

TEST_F(ConsoleMainTest, QuickEndsInARowStopWithAReportOnStandardError) {
  const struct {
    unsigned code;
    const char* reported;
  } cases[] = {{64, "64"}, {0xE0434352u, "3762504530 (0xE0434352)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    SetUp();
    configure({{CFG_RESTART_EXIT_CODES, std::to_string(c.code).c_str()}});
    childEndsWith({c.code, c.code, c.code, c.code, c.code, c.code});
    EXPECT_EQ(c.code, consoleMain("--qvn-debug"));
    EXPECT_EQ(5u, childCalls().size());
    // Not the startup message: the application was started five times.
    EXPECT_EQ(std::string("Tool: The application keeps ending right after its start.\r\n"
                          "The application ended with exit code ") +
                  c.reported +
                  " 5 times in a row, each time within 10 seconds of its start; it is not started again.\r\n",
              fake::standardError());
  }
  expectNothingShown();
  EXPECT_EQ(0, fake::openStreamCount());
}

TEST_F(ConsoleMainTest, TheGuiLaunchersWindowSettingsAndSwitchesChangeNothing) {
  // A splash, or not waiting, would make no sense in a console: the
  // launcher waits and shows nothing, whatever the configuration says.
  configure({{CFG_SPLASH_ENABLED, "true"}, {CFG_KEEP_WAITING, "false"}});
  childEndsWith({5});
  EXPECT_EQ(5u, consoleMain("--qvn-dont-wait --qvn-no-splash-err"));
  expectNothingShown();
  EXPECT_EQ("\"C:\\jre\\bin\\java.exe\" -classpath \"C:\\Apps\\tool.exe\" com.example.Main",
            childCalls().at(0).commandLine);
}

// The GUI launcher still runs the windowed program, whatever ran before.
TEST_F(ConsoleMainTest, TheGuiLauncherKeepsTheWindowedProgram) {
  installRuntime("C:\\jre");
  gState = LauncherState();
  char path[kPathSize] = "C:\\jre";
  appendRuntimeLauncher(path);
  EXPECT_STREQ("C:\\jre\\bin\\javaw.exe", path);
  gState.consoleLauncher = 1;
  text::copy(path, "C:\\jre");
  appendRuntimeLauncher(path);
  EXPECT_STREQ("C:\\jre\\bin\\java.exe", path);
}

}  // namespace

// A folder installation's new version on trial: kept once its program ended
// with 0, taken back when its runtime cannot start; an exit code other than
// 0 soon after the start decides nothing (it is the program's answer).
TEST_F(ConsoleMainTest, AVersionOnTrialIsKeptOrTakenBackOnlyByItsStart) {
  const std::string updater = "\"C:\\Apps\\quorvane-update.exe\" ";
  const std::string exe = "\"C:\\Apps\\tool.exe\"";
  const struct {
    const char* name;
    int script;  // 0: ends with 0, 1: ends with 1 at once, 2: cannot start
    unsigned status;
    std::string started;
  } cases[] = {
      {"an end with 0 keeps it", 0, 0, updater + "accept " + exe},
      {"an end with 1 decides nothing", 1, 1, ""},
      {"a runtime that cannot start takes it back", 2, 0, updater + "back 1000 " + exe + " -x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    configure({{CFG_UPDATE_FEED, "https://example.com/feed.json"},
               {CFG_UPDATE_INSTALL, "folder"},
               {CFG_UPDATE_APPLICATION, "Demo"}});
    fake::addDirectory("C:\\Users\\u\\AppData\\Local");
    fake::setEnvVar("LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local");
    fake::addFile("C:\\Users\\u\\AppData\\Local\\Quorvane\\updates\\Demo\\trial.txt", "1.1.0\n");
    if (c.script == 2) {
      fake::ProcessScript script;
      script.startError = 193;
      fake::scriptProgram(kJava, script);
    } else {
      childEndsWith({c.script == 0 ? 0u : 1u});
    }
    EXPECT_EQ(c.status, consoleMain("-x"));
    std::vector<std::string> updaterStarts;
    for (const std::string& started : fake::detachedStarts()) {
      if (started.find("quorvane-update.exe\" check") == std::string::npos) updaterStarts.push_back(started);
    }
    EXPECT_EQ(updaterStarts, c.started.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.started});
    EXPECT_EQ("", fake::standardError());  // going back reports nothing
  }
}
