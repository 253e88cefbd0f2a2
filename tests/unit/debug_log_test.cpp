// Opening the diagnostic log, its header, levels and line formats.
#include "report/debug_log.h"

#include <functional>
#include <string>

#include "launcher_test.h"
#include "platform/platform.h"

namespace {

// Checks how openDebugLog decides from the command-line tail and an environment variable whether
// to open quorvane.log beside the executable and at which level, and how logLine and logDetail
// then write to it. The open stream and the detailed flag are kept in gState, so they last until
// closeDebugLog or a fresh state. openDebugLog returns 0 when a log was asked for and could not be
// opened; a start without a log counts as success.
const char kExe[] = "C:\\Apps\\tool.exe";
const int kExeDir = 7;

class DebugLog : public LauncherTest {};

TEST_F(DebugLog, SwitchesAndVariableChooseTheLevel) {
  struct Case {
    const char* tail;
    const char* variable;  // null: not set
    bool open;
    int detailed;
  } cases[] = {
      {"", nullptr, false, 0},
      {"--qvn-debug", nullptr, true, 0},
      {"--qvn-debug-all", nullptr, true, 1},
      {"report.txt x--qvn-debugy", nullptr, true, 0},  // anywhere, also inside a word
      {"--QVN-DEBUG", nullptr, false, 0},
      {"", "debug", true, 0},
      {"", "debug-all", true, 1},
      {"", "please debug now", true, 0},
      {"", "DEBUG", false, 0},
      {"", "", false, 0},
      {"--qvn-debug", "debug-all", true, 1},
      {"--qvn-debug-all", "debug", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("tail=\"") + c.tail + "\" variable=" + (c.variable ? c.variable : "(unset)"));
    fake::reset();
    gState = LauncherState();
    if (c.variable != nullptr) fake::setEnvVar("Quorvane", c.variable);
    openLogFor(c.tail, kExe, kExeDir);
    EXPECT_EQ(c.open, logIsOpen());
    EXPECT_EQ(c.open, fake::fileExists(kLogPath));
    EXPECT_EQ(c.detailed, gState.debugAll);
    closeDebugLog();
  }
}

TEST_F(DebugLog, HeaderStartsEachBlockAndStartsAppend) {
  fake::addFile(kLogPath, "earlier start\n");
  ASSERT_EQ(1, openLogFor("--qvn-debug a b", kExe, kExeDir));
  closeDebugLog();
  ASSERT_EQ(1, openLogFor("--qvn-debug", kExe, kExeDir));
  closeDebugLog();
  EXPECT_EQ(
      "earlier start\n"
      "\n\nVersion:\t3.50\nCmdLine:\tC:\\Apps\\tool.exe --qvn-debug a b\n"
      "\n\nVersion:\t3.50\nCmdLine:\tC:\\Apps\\tool.exe --qvn-debug\n",
      log());
}

TEST_F(DebugLog, ExecutableInADriveRootLogsThere) {
  fake::setExecutablePath("C:\\tool.exe");
  ASSERT_EQ(1, openLogFor("--qvn-debug", "C:\\tool.exe", 2));
  closeDebugLog();
  EXPECT_TRUE(fake::fileExists("C:\\quorvane.log"));
}

// A folder the user cannot write (a per-machine install) sends the log to the
// user's local application data, and its header says so; with no place at
// all the start goes on without a log.
TEST_F(DebugLog, ALogTheExecutablesFolderCannotTakeGoesToLocalAppData) {
  const std::string kLocal = "C:\\Users\\ann\\AppData\\Local";
  const std::string kMoved = kLocal + "\\Quorvane\\tool\\quorvane.log";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* logPath;  // null: no log
  } cases[] = {
      {"moved", [&] { fake::addDirectory(kLocal); }, kMoved.c_str()},
      {"moved into folders already there", [&] { fake::addDirectory(kLocal + "\\Quorvane\\tool"); }, kMoved.c_str()},
      {"no local application data", [] { fake::removeEnvVar("LOCALAPPDATA"); }, nullptr},
      {"a relative one", [] { fake::setEnvVar("LOCALAPPDATA", "AppData\\Local"); }, nullptr},
      {"local application data not writable either",
       [&] {
         fake::addDirectory(kLocal);
         fake::makeUnwritable(kLocal);
       },
       nullptr},
      {"a file where the folder would be", [&] { fake::addFile(kLocal + "\\Quorvane"); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::setEnvVar("LOCALAPPDATA", kLocal);
    fake::makeUnwritable("C:\\Apps");
    c.arrange();
    EXPECT_EQ(c.logPath != nullptr ? 1 : 0, openLogFor("--qvn-debug", kExe, kExeDir));
    EXPECT_EQ(0u, plat::lastError());  // no stale "Access is denied." for a later report
    closeDebugLog();
    EXPECT_FALSE(fake::fileExists("C:\\Apps\\quorvane.log"));
    if (c.logPath == nullptr) {
      EXPECT_FALSE(fake::fileExists(kMoved));
      continue;
    }
    EXPECT_EQ(std::string("\n\nVersion:\t3.50\nCmdLine:\tC:\\Apps\\tool.exe --qvn-debug\n") + "Log file:\t" +
                  c.logPath + " (the executable's folder cannot be written)\n",
              fake::fileContent(c.logPath));
  }
  // Not asked for: nothing is opened or made anywhere.
  SetUp();
  fake::setEnvVar("LOCALAPPDATA", kLocal);
  fake::addDirectory(kLocal);
  fake::makeUnwritable("C:\\Apps");
  EXPECT_EQ(0, openLogFor("", kExe, kExeDir));
  EXPECT_FALSE(fake::directoryExists(kLocal + "\\Quorvane"));
}

TEST_F(DebugLog, ADirectoryTooLongForTheLogPathSendsTheLogElsewhere) {
  // 246 characters of directory leave room for "\quorvane.log"; 247 do not.
  std::string fits = "C:\\" + std::string(243, 'd');
  std::string tooLong = fits + "e";
  fake::addDirectory(fits);
  fake::addDirectory(tooLong);
  fake::addDirectory("C:\\Local");
  fake::setEnvVar("LOCALAPPDATA", "C:\\Local");
  std::string exe = fits + "\\t.exe";
  EXPECT_EQ(1, openLogFor("--qvn-debug", exe.c_str(), static_cast<int>(fits.size())));
  closeDebugLog();
  EXPECT_TRUE(fake::fileExists(fits + "\\quorvane.log"));
  exe = tooLong + "\\t.exe";
  EXPECT_EQ(1, openLogFor("--qvn-debug", exe.c_str(), static_cast<int>(tooLong.size())));
  closeDebugLog();
  EXPECT_TRUE(fake::fileExists("C:\\Local\\Quorvane\\t\\quorvane.log"));
}

TEST_F(DebugLog, AVariableValueTooLongForItsBufferDoesNotAskForTheLog) {
  fake::setEnvVar("Quorvane", "debug" + std::string(32762, 'x'));  // 32767 characters
  EXPECT_EQ(0, openLogFor("", kExe, kExeDir));
  EXPECT_FALSE(logIsOpen());
}

TEST_F(DebugLog, LinesAreFormattedWholeAtTheirLevel) {
  ASSERT_EQ(1, openLogFor("--qvn-debug", kExe, kExeDir));
  std::string longValue(40000, 'v');
  logLine("Args length:\t%d/32768 chars\n", -17);
  logLine("Heap %s:\t%d%%\n", "-Xmx", 50);
  logDetail("jreSearch()\n");  // normal level: skipped
  logLine("Launcher args:\t%s\n", longValue.c_str());
  closeDebugLog();
  logLine("after close\n");
  std::string text = log();
  std::string body = text.substr(text.find("Args length"));
  EXPECT_EQ("Args length:\t-17/32768 chars\nHeap -Xmx:\t50%\nLauncher args:\t" + longValue + "\n", body);
}

TEST_F(DebugLog, DetailedLevelInterleavesBothKinds) {
  ASSERT_EQ(1, openLogFor("--qvn-debug-all", kExe, kExeDir));
  logDetail("jreSearch()\n");
  logLine("Requires JDK:\t%s\n", "No");
  closeDebugLog();
  EXPECT_NE(std::string::npos, log().find("jreSearch()\nRequires JDK:\tNo\n"));
}

TEST_F(DebugLog, ClosingTwiceClosesOnce) {
  ASSERT_EQ(1, openLogFor("--qvn-debug", kExe, kExeDir));
  closeDebugLog();
  closeDebugLog();
  EXPECT_EQ(1, fake::streamsOpened());
  EXPECT_EQ(1, fake::streamsClosed());
  EXPECT_EQ(0, fake::openStreamCount());
}

}  // namespace
