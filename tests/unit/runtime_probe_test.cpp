// Checking a runtime home for its launcher and asking the runtime for its
// version through a pipe.
#include "runtime/runtime_probe.h"

#include <cstring>
#include <functional>
#include <string>

#include "launcher_test.h"
#include "platform/platform.h"
#include "report/debug_log.h"
#include "runtime/version_strings.h"

namespace {

// What real runtimes print for "-version".
const char kJava8_64[] =
    "java version \"1.8.0_281\"\n"
    "Java(TM) SE Runtime Environment (build 1.8.0_281-b09)\n"
    "Java HotSpot(TM) 64-Bit Server VM (build 25.281-b09, mixed mode)\n";
// Its third line has no "64-Bit" marker, which is all that tells a 32-bit runtime apart; the
// version line equals that of kJava8_64.
const char kJava8_32[] =
    "java version \"1.8.0_281\"\n"
    "Java(TM) SE Runtime Environment (build 1.8.0_281-b09)\n"
    "Java HotSpot(TM) Client VM (build 25.281-b09, mixed mode, sharing)\n";
// The word "Server" says nothing about bitness: without a "64-Bit" marker this counts as a 32-bit
// runtime.
const char kJava11_32[] =
    "openjdk version \"11.0.21\" 2023-10-17\n"
    "OpenJDK Runtime Environment Temurin-11.0.21+9 (build 11.0.21+9)\n"
    "OpenJDK Server VM Temurin-11.0.21+9 (build 11.0.21+9, mixed mode)\n";
// A feature release with three plain parts: 21.0.2 is logged as 1.021.000_002, in the same form
// that 1.8.0_281 takes as 1.008.000_281, so old and new numbering can be compared.
const char kJava21_64[] =
    "openjdk version \"21.0.2\" 2024-01-16\n"
    "OpenJDK Runtime Environment (build 21.0.2+13-58)\n"
    "OpenJDK 64-Bit Server VM (build 21.0.2+13-58, mixed mode, sharing)\n";
// The one marker here sits inside "amd64-64-Bit", so a search for the marker as a separate word
// would take this runtime for a 32-bit one.
const char kIbm8_64[] =
    "java version \"1.8.0_361\"\n"
    "Java(TM) SE Runtime Environment (build 8.0.8.0 - pwa6480sr8-20230315_01(SR8))\n"
    "IBM J9 VM (build 2.9, JRE 1.8.0 Windows 10 amd64-64-Bit Compressed References 20230309_51465 (JIT enabled, "
    "AOT enabled)\n"
    "OpenJ9   - 1b9f0c5\n"
    "OMR      - 84a4a8e\n"
    "IBM      - 9f2ac5e)\n"
    "JCL - 20230309_01 based on Oracle jdk8u361-b09\n";

// This machine's JDK 17 with JDK_JAVA_OPTIONS, JAVA_TOOL_OPTIONS and
// _JAVA_OPTIONS set to quoted values, as proxy, agent and accessibility
// tools set them: a line about each before the runtime's own lines.
const char kJava17PickedUp[] =
    "NOTE: Picked up JDK_JAVA_OPTIONS: -Dhttp.nonProxyHosts=\"localhost|*.corp\"\r\n"
    "Picked up JAVA_TOOL_OPTIONS: -Duser.name=\"1.8\"\r\n"
    "Picked up _JAVA_OPTIONS: -Dapp.title=\"Tool 64-bit edition\"\r\n"
    "openjdk version \"17.0.15\" 2025-04-15\r\n"
    "OpenJDK Runtime Environment (build 17.0.15+6-Debian-1deb12u1)\r\n"
    "OpenJDK 64-Bit Server VM (build 17.0.15+6-Debian-1deb12u1, mixed mode, sharing)\r\n";

// pipeHolding() scripts this program and then starts it by the same path, so the two spellings
// must stay equal.
const char kProgram[] = "C:\\Tools\\emit.exe";

// Fixture for the probe tests. startLog() and pipeHolding() prepare the two things
// parseVersionOutput() works on, a log and a filled pipe, and the handle check at the end covers
// every test that uses them.
class RuntimeProbe : public LauncherTest {
 protected:
  // The count is taken before the base class cleans up, so it shows what the test body itself left
  // behind.
  void TearDown() override {
    EXPECT_EQ(0, fake::openHandleCount()) << "a handle was left open";
    LauncherTest::TearDown();
  }
  // Opens the log and returns its present length. Tests compare log().substr(from), so that what
  // opening the log writes stays out of the expected text. Call it after any reset of the fakes
  // and of gState.
  static size_t startLog(const char* tail = "--qvn-debug") {
    // 7 is the index of the backslash before tool.exe in this path.
    EXPECT_EQ(1, openLogFor(tail, "C:\\Apps\\tool.exe", 7));
    return log().size();
  }
  // The read end of a pipe that a process which has already ended filled
  // with output, as the probe's pipe is after a quick runtime.
  static plat::Handle pipeHolding(const std::string& output) {
    // The script has to be registered before the process is started below, since it decides what
    // the process prints.
    fake::ProcessScript script;
    script.output = output;
    fake::scriptProgram(kProgram, script);
    plat::Handle readEnd = nullptr;
    plat::Handle writeEnd = nullptr;
    EXPECT_TRUE(plat::createPipe(&readEnd, &writeEnd, 0));
    // Keeps the read end out of the child, which needs the write end alone.
    EXPECT_TRUE(plat::makeNotInheritable(readEnd));
    char commandLine[] = "C:\\Tools\\emit.exe";
    plat::ProcessInfo info = {};
    EXPECT_TRUE(plat::createProcess(commandLine, 0, nullptr, writeEnd, writeEnd, &info));
    plat::closeHandle(info.process);
    plat::closeHandle(info.thread);
    // Without this the pipe would still have an open writer in this process, and a reader that had
    // emptied it would wait instead of seeing the end. The read end goes to the caller, who must
    // close it.
    plat::closeHandle(writeEnd);
    return readEnd;
  }
  // Stores the minimum in its comparable form, "11" as "1.011.000", straight into gState. It must
  // therefore run after a test has replaced gState.
  static void requireMinimum(const char* min) { formatJavaVersion(gState.minVersion, min); }
};

// The return value is 1 in every row; a failure shows as an empty version, an untouched bitness
// and one log line. Empty quotes differ: the version is empty too, but the bitness is set and
// nothing is logged. For the marker both "64-Bit" and "64-bit" count, while "64-BIT" does not.
TEST_F(RuntimeProbe, ParseVersionOutputTakesTheFirstQuotedTextAndTheBitness) {
  // Pads text up to or past the 1024 bytes that are examined. With 1010 bytes before it, the 13
  // characters of "java version " put the opening quote at offset 1023, the last one examined, so
  // the end quote is missed. In the exact fit, 13 + 1004 + 7 bytes make 1024 and the marker still
  // counts.
  const std::string filler(1024, 'x');
  // A named string, because the table keeps a pointer from c_str() that must stay valid through
  // the loops. 127 characters are accepted and 128 are refused as too large, even with a marker
  // behind them.
  const std::string quoted127(127, '7');
  const std::string quoted128(128, '8');
  // The picked-up lines do not use up the examined 1024 bytes: one of about 32000 bytes is skipped
  // and the version behind it is found. The skipping has a bound of its own, though, and at 140000
  // bytes the search ends without a quote.
  struct Case {
    const char* name;
    std::string output;
    const char* version;
    int is64Bit;       // -1: left untouched
    const char* line;  // the one line logged, "" for none
  } cases[] = {
      {"64-bit runtime", kJava8_64, "1.8.0_281", 1, ""},
      {"32-bit runtime", kJava8_32, "1.8.0_281", 0, ""},
      {"marker inside a word", kIbm8_64, "1.8.0_361", 1, ""},
      {"quote on a later line", std::string("Picked up _JAVA_OPTIONS: -Xmx512m\r\n") + kJava21_64, "21.0.2", 1, ""},
      // Lines about options picked up from the environment are not the
      // runtime's: their quotes and markers count for nothing, however long.
      {"quoted picked-up options", kJava17PickedUp, "17.0.15", 1, ""},
      {"picked-up 64-bit text, 32-bit runtime",
       std::string("Picked up _JAVA_OPTIONS: -Dapp.title=\"Tool 64-bit edition\"\n") + kJava11_32, "11.0.21", 0, ""},
      {"picked-up line longer than the buffer",
       "Picked up JAVA_TOOL_OPTIONS: -Dx=\"" + std::string(32000, 'q') + "\"\r\n" + kJava21_64, "21.0.2", 1, ""},
      {"picked-up lines beyond their bound",
       std::string("Picked up JAVA_TOOL_OPTIONS: ") + std::string(140000, 'q') + "\n" + kJava21_64, "", -1,
       "Cannot get version string: cannot find quote\n"},
      {"picked up inside a line", std::string("Warning: Picked up \"x\"\n") + kJava21_64, "x", 1, ""},
      {"picked-up line without a line end", "Picked up _JAVA_OPTIONS: \"17\" 64-bit", "", -1,
       "Cannot get version string: cannot find quote\n"},
      {"no quote", "Error: could not open `C:\\jre\\lib\\amd64\\jvm.cfg'\n", "", -1,
       "Cannot get version string: cannot find quote\n"},
      {"no output", "", "", -1, "Cannot get version string: cannot find quote\n"},
      {"missing end quote", "java version \"1.8.0_281\nJava HotSpot(TM) 64-Bit Server VM\n", "", -1,
       "Cannot get version string: missing end quote\n"},
      {"empty quotes", "java version \"\"\nOpenJDK 64-Bit Server VM\n", "", 1, ""},
      {"127 characters", "java version \"" + quoted127 + "\"\n", quoted127.c_str(), 0, ""},
      {"128 characters", "java version \"" + quoted128 + "\" 64-Bit\n", "", -1,
       "Cannot get version string: data too large\n"},
      {"upper-case marker", "openjdk version \"17\"\nOpenJDK 64-BIT Server VM\n", "17", 0, ""},
      {"lower-case marker on the first line", "openjdk version \"17\" 64-bit\n", "17", 1, ""},
      {"marker before the version", "64-Bit build\nversion \"17\"\n", "17", 1, ""},
      {"quote beyond 1024 bytes", filler + "java version \"17\"\n", "", -1,
       "Cannot get version string: cannot find quote\n"},
      {"end quote beyond 1024 bytes", filler.substr(0, 1010) + "java version \"17.0.1\"\n", "", -1,
       "Cannot get version string: missing end quote\n"},
      {"marker beyond 1024 bytes", "version \"17\"\n" + filler + " 64-Bit\n", "17", 0, ""},
      {"exactly 1024 bytes", "version \"17\" " + filler.substr(0, 1024 - 20) + " 64-bit", "17", 1, ""},
  };
  // With 4096 bytes at a time, short outputs arrive in one read; with 1, each quote, marker and
  // line end is split across reads. The results must not depend on it.
  for (unsigned chunk : {4096u, 1u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      // Every round starts from fresh fakes and a fresh state, so that a row cannot profit from
      // the process, pipe or log of the row before.
      fake::reset();
      gState = LauncherState();
      fake::setPipeChunkSize(chunk);
      size_t from = startLog();
      plat::Handle readEnd = pipeHolding(c.output);
      char version[kShortSize];
      // Filled with a visible character, so a version that is not written or not terminated fails
      // the comparison, even where the expected text is empty.
      std::memset(version, 'v', sizeof version);
      // A value that is neither 0 nor 1, so the rows can tell "32-bit" from "not set".
      int is64Bit = -1;
      EXPECT_EQ(1, parseVersionOutput(readEnd, version, sizeof version, &is64Bit));
      // Parsing leaves the read end open for its caller, so it is closed here before the handles
      // are counted.
      plat::closeHandle(readEnd);
      EXPECT_STREQ(c.version, version);
      EXPECT_EQ(c.is64Bit, is64Bit);
      // Compares everything logged since startLog(), so an extra line fails as well as a missing
      // one.
      EXPECT_EQ(c.line, log().substr(from));
      closeDebugLog();
      // A read on an empty pipe that still had a writer would count here; the parser must get to
      // the end without one.
      EXPECT_EQ(0, fake::blockedReads());
      EXPECT_EQ(0, fake::openHandleCount());
      // Reported inside the round, while the trace still names the row and the chunk size.
      for (const std::string& p : fake::problems()) ADD_FAILURE() << "platform misuse: " << p;
    }
  }
}

// The detailed level adds the raw output, which the plain level leaves out. The text already ends
// in a line end and the log adds another, hence the extra "\n" in the expected text.
TEST_F(RuntimeProbe, ParseVersionOutputLogsTheOutputAtTheDetailedLevel) {
  size_t from = startLog("--qvn-debug-all");
  plat::Handle readEnd = pipeHolding(kJava8_32);
  char version[kShortSize] = {};
  int is64Bit = -1;
  parseVersionOutput(readEnd, version, sizeof version, &is64Bit);
  plat::closeHandle(readEnd);
  EXPECT_EQ(std::string("Java version output: ") + kJava8_32 + "\n", log().substr(from));
}

// The 33 bytes are the whole line with its line end: 25 up to the option, 6 for "-Xss2m" and 2 for
// "\r\n". The output logged afterwards starts behind the skipped line.
TEST_F(RuntimeProbe, SkippedPickedUpLinesAreCountedAtTheDetailedLevel) {
  size_t from = startLog("--qvn-debug-all");
  plat::Handle readEnd = pipeHolding(std::string("Picked up _JAVA_OPTIONS: -Xss2m\r\n") + kJava8_32);
  char version[kShortSize] = {};
  int is64Bit = -1;
  parseVersionOutput(readEnd, version, sizeof version, &is64Bit);
  plat::closeHandle(readEnd);
  EXPECT_EQ(std::string("Skipped output:\t33 bytes of picked-up options\nJava version output: ") + kJava8_32 + "\n",
            log().substr(from));
}

// A backslash at the end of the home is reused and otherwise one is added, so the root "C:\" works
// too. Forward slashes inside the home are kept as they are.
TEST_F(RuntimeProbe, AppendRuntimeLauncherAddsOneSeparator) {
  struct Case {
    const char* home;
    const char* launcher;
  } cases[] = {
      {"C:\\jre", "C:\\jre\\bin\\javaw.exe"},
      {"C:\\jre\\", "C:\\jre\\bin\\javaw.exe"},
      {"C:\\", "C:\\bin\\javaw.exe"},
      {"C:/jre", "C:/jre\\bin\\javaw.exe"},
  };
  for (const Case& c : cases) {
    // The launcher is appended in place, so the buffer has the full path size and not just the
    // length of the home.
    char path[kPathSize] = {};
    std::strcpy(path, c.home);
    appendRuntimeLauncher(path);
    EXPECT_STREQ(c.launcher, path);
  }
}

// The launcher is checked first, and the compiler only when a JDK is required and the launcher
// exists. That is why "C:\none" logs one line although it requires a JDK.
TEST_F(RuntimeProbe, HasRuntimeLauncherChecksTheLauncherAndForAKitTheCompiler) {
  struct Case {
    const char* home;
    bool launcher;  // bin\javaw.exe exists under C:\jre
    bool compiler;  // bin\javac.exe exists under C:\jre
    int requiresJdk;
    int found;
    std::string lines;
    // A check that succeeds keeps the 5, a file that is not found leaves 0, and an empty home
    // returns before anything is touched.
    unsigned lastError;  // 5 was set before the call
  } cases[] = {
      {"C:\\jre", true, false, 0, 1, "Check launcher:\tC:\\jre\\bin\\javaw.exe (OK)\n", 5},
      {"C:\\jre\\", true, false, 0, 1, "Check launcher:\tC:\\jre\\bin\\javaw.exe (OK)\n", 5},
      {"c:/JRE", true, false, 0, 1, "Check launcher:\tc:/JRE\\bin\\javaw.exe (OK)\n", 5},
      {"C:\\jre", false, false, 0, 0, "Check launcher:\tC:\\jre\\bin\\javaw.exe (not found)\n", 0},
      {"C:\\none", true, true, 1, 0, "Check launcher:\tC:\\none\\bin\\javaw.exe (not found)\n", 0},
      {"C:\\jre", true, false, 1, 0,
       "Check launcher:\tC:\\jre\\bin\\javaw.exe (OK)\nCheck javac:\tC:\\jre\\bin\\javac.exe (not found)\n", 0},
      {"C:\\jre", true, true, 1, 1,
       "Check launcher:\tC:\\jre\\bin\\javaw.exe (OK)\nCheck javac:\tC:\\jre\\bin\\javac.exe (OK)\n", 5},
      {"C:\\jre", true, true, 0, 1, "Check launcher:\tC:\\jre\\bin\\javaw.exe (OK)\n", 5},
      {"", true, true, 0, 0, "", 5},  // an empty home: no line, last error untouched
      {"", true, true, 1, 0, "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("home=\"") + c.home + "\" launcher=" + std::to_string(c.launcher) +
                 " compiler=" + std::to_string(c.compiler) + " requiresJdk=" + std::to_string(c.requiresJdk));
    fake::reset();
    gState = LauncherState();
    // The folder exists in every row, so rows for C:\jre differ just by the files in it. The row
    // with "c:/JRE" relies on the path lookup ignoring case and the kind of slash.
    fake::addDirectory("C:\\jre\\bin");
    if (c.launcher) fake::addFile("C:\\jre\\bin\\javaw.exe");
    if (c.compiler) fake::addFile("C:\\jre\\bin\\javac.exe");
    gState.requiresJdk = c.requiresJdk;
    size_t from = startLog();
    // Set directly before the call, after the log is opened, so that no other step can change the
    // code in between.
    plat::setLastError(5);
    EXPECT_EQ(c.found, hasRuntimeLauncher(c.home));
    EXPECT_EQ(c.lines, log().substr(from));
    // Read before the log is closed, as closing it might change the code.
    EXPECT_EQ(c.lastError, plat::lastError());
    closeDebugLog();
  }
}

// Follows one accepted probe from start to end: the command line, the way the process is created,
// the handles it inherits and the order of the log lines.
TEST_F(RuntimeProbe, ProbeRunsTheLauncherHiddenAndJudgesItsVersion) {
  installRuntime("C:\\jdk17");
  requireMinimum("11");
  size_t from = startLog("--qvn-debug-all");
  int is64Bit = -1;
  ASSERT_EQ(1, probeRuntimeVersion("C:\\jdk17", &is64Bit));
  EXPECT_EQ(1, is64Bit);
  // Stops the test here if no process was started, since the next line takes the first call by
  // index.
  ASSERT_EQ(1u, fake::processCalls().size());
  const fake::ProcessCall& call = fake::processCalls()[0];
  // The path is quoted because a home may contain spaces, as those under "Program Files" do.
  EXPECT_EQ("\"C:\\jdk17\\bin\\javaw.exe\" -version", call.commandLine);
  EXPECT_EQ(plat::kCreateNoWindow, call.creationFlags);
  ASSERT_NE(nullptr, call.stdOutput);
  // The child inherits the write end alone, never the read end.
  ASSERT_EQ(1u, call.inheritedHandles.size());
  EXPECT_EQ(call.stdOutput, call.inheritedHandles[0]);
  // The minimum appears in its stored form and the missing maximum as empty text. The last line
  // holds the verdict after the version was compared with them.
  EXPECT_EQ(std::string("Check Java Version: C:\\jdk17 min=1.011.000 max=\n"
                        "Create process: \"C:\\jdk17\\bin\\javaw.exe\" -version\n"
                        "Java version output: ") +
                kJava17Output +
                "\n"
                "Version string: 1.017.000_009 / 64-Bit (OK)\n",
            log().substr(from));
  EXPECT_EQ(0u, fake::sleptMs());  // a runtime that ends at once is not waited for
}

// Each row makes the probe stop at a different step. Whatever was opened up to that step has to be
// closed again, so the handles are counted in every round and not just at the end of the test.
TEST_F(RuntimeProbe, ProbeResultForEachOutcomeClosesEveryHandle) {
  struct Case {
    const char* name;
    // A function, because its set-up has to run after the reset at the top of each round.
    std::function<void()> arrange;
    int result;
    int is64Bit;  // checked after a true result only
    std::string lines;
    // Counts attempts, so a launcher that is missing or refuses to start gives 1, while a failure
    // at the pipe gives 0 because the probe stops before that.
    size_t processCalls;
  } cases[] = {
      {"64-bit runtime accepted", [] { installRuntime("C:\\jre", kJava21_64); }, 1, 1,
       "Version string: 1.021.000_002 / 64-Bit (OK)\n", 1},
      {"32-bit runtime accepted", [] { installRuntime("C:\\jre", kJava11_32); }, 1, 0,
       "Version string: 1.011.000_021 / 32-Bit (OK)\n", 1},
      {"too old", [] { installRuntime("C:\\jre", kJava8_64); }, 0, 0,
       "Version string: 1.008.000_281 / 64-Bit (Ignore)\n", 1},
      {"no quoted version", [] { installRuntime("C:\\jre", "Error occurred during initialization of VM\n"); }, 0, 0,
       "Cannot get version string: cannot find quote\n", 1},
      {"empty quotes", [] { installRuntime("C:\\jre", "java version \"\" 64-Bit\n"); }, 0, 0, "", 1},
      {"pipe not created",
       [] {
         installRuntime("C:\\jre");
         // The runtime is installed all the same, so the pipe is the one thing that can make this
         // probe fail.
         fake::failCreatePipe();
       },
       0, 0, "Cannot create pipe\n", 0},
      {"read end stays inheritable",
       [] {
         installRuntime("C:\\jre");
         // The probe gives up before starting the child rather than let it inherit the read end.
         fake::failMakeNotInheritable();
       },
       0, 0, "Cannot set handle information\n", 0},
      {"launcher missing", [] { fake::addDirectory("C:\\jre"); }, 0, 0,
       "Cannot create process \"C:\\jre\\bin\\javaw.exe\" -version\nCannot run java(w) -version\n", 1},
      {"launcher refuses to start",
       [] {
         installRuntime("C:\\jre");
         fake::ProcessScript refuse;
         refuse.startError = 193;
         // Replaces the answer to "-version" after the install, so the file exists but cannot be
         // started. The log lines are the same as for a missing launcher.
         fake::scriptProgramWhen("C:\\jre\\bin\\javaw.exe", "-version", refuse);
       },
       0, 0, "Cannot create process \"C:\\jre\\bin\\javaw.exe\" -version\nCannot run java(w) -version\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    gState = LauncherState();
    requireMinimum("11");
    c.arrange();
    size_t from = startLog();
    int is64Bit = -1;
    EXPECT_EQ(c.result, probeRuntimeVersion("C:\\jre", &is64Bit));
    // The row for a runtime that is too old holds 0 although its output is 64-bit; the value has
    // no meaning after a refusal.
    if (c.result) {
      EXPECT_EQ(c.is64Bit, is64Bit);
    }
    EXPECT_EQ(c.lines, log().substr(from));
    EXPECT_EQ(c.processCalls, fake::processCalls().size());
    EXPECT_EQ(0, fake::openHandleCount()) << "a handle was left open";
    closeDebugLog();
    for (const std::string& p : fake::problems()) ADD_FAILURE() << "platform misuse: " << p;
    for (const std::string& h : fake::hangs()) ADD_FAILURE() << "would hang: " << h;
  }
}

// Uses the output whose marker comes late and inside a word, so it has to be joined from single
// bytes over many reads. No limits are set, so any readable version is accepted.
TEST_F(RuntimeProbe, OutputInOneByteChunksIsReadWhole) {
  installRuntime("C:\\jre", kIbm8_64);
  fake::setPipeChunkSize(1);
  int is64Bit = -1;
  EXPECT_EQ(1, probeRuntimeVersion("C:\\jre", &is64Bit));
  EXPECT_EQ(1, is64Bit);
}

// With both limits empty there is nothing to compare, yet a runtime that prints no version is
// still refused.
TEST_F(RuntimeProbe, NoMinimumOrMaximumStillNeedsAQuotedVersion) {
  installRuntime("C:\\jre", "Usage: javaw [options]\n");
  size_t from = startLog();
  int is64Bit = -1;
  EXPECT_EQ(0, probeRuntimeVersion("C:\\jre", &is64Bit));
  EXPECT_EQ("Cannot get version string: cannot find quote\n", log().substr(from));
}

// A runtime that keeps its output open without ending must not keep the
// launcher waiting: after the bound it is ended and counts as unusable.
TEST_F(RuntimeProbe, ProbeThatNeverEndsIsEndedAfterTheBound) {
  // In the second row a good version has arrived, but it is shorter than the buffer and the output
  // stays open, so the probe cannot know it is complete and refuses it too.
  struct Case {
    const char* name;
    std::string output;
  } cases[] = {
      {"silent", ""},
      {"answers but stays", kJava17Output},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    gState = LauncherState();
    requireMinimum("11");
    fake::addFile("C:\\jre\\bin\\javaw.exe");
    fake::ProcessScript hang;
    hang.output = c.output;
    hang.neverEnds = true;
    fake::scriptProgramWhen("C:\\jre\\bin\\javaw.exe", "-version", hang);
    size_t from = startLog();
    // The fake clock moves on when the probe sleeps, so the 15 seconds can be measured as a
    // difference.
    unsigned started = fake::clock();
    int is64Bit = -1;
    EXPECT_EQ(0, probeRuntimeVersion("C:\\jre", &is64Bit));
    unsigned waited = fake::clock() - started;
    EXPECT_GE(waited, kProbeTimeoutMs);
    // The wait may run past the bound by less than a second: from 15000 up to, but not including,
    // 16000 ms is accepted.
    EXPECT_LT(waited, kProbeTimeoutMs + 1000);
    // Ties the constant to the words "15 seconds" expected in the log line below; changing one
    // means changing the other.
    EXPECT_EQ(15000u, kProbeTimeoutMs);
    ASSERT_EQ(1u, fake::processCalls().size());
    EXPECT_FALSE(fake::processRunning(fake::processCalls()[0].processId));
    EXPECT_EQ("Cannot get version string: no answer within 15 seconds\n", log().substr(from));
    EXPECT_EQ(0, fake::openHandleCount());
    EXPECT_TRUE(fake::hangs().empty());
    // The probe must not start a read on the silent pipe, because such a read would wait beyond
    // any bound.
    EXPECT_EQ(0, fake::blockedReads());
    closeDebugLog();
  }
}

// A runtime that fills the whole buffer has said enough: the probe does not
// wait for it to end.
TEST_F(RuntimeProbe, ProbeThatFillsTheBufferIsNotWaitedFor) {
  fake::addFile("C:\\jre\\bin\\javaw.exe");
  fake::ProcessScript chatty;
  // The 2000 dots alone exceed the 1024 bytes examined, and the version and marker come before
  // them, so the answer is complete although the process goes on.
  chatty.output = std::string(kJava17Output) + std::string(2000, '.');
  chatty.neverEnds = true;
  fake::scriptProgramWhen("C:\\jre\\bin\\javaw.exe", "-version", chatty);
  int is64Bit = -1;
  EXPECT_EQ(1, probeRuntimeVersion("C:\\jre", &is64Bit));
  EXPECT_EQ(1, is64Bit);
  // The full bound must not have been used up; how long the probe slept below it is left open.
  EXPECT_LT(fake::sleptMs(), kProbeTimeoutMs);
  // The probe process itself is not tracked any further.
  EXPECT_EQ(0, fake::openHandleCount());
  // Since the probe left the process running, the test has to end it.
  fake::endProcess(fake::processCalls()[0].processId, 0);
}

}  // namespace
