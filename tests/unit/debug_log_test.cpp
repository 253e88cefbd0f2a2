// Opening the diagnostic log, its header, levels and line formats.
#include "report/debug_log.h"

#include "launcher_test.h"
#include "platform/platform.h"

namespace {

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
    EXPECT_EQ(1, openLogFor(c.tail, kExe, kExeDir));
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

TEST_F(DebugLog, ALogThatCannotBeOpenedFailsWithTheSystemsCode) {
  fake::makeUnwritable("C:\\Apps");
  EXPECT_EQ(0, openLogFor("--qvn-debug", kExe, kExeDir));
  EXPECT_FALSE(logIsOpen());
  EXPECT_EQ(5u, plat::lastError());
  // Not asked for: nothing is opened, so nothing can fail.
  EXPECT_EQ(1, openLogFor("", kExe, kExeDir));
}

TEST_F(DebugLog, ADirectoryTooLongForTheLogPathFailsTheStart) {
  // 246 characters of directory leave room for "\quorvane.log"; 247 do not.
  std::string fits = "C:\\" + std::string(243, 'd');
  std::string tooLong = fits + "e";
  fake::addDirectory(fits);
  fake::addDirectory(tooLong);
  std::string exe = fits + "\\t.exe";
  EXPECT_EQ(1, openLogFor("--qvn-debug", exe.c_str(), static_cast<int>(fits.size())));
  closeDebugLog();
  EXPECT_TRUE(fake::fileExists(fits + "\\quorvane.log"));
  exe = tooLong + "\\t.exe";
  EXPECT_EQ(0, openLogFor("--qvn-debug", exe.c_str(), static_cast<int>(tooLong.size())));
  EXPECT_EQ(206u, plat::lastError());
  EXPECT_FALSE(logIsOpen());
}

TEST_F(DebugLog, AVariableValueTooLongForItsBufferDoesNotAskForTheLog) {
  fake::setEnvVar("Quorvane", "debug" + std::string(32762, 'x'));  // 32767 characters
  EXPECT_EQ(1, openLogFor("", kExe, kExeDir));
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
