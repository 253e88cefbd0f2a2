// WinMain: exit statuses, the child's start and command line, waiting and
// restarting, and the log lines of the launch loop.
#include "shell/win_main.h"

#include <vector>

#include "launcher_test.h"
#include "platform/platform.h"
#include "report/debug_log.h"

namespace {

// Runs WinMain from command line to exit status against a fake platform, then reads the platform's
// records of started processes, windows, timers, message boxes and log text. A test configures the
// launcher, scripts how the child behaves and calls run; where the launcher waits, a tick hook can
// end the child at a chosen moment. The two derived fixtures add an output log and a start watch
// to the same base setup. Tests that loop over cases run the fixture's setup again for each,
// because state and records would otherwise carry over.
const char kJavaw[] = "C:\\jre\\bin\\javaw.exe";

// SetUp gives the smallest configuration that starts a child: a runtime path with a runtime
// installed there, a main class and the executable itself as the archive. Tests add entries with
// further configure calls before they call run.
class WinMainTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    configure({{CFG_ERROR_TITLE, "Titel"},
               {MSG_STARTUP_FAILED, "Start failed"},
               {CFG_RUNTIME_PATHS, "C:\\jre"},
               {CFG_MAIN_CLASS, "com.example.Main"},
               {CFG_SELF_ARCHIVE, "true"}});
    installRuntime("C:\\jre");
  }
  // The tail is the command line without the program's name, as Windows hands it to WinMain.
  int run(const char* tail, int showMode = plat::kShowDefault) {
    return WinMain(fake::moduleHandle(), nullptr, tail, showMode);
  }
  // Hides the base method to fix the program to the installed runtime. The codes are used one per
  // start, in order.
  void childEndsWith(std::vector<unsigned> codes) { LauncherTest::childEndsWith(kJavaw, std::move(codes)); }

  // Cuts off what was logged before the launch, which differs with the configuration. If the "Args
  // length:" line is missing, find gives npos and substr throws, so the test fails instead of
  // comparing the wrong text.
  static std::string logTail() {
    std::string text = log();
    return text.substr(text.find("Args length:"));
  }
  // Starting a process on Windows yields two handles, one for the process and one for its first
  // thread; both have to be closed.
  static void expectNoChildHandleOpen() {
    EXPECT_EQ(0, fake::openHandleCount(fake::kProcessHandle));
    EXPECT_EQ(0, fake::openHandleCount(fake::kThreadHandle));
  }
};

TEST_F(WinMainTest, StartsTheChildAndEndsAtOnce) {
  // The priority text reaches the process call as a number in the creation flags. The configured
  // argument comes before the user's own, and the launcher's debug switch is taken out of the
  // child's command line.
  configure({{CFG_PROCESS_PRIORITY, "64"}, {CFG_APP_ARGUMENTS, "--default"}});
  EXPECT_EQ(0, run("--qvn-debug \"my file.txt\""));
  // ASSERT ends the test here if nothing was started, so the index below cannot run past the list.
  ASSERT_EQ(1u, childCalls().size());
  const fake::ProcessCall call = childCalls()[0];
  EXPECT_EQ("\"C:\\jre\\bin\\javaw.exe\" -classpath \"C:\\Apps\\tool.exe\" com.example.Main --default \"my file.txt\"",
            call.commandLine);
  EXPECT_EQ(64u, call.creationFlags);
  EXPECT_EQ(nullptr, call.stdOutput);
  std::string childPath;
  for (const auto& [name, value] : call.environment) {
    if (name == "Path") childPath = value;
  }
  // The runtime's folder is appended after a semicolon, which stands at the start because there
  // was no earlier value.
  EXPECT_EQ(";C:\\jre\\bin", childPath);  // Path was not set before
  EXPECT_TRUE(fake::splashWindows().empty());
  EXPECT_TRUE(fake::timers().empty());
  // Without waiting or a splash there is no window, no timer and no message loop; the launcher
  // ends right after the start.
  EXPECT_EQ(0, fake::loopRuns());
  EXPECT_TRUE(fake::events().empty());
  expectNoChildHandleOpen();
  EXPECT_EQ(0, fake::openStreamCount());
  // The text after the first line break drops the "Args length:" line. The code logged is the
  // launcher's own 0, as the child's end was not awaited.
  EXPECT_EQ("Exit code:\t0\n", logTail().substr(logTail().find('\n') + 1));
}

TEST_F(WinMainTest, WithoutMainClassTheArchiveRuns) {
  fake::removeResource(15);
  fake::removeResource(17);
  // A relative archive name is taken from the executable's folder, here C:\Apps, and not from the
  // current directory.
  configure({{CFG_ARCHIVE_PATH, "app.jar"}});
  EXPECT_EQ(0, run(""));
  EXPECT_EQ("\"C:\\jre\\bin\\javaw.exe\" -jar \"C:\\Apps\\app.jar\"", childCalls().at(0).commandLine);
}

TEST_F(WinMainTest, FailedPreparationIsReportedWithStatusOne) {
  // Removes the runtime that SetUp installed while the configured path still points to it, so the
  // search comes up empty.
  fake::removePath("C:\\jre");
  configure({{MSG_NO_RUNTIME, "No Java"}});
  EXPECT_EQ(1, run("--qvn-debug"));
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ("No Java\nFound: no Java runtime.", fake::messageBoxes()[0].text);
  EXPECT_EQ("Titel", fake::messageBoxes()[0].title);
  EXPECT_TRUE(childCalls().empty());
  EXPECT_EQ(0, fake::openStreamCount());
  std::string text = log();
  // Takes the last "Error msg:" to the end of the log, which shows that nothing, not even an exit
  // code, is written after the report.
  EXPECT_EQ("Error msg:\tNo Java\nFound: no Java runtime.\n", text.substr(text.rfind("Error msg:")));
}

TEST_F(WinMainTest, MissingStartupMessageShowsAnEmptyBoxAndTheHelpPage) {
  fake::removeResource(101);
  configure({{CFG_HELP_PAGE, "https://example.com/help"}});
  EXPECT_EQ(1, run(""));
  // Boxes and opened documents are recorded in one list, so the indexes prove the order: first the
  // message, then the page.
  ASSERT_EQ(2u, fake::events().size());
  EXPECT_EQ("When you close this message, https://example.com/help opens.", fake::events()[0].text);
  EXPECT_EQ("Titel", fake::events()[0].title);
  EXPECT_EQ("https://example.com/help", fake::events()[1].text);
}

TEST_F(WinMainTest, ALogThatCannotBeOpenedAnywhereDoesNotStopTheStart) {
  // Both places for the log are closed here: the executable's folder and the one that LOCALAPPDATA
  // would name.
  fake::makeUnwritable("C:\\Apps");
  fake::removeEnvVar("LOCALAPPDATA");
  EXPECT_EQ(0, run("--qvn-debug"));
  EXPECT_TRUE(fake::messageBoxes().empty());
  EXPECT_EQ(1u, childCalls().size());
  // Counts streams that were opened at some time, so a log opened and closed again would show too.
  EXPECT_EQ(0, fake::streamsOpened());
}

TEST_F(WinMainTest, AChildThatCannotStartIsReportedWithTheSystemText) {
  fake::ProcessScript script;
  // 193 is the Windows error for a file that is no valid program, and its text is expected in the
  // box.
  script.startError = 193;
  fake::scriptProgram(kJavaw, script);
  EXPECT_EQ(1, run("--qvn-debug"));
  ASSERT_EQ(1u, fake::messageBoxes().size());
  // The system text's placeholder %1 stays as it is, because no file name is put in for it.
  EXPECT_EQ("Start failed\n\n%1 is not a valid Win32 application.\r\n", fake::messageBoxes()[0].text);
  // The child's exit code is set to -1, the largest unsigned value, as no child ran that could
  // give one.
  EXPECT_EQ(static_cast<unsigned>(-1), gState.childExitCode);
  expectNoChildHandleOpen();
  EXPECT_EQ(std::string::npos, log().find("Exit code"));
}

TEST_F(WinMainTest, AnotherInstanceEndsWithTwoAndRaisesItsWindow) {
  // The configured title is only the beginning of the window's real title, so it must match
  // without being equal to it.
  configure({{CFG_INSTANCE_MUTEX, "QuorvaneTestMutex"}, {CFG_INSTANCE_TITLE, "Tav"}});
  fake::addForeignMutex("QuorvaneTestMutex");
  // A visible window with another title must be passed over.
  fake::addWindow("Editor", 4000, true);
  plat::Window app = fake::addWindow("Tav 2.6 - report.txt", 4001, false);
  // Status 2 sets a second instance apart from status 1, a failed start.
  EXPECT_EQ(2, run("--qvn-debug"));
  EXPECT_EQ(app, fake::foregroundWindow());
  EXPECT_EQ(1, fake::windowInfo(app).foregroundCalls);
  EXPECT_EQ(std::vector<int>{plat::kShow}, fake::windowInfo(app).showModes);
  EXPECT_TRUE(fake::windowInfo(app).visible);  // a hidden window is found and shown
  EXPECT_TRUE(fake::events().empty());
  EXPECT_TRUE(childCalls().empty());
  EXPECT_TRUE(fake::splashWindows().empty());
  EXPECT_TRUE(fake::timers().empty());
  EXPECT_EQ(0, fake::openStreamCount());
  std::string text = log();
  // The log ends with these two lines: after finding the mutex the launcher goes on to nothing
  // else.
  EXPECT_EQ("Create mutex:\tQuorvaneTestMutex\nError:\t\tInstance already exists.\n",
            text.substr(text.find("Create mutex:")));
}

TEST_F(WinMainTest, AnotherInstanceWithoutMatchingWindowStillEndsWithTwo) {
  // No instance title is configured, so the window added below must stay untouched although it
  // exists.
  configure({{CFG_INSTANCE_MUTEX, "QuorvaneTestMutex"}});
  fake::addForeignMutex("QuorvaneTestMutex");
  fake::addWindow("Tav", 4001, true);
  EXPECT_EQ(2, run(""));
  EXPECT_EQ(nullptr, fake::foregroundWindow());
  EXPECT_TRUE(fake::events().empty());
}

TEST_F(WinMainTest, WaitingHandsOnTheChildsExitCode) {
  configure({{CFG_KEEP_WAITING, "true"}});
  childEndsWith({7});
  EXPECT_EQ(7, run("--qvn-debug"));
  ASSERT_EQ(1u, fake::splashWindows().size());
  // Waiting needs a window even when there is no splash to show, so one is created and kept
  // hidden.
  EXPECT_TRUE(fake::windowInfo(fake::splashWindows()[0]).showModes.empty());  // created, never shown
  ASSERT_EQ(1u, fake::timers().size());
  // The launcher looks at the child every 100 ms; tick counts in the later tests rest on this
  // period.
  EXPECT_EQ(100u, fake::timers()[0].periodMs);
  EXPECT_EQ(0, fake::liveTimerCount());
  expectNoChildHandleOpen();
  EXPECT_EQ("Exit code:\t7\n", logTail().substr(logTail().find('\n') + 1));
}

// Never as a negative number: unsigned, with the form a status is known by.
TEST_F(WinMainTest, ExitCodesWithTheTopBitAreLoggedSignedAndReturnedWhole) {
  configure({{CFG_KEEP_WAITING, "true"}});
  childEndsWith({0xC0000005u});
  // The cast keeps all 32 bits. The log prints the same bits as a signed number: 3221225477 -
  // 4294967296 = -1073741819.
  EXPECT_EQ(static_cast<int>(0xC0000005u), run("--qvn-debug"));
  EXPECT_NE(std::string::npos, log().find("Exit code:\t-1073741819\n"));
}

TEST_F(WinMainTest, DontWaitSwitchTurnsWaitingOff) {
  configure({{CFG_KEEP_WAITING, "true"}});
  childEndsWith({7});
  // The child's 7 does not come back, because the launcher ended without waiting for it.
  EXPECT_EQ(0, run("--qvn-dont-wait"));
  EXPECT_EQ(0, fake::loopRuns());
}

TEST_F(WinMainTest, RestartRunsTheChildAgainUntilItEndsWithZero) {
  // Both the configuration and the switch say not to wait, yet the launcher can only restart what
  // it watches, so restarting overrides them.
  configure({{CFG_RESTART_ON_FAILURE, "true"}, {CFG_KEEP_WAITING, "false"}});
  childEndsWith({3, 3, 0});
  EXPECT_EQ(0, run("--qvn-debug --qvn-dont-wait"));  // restarting implies waiting
  EXPECT_EQ(3u, childCalls().size());
  // Each start sets a timer of its own, so three starts leave three records.
  EXPECT_EQ(3u, fake::timers().size());
  expectNoChildHandleOpen();
  EXPECT_EQ(
      "Exit code:\t3, restarting the application!\n"
      "Exit code:\t3, restarting the application!\n"
      "Restart pause:\t1 s, after 2 quick ends in a row\n"
      "Exit code:\t0\n",
      logTail().substr(logTail().find('\n') + 1));
}

// Which exit codes start the application again: any non-zero one with
// restart_on_failure, the listed ones with restart codes, never the end that
// Ctrl-C or Ctrl-Break caused.
TEST_F(WinMainTest, RestartCodesAndRestartOnFailureChooseWhichEndsRestart) {
  // The row with 75;9 shows the rule: the ends 9 and 75 are listed and restart, 4 is not, so there
  // are three starts and the status is 4. The code 4294967295 checks that the whole unsigned range
  // is read.
  struct Case {
    const char* onFailure;
    const char* codes;
    std::vector<unsigned> ends;
    size_t starts;
    int status;
  } cases[] = {
      {nullptr, "9", {9, 0}, 2, 0},
      {nullptr, "9", {3}, 1, 3},
      {nullptr, "75;9", {9, 75, 4}, 3, 4},
      {nullptr, "4294967295", {0xFFFFFFFFu, 0}, 2, 0},
      {nullptr, "x9;9", {9, 0}, 2, 0},  // a faulty entry is left out, the others hold
      {"true", "9", {3, 9, 0}, 3, 0},
      {"true", nullptr, {0xC000013Au}, 1, static_cast<int>(0xC000013Au)},
      {nullptr, "3221225786", {0xC000013Au}, 1, static_cast<int>(0xC000013Au)},  // Ctrl-C wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.onFailure ? "on failure " : "") + (c.codes ? c.codes : ""));
    // The test framework ran SetUp once for the whole test, so each case ends the old state and
    // begins a new one by hand.
    TearDown();
    SetUp();
    if (c.onFailure) configure({{CFG_RESTART_ON_FAILURE, c.onFailure}});
    if (c.codes) configure({{CFG_RESTART_EXIT_CODES, c.codes}});
    childEndsWith(c.ends);
    EXPECT_EQ(c.status, run("--qvn-debug --qvn-dont-wait"));  // restart codes imply waiting too
    EXPECT_EQ(c.starts, childCalls().size());
    EXPECT_TRUE(fake::events().empty());
    // Expects the Ctrl-C line exactly in those cases whose last code is 0xC000013A, and its
    // absence in the others.
    EXPECT_EQ(c.ends.back() == 0xC000013Au,
              log().find("Not restarted:\tthe application was ended with Ctrl-C or Ctrl-Break\n") != std::string::npos);
    // The leading x picks out the one case with a faulty entry. The null check comes first because
    // some cases set no codes.
    EXPECT_EQ(c.codes && c.codes[0] == 'x',
              log().find("Warning:\tNot an exit code, left out of the restart codes: x9\n") != std::string::npos);
  }
}

// An application that fails right after every start: each quick end waits a
// second longer, the fifth in a row stops with a report and its exit code.
TEST_F(WinMainTest, QuickEndsInARowStopTheRestartsWithAReport) {
  configure({{CFG_RESTART_ON_FAILURE, "true"}, {CFG_HELP_PAGE, "https://example.com/help"}});
  // Seven codes are scripted and five are used, so it is the launcher's limit that stops the
  // starts and not the end of the list.
  childEndsWith({2, 2, 2, 2, 2, 2, 2});
  EXPECT_EQ(2, run("--qvn-debug"));
  EXPECT_EQ(5u, childCalls().size());
  // The fifth end stops the restarts, so there is no fifth pause in the sum.
  EXPECT_EQ(6000u, fake::sleptMs());  // 0 + 1 + 2 + 3 s
  const char kReason[] =
      "The application ended with exit code 2 5 times in a row, each time within 10 seconds of its start; it is "
      "not started again.";
  ASSERT_EQ(1u, fake::messageBoxes().size());
  // Not the startup message: the application was started five times.
  EXPECT_EQ(std::string("The application keeps ending right after its start.\n\n") + kReason +
                "\n\nWhen you close this message, https://example.com/help opens.",
            fake::messageBoxes()[0].text);
  EXPECT_EQ(std::vector<std::string>{"https://example.com/help"}, fake::openedDocuments());
  // The last exit code line carries no "restarting" text, since the launcher has already decided
  // to give up at this point.
  EXPECT_EQ(
      "Restart pause:\t3 s, after 4 quick ends in a row\n"
      "Exit code:\t2\n"
      "Error msg:\tThe application keeps ending right after its start.\n"
      "Error:\t\t" +
          std::string(kReason) +
          "\n"
          "Open URL:\thttps://example.com/help\n",
      logAfter("Restart pause:\t3 s"));
  expectNoChildHandleOpen();
  EXPECT_EQ(0, fake::openStreamCount());
}

// An application that ran a while before it failed is started again at once,
// however often: only quick ends count.
TEST_F(WinMainTest, EndsAfterALongRunRestartAtOnceWithoutLimit) {
  configure({{CFG_RESTART_EXIT_CODES, "9"}});
  fake::ProcessScript script;
  // The child runs until the hook ends it, so the hook alone sets how long each run lasts.
  script.neverEnds = true;
  fake::scriptProgram(kJavaw, script);
  fake::setTickHook([](int) {
    const auto calls = childCalls();
    // Two quick ends, then long runs, then one more quick end: the count
    // starts again after every long run.
    const std::vector<unsigned> ranMs = {100, 100, 10000, 10000, 10000, 10000, 10000, 10000, 100, 10000};
    // The index of the current start, which also selects its running time from the list.
    size_t n = calls.size() - 1;
    // Skips a tick on which the latest child has already ended, as it must not be ended twice.
    if (!fake::processRunning(calls.back().processId)) return;
    // The 100 ms taken off are the tick's own period: a run of 100 moves the clock by 0, a run of
    // 10000 by 9900. A run of exactly 10 seconds is no longer a quick end.
    fake::advanceClock(ranMs[n] - 100);
    // The last of the ten runs ends with 0, which is not a restart code and so ends the loop.
    fake::endProcess(calls.back().processId, n + 1 < ranMs.size() ? 9 : 0);
  });
  EXPECT_EQ(0, run("--qvn-debug"));
  EXPECT_EQ(10u, childCalls().size());
  // The first quick end restarts without a pause and the second waits one second. The long runs
  // reset the count, so the quick end in the ninth run is again a first one and adds nothing.
  EXPECT_EQ(1000u, fake::sleptMs());  // only after the second quick end in a row
  EXPECT_TRUE(fake::events().empty());
}

// The output log: the child's output goes to the configured file; a child
// that fails before its first window while the launcher waits is reported
// with the end of that file.
class OutputLogTest : public WinMainTest {
 protected:
  // The path that the configured name gives once LOCALAPPDATA is replaced by the value set in
  // SetUp.
  static constexpr const char* kLog = "C:\\Users\\ann\\AppData\\Local\\Vendor\\App\\output.log";
  void SetUp() override {
    WinMainTest::SetUp();
    configure({{CFG_OUTPUT_LOG, "%LOCALAPPDATA%\\Vendor\\App\\output.log"}, {CFG_KEEP_WAITING, "true"}});
    fake::setEnvVar("LOCALAPPDATA", "C:\\Users\\ann\\AppData\\Local");
  }
  // The child stays active for three polls, so the launcher sees it running before it ends, and a
  // window has time to be noticed.
  static void childWrites(const std::string& output, unsigned exitCode, bool window = false) {
    fake::ProcessScript script;
    script.output = output;
    script.exitCode = exitCode;
    script.showsWindow = window;
    script.activePolls = 3;
    fake::scriptProgram(kJavaw, script);
  }
};

TEST_F(OutputLogTest, AChildThatFailsBeforeItsWindowIsReportedWithTheEndOfItsOutput) {
  // Nine lines: the report shows the last eight.
  std::string output = "Picked up JAVA_TOOL_OPTIONS: -Dx=1\r\n";
  // Together with the line above this makes nine lines, one more than the report shows.
  for (int i = 1; i <= 8; ++i) output += "line " + std::to_string(i) + "\r\n";
  childWrites(output, 1);
  EXPECT_EQ(1, run("--qvn-debug"));
  // The file keeps all nine lines with their CR LF; the box shows the last eight with plain line
  // feeds and no final line end.
  EXPECT_EQ(output, fake::fileContent(kLog));  // the folders were made
  ASSERT_EQ(1u, childCalls().size());
  EXPECT_NE(nullptr, childCalls()[0].stdOutput);
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ(std::string("Start failed\n\nThe application ended with exit code 1 before it showed a window. The end of "
                        "its output, from ") +
                kLog + ":\n\nline 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8",
            fake::messageBoxes()[0].text);
  EXPECT_NE(std::string::npos, log().find(std::string("Output log:\t") + kLog + "\n"));
}

// A crash's status, as the user looks it up: unsigned, and in hexadecimal.
TEST_F(OutputLogTest, AStatusIsReportedUnsignedWithItsHexadecimalForm) {
  // 0xC0000409 is 3221226505 unsigned. The report adds the hexadecimal form here, while small
  // codes such as 1 and 3 are shown in decimal alone.
  childWrites("", 0xC0000409u);
  // The report shows the code unsigned, but WinMain returns an int, so the expected status is the
  // same bits cast to a signed number.
  EXPECT_EQ(static_cast<int>(0xC0000409u), run(""));
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ(std::string("Start failed\n\nThe application ended with exit code 3221226505 (0xC0000409) before it "
                        "showed a window. It wrote nothing to ") +
                kLog + ".",
            fake::messageBoxes()[0].text);
}

TEST_F(OutputLogTest, NoReportAfterAWindowOrForASuccessOrWithoutWaiting) {
  struct Case {
    const char* name;
    bool window;
    unsigned exitCode;
    bool waiting;
  } cases[] = {
      {"it showed a window", true, 1, true},
      {"it ended well", false, 0, true},
      {"the launcher does not wait", false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Takes back the waiting that this fixture's SetUp switches on.
    if (!c.waiting) configure({{CFG_KEEP_WAITING, "false"}});
    childWrites("some output\r\n", c.exitCode, c.window);
    // Without waiting the child's code is unknown to the launcher, so the status is 0 whatever the
    // child returned.
    EXPECT_EQ(c.waiting ? static_cast<int>(c.exitCode) : 0, run(""));
    EXPECT_TRUE(fake::messageBoxes().empty());
    // The output reaches the file in all three cases; only the report depends on window, exit code
    // and waiting.
    EXPECT_EQ("some output\r\n", fake::fileContent(kLog));
  }
}

TEST_F(OutputLogTest, ALogPastItsLimitBecomesTheOlderGeneration) {
  // 1048577 is one byte more than 1048576, or 1 MiB, so the log is just past its limit.
  const std::string old(1048577, 'o');
  fake::addFile(kLog, old);
  // An older generation already exists and must give way: one old file is kept, not a growing row
  // of them.
  fake::addFile("C:\\Users\\ann\\AppData\\Local\\Vendor\\App\\output.old.log", "older still");
  childWrites("new\r\n", 0);
  EXPECT_EQ(0, run(""));
  // The new start begins with an empty file, so only its own output stands in it.
  EXPECT_EQ("new\r\n", fake::fileContent(kLog));
  EXPECT_EQ(old, fake::fileContent("C:\\Users\\ann\\AppData\\Local\\Vendor\\App\\output.old.log"));
}

TEST_F(OutputLogTest, AnEmptyLogAndANameThatIsNoFullPath) {
  childWrites("", 3);
  EXPECT_EQ(3, run(""));
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ(std::string("Start failed\n\nThe application ended with exit code 3 before it showed a window. It wrote "
                        "nothing to ") +
                kLog + ".",
            fake::messageBoxes()[0].text);

  TearDown();
  SetUp();
  // Without the variable the name shrinks to \Vendor\App\output.log, which depends on the current
  // drive, so the launcher does not open it.
  fake::removeEnvVar("LOCALAPPDATA");
  childWrites("x", 3);
  EXPECT_EQ(3, run("--qvn-debug"));
  // With no log file the child gets no redirected output, but it is still started.
  EXPECT_EQ(nullptr, childCalls().at(0).stdOutput);
  // Unlike the first half of this test, the same early end with code 3 brings no box, because
  // there is no output log to report from.
  EXPECT_TRUE(fake::messageBoxes().empty());
  EXPECT_NE(std::string::npos,
            log().find("Warning:\tOutput log not opened, its name is no full path: \\Vendor\\App\\output.log\n"));
}

// This start only: the report leaves out what earlier runs wrote to the log.
TEST_F(OutputLogTest, TheReportShowsOnlyWhatThisStartWrote) {
  std::string earlier;
  // Ten earlier lines are more than the eight a report holds, so one that simply read the end of
  // the file would show them.
  for (int i = 1; i <= 10; ++i) earlier += "earlier run, line " + std::to_string(i) + "\r\n";
  const struct {
    const char* name;
    const char* output;
    const char* shown;
  } cases[] = {
      {"this start's lines", "Error: this start\r\n", ":\n\nError: this start"},
      {"nothing from this start", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    fake::addFile(kLog, earlier);
    childWrites(c.output, 1);
    EXPECT_EQ(1, run(""));
    // The new output is appended behind the old text; a start does not empty a log that is below
    // its limit.
    EXPECT_EQ(earlier + c.output, fake::fileContent(kLog));
    ASSERT_EQ(1u, fake::messageBoxes().size());
    const std::string text = fake::messageBoxes()[0].text;
    EXPECT_EQ(std::string::npos, text.find("earlier run")) << text;
    // An empty text selects the other wording: the file holds ten old lines, but this start added
    // none, so the report says that nothing was written.
    if (c.shown[0] != '\0') {
      EXPECT_NE(std::string::npos, text.find(c.shown)) << text;
    } else {
      EXPECT_NE(std::string::npos, text.find(std::string("It wrote nothing to ") + kLog + ".")) << text;
    }
  }
}

// The start watch: without waiting, the launcher stays until the child's
// first window or its end, and reports an end with an error before the
// window with the end of its standard error.
class StartWatchTest : public WinMainTest {
 protected:
  void SetUp() override {
    WinMainTest::SetUp();
    // Waiting stays unconfigured here; the watch alone keeps the launcher until the child shows a
    // window or ends.
    configure({{CFG_START_WATCH, "true"}});
  }
  // The window comes after two polls and the end after three, so a child with both is seen to show
  // its window first. With ends set to false it runs on until the test is over.
  static void childRuns(const std::string& errorOutput, unsigned exitCode, bool window, bool ends = true) {
    fake::ProcessScript script;
    script.errorOutput = errorOutput;
    script.exitCode = exitCode;
    script.showsWindow = window;
    script.windowAfterPolls = 2;
    script.activePolls = 3;
    script.neverEnds = !ends;
    fake::scriptProgram(kJavaw, script);
  }
  // Counts both ends, since a leak of either one would leave the pipe open.
  static int openPipeEnds() {
    return fake::openHandleCount(fake::kPipeReadEnd) + fake::openHandleCount(fake::kPipeWriteEnd);
  }
};

TEST_F(StartWatchTest, AnEndBeforeTheWindowIsReportedWithTheEndOfItsStandardError) {
  childRuns(
      "Error: Could not find or load main class com.example.Main\r\n"
      "Caused by: java.lang.ClassNotFoundException: com.example.Main\r\n",
      1, false);
  // The child's exit code is returned although waiting was not configured, because the watch saw
  // the end.
  EXPECT_EQ(1, run("--qvn-debug"));
  ASSERT_EQ(1u, childCalls().size());
  const fake::ProcessCall call = childCalls()[0];
  // Standard error only, through a pipe whose read end the child does not get.
  EXPECT_EQ(nullptr, call.stdOutput);
  ASSERT_NE(nullptr, call.stdError);
  // The list must name the write end alone. If the child also held the read end, the pipe would
  // still have a reader after the launcher closed its own, and the child's writes could block once
  // it was full.
  EXPECT_EQ(std::vector<plat::Handle>{call.stdError}, call.inheritedHandles);
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ(
      "Start failed\n\nThe application ended with exit code 1 before it showed a window. The end of its standard "
      "error:\n\nError: Could not find or load main class com.example.Main\n"
      "Caused by: java.lang.ClassNotFoundException: com.example.Main",
      fake::messageBoxes()[0].text);
  EXPECT_EQ(0, openPipeEnds());
  expectNoChildHandleOpen();
  EXPECT_NE(std::string::npos, log().find("Exit code:\t1\n"));
}

TEST_F(StartWatchTest, AWindowFirstEndsTheLauncherAsOneThatDoesNotWait) {
  childRuns("warming up\r\n", 0, true, false);
  EXPECT_EQ(0, run("--qvn-debug"));
  // The launcher has ended while its child goes on, which is the aim of a watch that is not a
  // wait.
  EXPECT_TRUE(fake::processRunning(childCalls().at(0).processId));
  EXPECT_TRUE(fake::messageBoxes().empty());
  EXPECT_EQ(0, fake::liveTimerCount());
  EXPECT_EQ(0, openPipeEnds());  // the child's later writes fail, as without a standard error
  expectNoChildHandleOpen();
  EXPECT_EQ(0, fake::openStreamCount());
  // The two lines must follow each other directly, and the 0 is the launcher's own status, as the
  // child has not ended.
  EXPECT_NE(std::string::npos, log().find("Start watch:\tthe application showed a window\nExit code:\t0\n"));
}

// The three ways to end the watch quietly: a good exit code, the watch's time running out with the
// child still active, and the switch that turns the watch off. In the last case the child ends
// with 1, but the launcher is gone by then and returns 0.
TEST_F(StartWatchTest, EndsWithoutAReport) {
  const struct {
    const char* name;
    const char* tail;
    bool ends;
    unsigned exitCode;
    int status;
    const char* logged;
  } cases[] = {
      {"the child ended well", "--qvn-debug", true, 0, 0, "Exit code:\t0\n"},
      {"no window within the watch's time", "--qvn-debug", false, 0, 0,
       "Start watch:\tno window within 60 s, the application runs on\nExit code:\t0\n"},
      {"--qvn-dont-wait: no watch", "--qvn-debug --qvn-dont-wait", true, 1, 0, "Exit code:\t0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The child writes to standard error in each case, so the missing box is due to how the start
    // ended and not to empty output.
    childRuns("some output\r\n", c.exitCode, false, c.ends);
    EXPECT_EQ(c.status, run(c.tail));
    EXPECT_TRUE(fake::messageBoxes().empty());
    EXPECT_NE(std::string::npos, log().find(c.logged)) << log();
    EXPECT_EQ(0, openPipeEnds());
  }
}

// The capture's pipe, closed before the report, leaves the system's reason.
TEST_F(StartWatchTest, AChildThatCannotStartIsReportedWithTheSystemText) {
  fake::ProcessScript script;
  script.startError = 193;
  fake::scriptProgram(kJavaw, script);
  EXPECT_EQ(1, run(""));
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ("Start failed\n\n%1 is not a valid Win32 application.\r\n", fake::messageBoxes()[0].text);
  EXPECT_EQ(0, openPipeEnds());
  // The failed start must also leave no timer running behind the message box.
  EXPECT_EQ(0, fake::liveTimerCount());
}

// The watch alone never keeps the application from starting.
TEST_F(StartWatchTest, WithoutItsWindowOrTimerTheWatchIsGivenUp) {
  // The same two failures are fatal when waiting is configured, as two later tests show. For a
  // mere watch the launcher logs a warning and lets the child run.
  for (bool noWindow : {true, false}) {
    SCOPED_TRACE(noWindow ? "no window" : "no timer");
    TearDown();
    SetUp();
    if (noWindow) {
      fake::failCreateSplashWindow(1407);
    } else {
      fake::failSetTimer(8);
    }
    childRuns("", 1, false);
    // The child ends with 1, but without a watch that goes unseen and the status stays 0.
    EXPECT_EQ(0, run("--qvn-debug"));
    EXPECT_EQ(1u, childCalls().size());
    // The child started before the window was made: it has the pipe, whose
    // read end is closed, so its writes fail as without a standard error.
    EXPECT_NE(nullptr, childCalls().at(0).stdError);
    EXPECT_TRUE(fake::messageBoxes().empty());
    EXPECT_EQ(0, openPipeEnds());
    EXPECT_NE(std::string::npos,
              log().find("Warning:\tNo start watch: the launcher's window or timer cannot be made.\n"));
    // The search starts two characters before the end to step over the final line break, so it
    // finds the break before the last line, and the text from there on is that line.
    EXPECT_EQ("Exit code:\t0\n", logTail().substr(logTail().rfind('\n', logTail().size() - 2) + 1));
  }
}

// The capture keeps the end of a long standard error; with an output log the
// log takes both streams and there is no pipe.
TEST_F(StartWatchTest, TheCaptureKeepsTheEndAndTheOutputLogTakesItsPlace) {
  std::string noise;
  while (noise.size() < 20000) noise += "noise, noise, noise\r\n";
  // The text that matters stands behind at least 20000 bytes of noise, so a capture that kept the
  // beginning would lose it.
  childRuns(noise + "Exception in thread \"main\" java.lang.Error: late\r\n\tat a.B.c(B.java:1)\r\n", 3, false);
  EXPECT_EQ(3, run(""));
  ASSERT_EQ(1u, fake::messageBoxes().size());
  const std::string text = fake::messageBoxes()[0].text;
  const std::string end =
      "noise, noise, noise\nException in thread \"main\" java.lang.Error: late\n\tat a.B.c(B.java:1)";
  // Guards the subtraction below: the sizes are unsigned, and a shorter text would wrap around to
  // a huge position.
  ASSERT_GT(text.size(), end.size());
  // Compares the end alone, so the test does not fix how much of the noise is kept.
  EXPECT_EQ(end, text.substr(text.size() - end.size()));

  TearDown();
  SetUp();
  configure({{CFG_OUTPUT_LOG, "C:\\Logs\\out.log"}});
  fake::ProcessScript script;
  script.output = "to the log\r\n";
  script.exitCode = 2;
  script.activePolls = 3;
  fake::scriptProgram(kJavaw, script);
  EXPECT_EQ(2, run(""));
  // Both streams share one handle, so what the child writes to either lands in the same file.
  EXPECT_EQ(childCalls().at(0).stdOutput, childCalls().at(0).stdError);
  EXPECT_EQ(0, openPipeEnds());
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_NE(std::string::npos, fake::messageBoxes()[0].text.find("from C:\\Logs\\out.log:\n\nto the log"));
}

TEST_F(WinMainTest, AChildEndingWithCode259IsNotTakenForRunning) {
  configure({{CFG_KEEP_WAITING, "true"}});
  // 259 is also what Windows reports as the exit code of a process that is still running, so the
  // launcher cannot judge by the code alone whether the child has ended.
  childEndsWith({259});
  EXPECT_EQ(259, run(""));
  // A launcher that took the code for "running" would wait on for ever, which the fake would
  // record as a hang.
  EXPECT_TRUE(fake::hangs().empty());
}

TEST_F(WinMainTest, AFailedStartOnARestartPassEndsTheLauncher) {
  configure({{CFG_RESTART_ON_FAILURE, "true"}});
  childEndsWith({3});
  // On one tick the hook ends the first child with 3, which calls for a restart, and replaces the
  // script so that the next start fails. The check for a running child keeps it from doing this
  // again.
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
  // The failed attempt counts as a call too: one good start and one that did not succeed.
  EXPECT_EQ(2u, childCalls().size());
  EXPECT_EQ(1u, fake::messageBoxes().size());
  // The monitor's timer is stopped before the box: no tick may run in its loop.
  EXPECT_EQ(0, fake::liveTimerCount());
  expectNoChildHandleOpen();
}

TEST_F(WinMainTest, NoSplashSwitchCountsAnywhereButNotAsTheTimeoutSwitch) {
  // The switch is found as a part of the text, so x--qvn-no-splashy counts. The timeout switch
  // begins with the same characters and must be told apart, but the two together still hide the
  // splash.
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
    configure({{CFG_SPLASH_ENABLED, "true"}, {CFG_KEEP_WAITING, "true"}});
    fake::setBitmap(1, 40, 30);
    childEndsWith({0});
    EXPECT_EQ(0, run(c.tail));
    ASSERT_EQ(1u, fake::splashWindows().size());
    // The window is created in every case, as waiting needs it; the switch decides whether it is
    // ever shown.
    EXPECT_EQ(c.shown, !fake::windowInfo(fake::splashWindows()[0]).showModes.empty());
  }
}

TEST_F(WinMainTest, TimerThatCannotBeSetIsReported) {
  configure({{CFG_KEEP_WAITING, "true"}});
  fake::failSetTimer(8);
  EXPECT_EQ(1, run(""));
  // With waiting configured the timer is set before the child is started, so a failure leaves no
  // child behind that nobody watches.
  EXPECT_TRUE(childCalls().empty());
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ("Start failed\n\nNot enough memory resources are available to process this command.\r\n",
            fake::messageBoxes()[0].text);
}

TEST_F(WinMainTest, AWindowThatCannotBeCreatedIsReportedAndNothingStarts) {
  configure({{CFG_KEEP_WAITING, "true"}});
  fake::failCreateSplashWindow(1407);
  EXPECT_EQ(1, run(""));
  EXPECT_TRUE(childCalls().empty());
  EXPECT_EQ(1u, fake::messageBoxes().size());
  // The window comes before the timer, so a failure there means that no timer was ever set.
  EXPECT_TRUE(fake::timers().empty());
}

TEST_F(WinMainTest, ASplashBitmapThatCannotBeLoadedIsReportedAndNothingStarts) {
  configure({{CFG_SPLASH_ENABLED, "true"}, {CFG_KEEP_WAITING, "true"}});  // no bitmap resource in the executable
  EXPECT_EQ(1, run("--qvn-debug"));
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ("Start failed\n\nThe specified resource type cannot be found in the image file.\r\n",
            fake::messageBoxes()[0].text);
  EXPECT_TRUE(childCalls().empty());
  // The window already exists when the bitmap fails to load, but it has not been shown, so no
  // empty splash appears.
  ASSERT_EQ(1u, fake::splashWindows().size());
  EXPECT_TRUE(fake::windowInfo(fake::splashWindows()[0]).showModes.empty());
  EXPECT_TRUE(fake::timers().empty());
  EXPECT_EQ(0, fake::loopRuns());
  EXPECT_EQ(0, fake::openStreamCount());
  EXPECT_EQ(std::string::npos, log().find("Exit code"));
}

// One second is ten ticks of 100 ms, and the splash is hidden on the eleventh. The launcher then
// returns the child's code at that moment: 259 while it still runs, or 4 if it ended just before
// that tick.
TEST_F(WinMainTest, SplashWithoutWaitingEndsTheLauncherOnceItIsHidden) {
  struct Case {
    const char* name;
    bool untilWindow;
    int windowAfterPolls;  // < 0: the child shows no window
    int endBeforeTick;     // > 0: the child ends just before this tick
    unsigned exitCode;
    int status;
    int ticks;
  } cases[] = {
      {"the time runs out", false, -1, 0, 0, 259, 11},
      {"the child shows its window", true, 3, 0, 0, 259, 4},
      {"the child has ended by then", false, -1, 11, 4, 4, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Waiting is configured but switched off on the command line.
    configure({{CFG_SPLASH_ENABLED, "true"},
               {CFG_SPLASH_SECONDS, "1"},
               {CFG_SPLASH_UNTIL_WINDOW, c.untilWindow ? "true" : "false"},
               {CFG_KEEP_WAITING, "true"}});
    fake::setBitmap(1, 40, 30);
    fake::ProcessScript script;
    script.neverEnds = true;
    script.showsWindow = c.windowAfterPolls >= 0;
    script.windowAfterPolls = c.windowAfterPolls;
    script.windowTitle = "App";
    fake::scriptProgram(kJavaw, script);
    fake::setTickHook([c](int tick) {
      // Ticks count from 1, so a value of 0 in the table matches none and leaves the child
      // running.
      if (tick == c.endBeforeTick) fake::endProcess(childCalls().back().processId, c.exitCode);
    });
    // The show mode 3 is passed in to see that it reaches the splash; the list of modes below
    // begins with it.
    EXPECT_EQ(c.status, run("--qvn-debug --qvn-dont-wait", 3));
    EXPECT_EQ(c.ticks, fake::ticks());
    ASSERT_EQ(1u, childCalls().size());
    EXPECT_EQ(c.endBeforeTick == 0, fake::processRunning(childCalls()[0].processId));
    ASSERT_EQ(1u, fake::splashWindows().size());
    const fake::WindowInfo splash = fake::windowInfo(fake::splashWindows()[0]);
    // Shown once with the caller's mode and hidden once, with nothing in between.
    EXPECT_EQ((std::vector<int>{3, plat::kShowHide}), splash.showModes);
    EXPECT_EQ(1, splash.updates);
    EXPECT_EQ(0, fake::liveTimerCount());
    EXPECT_TRUE(fake::events().empty());
    expectNoChildHandleOpen();
    EXPECT_EQ("Exit code:\t" + std::to_string(c.status) + "\n", logTail().substr(logTail().find('\n') + 1));
  }
}

// With the error active the launcher stops at the eleventh tick, whether it would wait or restart,
// and the child lives on. With the error switched off and waiting configured, it hides the splash,
// stays until the child ends on tick 30 and returns its 6.
TEST_F(WinMainTest, SplashTimeoutErrorLeavesTheChildRunningAndEndsWith259) {
  struct Case {
    const char* tail;
    bool wait;
    bool restart;
    bool error;
    int status;
    int ticks;
  } cases[] = {
      {"", false, false, true, 259, 11},
      {"", true, false, true, 259, 11},
      {"", false, true, true, 259, 11},  // no second child beside the running one
      {"--qvn-no-splash-err", false, false, false, 259, 11},
      {"--qvn-no-splash-err", true, false, false, 6, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tail) + (c.wait ? " waiting" : "") + (c.restart ? " restarting" : ""));
    TearDown();
    SetUp();
    configure({{CFG_SPLASH_ENABLED, "true"},
               {CFG_SPLASH_UNTIL_WINDOW, "true"},
               {CFG_SPLASH_TIMEOUT_FAILS, "true"},
               {CFG_SPLASH_SECONDS, "1"},
               {CFG_KEEP_WAITING, c.wait ? "true" : "false"},
               {CFG_RESTART_ON_FAILURE, c.restart ? "true" : "false"},
               {CFG_HELP_PAGE, "https://example.com/help"}});
    fake::setBitmap(1, 40, 30);
    fake::ProcessScript script;
    script.neverEnds = true;
    fake::scriptProgram(kJavaw, script);
    fake::setTickHook([](int tick) {
      // A second start fails, so that a wrong restart ends the run at once.
      fake::ProcessScript broken;
      broken.startError = 2;
      // The first child is already running by tick 1, so the new script touches only a later
      // start.
      if (tick == 1) fake::scriptProgram(kJavaw, broken);
      if (tick == 30) fake::endProcess(childCalls().back().processId, 6);
    });
    EXPECT_EQ(c.status, run((std::string("--qvn-debug ") + c.tail).c_str()));
    EXPECT_EQ(c.ticks, fake::ticks());
    ASSERT_EQ(1u, childCalls().size());
    // Status 259 stands for a child that is still running; the one other status comes from the
    // child that the hook ended.
    EXPECT_EQ(c.status == 259, fake::processRunning(childCalls()[0].processId));
    ASSERT_EQ(1u, fake::splashWindows().size());
    EXPECT_EQ((std::vector<int>{plat::kShowDefault, plat::kShowHide}),
              fake::windowInfo(fake::splashWindows()[0]).showModes);
    EXPECT_EQ(0, fake::liveTimerCount());
    EXPECT_EQ(0, fake::openStreamCount());
    expectNoChildHandleOpen();
    if (c.error) {
      ASSERT_EQ(2u, fake::events().size());
      EXPECT_EQ(fake::kMessageBox, fake::events()[0].kind);
      EXPECT_EQ(0u, fake::events()[0].text.find("Start failed"));
      EXPECT_EQ("Titel", fake::events()[0].title);
      EXPECT_EQ(fake::kOpenDocument, fake::events()[1].kind);
      EXPECT_EQ("https://example.com/help", fake::events()[1].text);
      // The report closed the log: the exit code is not written after it.
      std::string text = log();
      // The last error entry in the log is the report itself, found at the very start of the cut
      // text.
      EXPECT_EQ(0u, text.substr(text.rfind("Error msg:")).find("Error msg:\tStart failed"));
      EXPECT_EQ(std::string::npos, text.find("Exit code"));
    } else {
      EXPECT_TRUE(fake::events().empty());
      EXPECT_EQ("Exit code:\t" + std::to_string(c.status) + "\n", logTail().substr(logTail().find('\n') + 1));
    }
  }
}

// A child that ends before the splash is gone: the splash stays up across the
// restart and its count-down goes on; once hidden it is not shown again.
TEST_F(WinMainTest, SplashStaysUpAcrossARestartAndCountsOn) {
  configure({{CFG_SPLASH_ENABLED, "true"},
             {CFG_SPLASH_UNTIL_WINDOW, "true"},
             {CFG_SPLASH_SECONDS, "1"},
             {CFG_RESTART_ON_FAILURE, "true"}});
  fake::setBitmap(1, 40, 30);
  fake::ProcessScript script;
  script.neverEnds = true;
  fake::scriptProgram(kJavaw, script);
  // The first element only fills index 0, so that an index equals the tick's number.
  std::vector<bool> upBefore(1, false);  // splash visible before each tick
  std::vector<int> processHandles(1, 0);
  fake::setTickHook([&](int tick) {
    upBefore.push_back(fake::windowInfo(fake::splashWindows()[0]).visible);
    processHandles.push_back(fake::openHandleCount(fake::kProcessHandle));
    unsigned pid = childCalls().back().processId;
    // The child ends on ticks 4 and 15 with a code that restarts, and on tick 20 with 0, which
    // ends the launcher. That makes three starts.
    if (tick == 4 || tick == 15) fake::endProcess(pid, 3);
    if (tick == 20) fake::endProcess(pid, 0);
  });
  EXPECT_EQ(0, run("--qvn-debug"));
  EXPECT_EQ(3u, childCalls().size());
  EXPECT_EQ(3u, fake::timers().size());
  EXPECT_EQ(20, fake::ticks());
  EXPECT_TRUE(upBefore[5]);    // the first child ended on tick 4
  // The first pass used up four of the ten counted ticks and the second goes on from there. A
  // count that began anew at the restart would keep the splash up until tick 15.
  EXPECT_TRUE(upBefore[11]);   // the second pass counted on: up after tick 10
  EXPECT_FALSE(upBefore[12]);  // hidden on tick 11
  EXPECT_EQ((std::vector<int>{plat::kShowDefault, plat::kShowHide}),
            fake::windowInfo(fake::splashWindows()[0]).showModes);
  // The count-down ends at zero, which is why the third start does not show the splash again.
  EXPECT_EQ(0, gState.splashTimeoutMs);
  // One handle before each tick means that an ended child's handle is closed before its successor
  // is started.
  for (int tick = 1; tick <= 20; ++tick) EXPECT_EQ(1, processHandles[tick]) << "before tick " << tick;
  expectNoChildHandleOpen();
  EXPECT_TRUE(fake::events().empty());
  EXPECT_EQ(
      "Exit code:\t3, restarting the application!\n"
      "Exit code:\t3, restarting the application!\n"
      "Restart pause:\t1 s, after 2 quick ends in a row\n"
      "Exit code:\t0\n",
      logTail().substr(logTail().find('\n') + 1));
}

// The switch works inside a longer word, but its letters must match in case and stand together.
TEST_F(WinMainTest, DontWaitSwitchIsFoundAnywhereAndOnlyExactly) {
  struct Case {
    const char* tail;
    bool waits;
  } cases[] = {{"x--qvn-dont-waity", false}, {"--QVN-DONT-WAIT", true}, {"--qvn-dont-wai t", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    TearDown();
    SetUp();
    configure({{CFG_KEEP_WAITING, "true"}});
    childEndsWith({7});
    EXPECT_EQ(c.waits ? 7 : 0, run(c.tail));
    // The message loop runs once for a waiting launcher and not at all for one that ends directly.
    EXPECT_EQ(c.waits ? 1 : 0, fake::loopRuns());
  }
}

}  // namespace

// A folder installation's new version on trial: its first start is watched
// whatever the configuration says; a window keeps it, an end with an error
// before one, or a runtime that does not start, takes it back without a
// report, handing the tail on.
TEST_F(StartWatchTest, AVersionOnTrialIsKeptByItsWindowOrTakenBack) {
  const std::string updater = "\"C:\\Apps\\quorvane-update.exe\" ";
  const std::string exe = "\"C:\\Apps\\tool.exe\"";
  const struct {
    const char* name;
    bool trial;
    int script;  // 0: a window, 1: ends with 1 before one, 2: cannot start, 3: 1 with restarts
    // The status is the child's own code where one ran and ended. A runtime that cannot start
    // gives 0 and not the usual 1, as the updater takes over.
    int status;
    std::string started;  // "" for nothing
  } cases[] = {
      {"a window keeps it", true, 0, 0, updater + "accept " + exe},
      {"an error before the window takes it back", true, 1, 1, updater + "back 1000 " + exe + " -x"},
      {"a runtime that cannot start takes it back", true, 2, 0, updater + "back 1000 " + exe + " -x"},
      {"quick ends that stop the restarts take it back", true, 3, 1, updater + "back 1000 " + exe + " -x"},
      {"no trial: as before", false, 1, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The trial cases switch the watch off in the configuration, so the watching they show comes
    // from the trial alone. The last case needs it on to get the ordinary report.
    configure({{CFG_START_WATCH, c.trial ? "false" : "true"},
               {CFG_UPDATE_FEED, "https://example.com/feed.json"},
               {CFG_UPDATE_INSTALL, "folder"},
               {CFG_UPDATE_APPLICATION, "Demo"}});
    fake::addDirectory("C:\\Users\\u\\AppData\\Local");
    fake::setEnvVar("LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local");
    if (c.trial) {
      // This file in the application's update folder marks the version as on trial; without it the
      // last case behaves like a plain start.
      fake::addFile("C:\\Users\\u\\AppData\\Local\\Quorvane\\updates\\Demo\\trial.txt", "1.1.0\n");
    }
    if (c.script == 3) configure({{CFG_RESTART_ON_FAILURE, "true"}});
    if (c.script == 2) {
      fake::ProcessScript script;
      script.startError = 193;
      fake::scriptProgram(kJavaw, script);
    } else {
      // Script 0 shows a window and runs on; the others handled here end with 1 and no window.
      // With restarts configured, script 3 repeats that end until the limit on quick ends is
      // reached.
      childRuns("boom\r\n", c.script == 0 ? 0 : 1, c.script == 0, c.script != 0);
    }
    EXPECT_EQ(c.status, run("-x"));
    std::vector<std::string> updaterStarts;
    for (const std::string& started : fake::detachedStarts()) {
      // Starts of the updater with "check" are left out, because they are not part of the verdict
      // on the trial.
      if (started.find("quorvane-update.exe\" check") == std::string::npos) updaterStarts.push_back(started);
    }
    EXPECT_EQ(updaterStarts, c.started.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.started});
    EXPECT_EQ(fake::messageBoxes().size(), c.trial ? 0u : 1u);
  }
}
