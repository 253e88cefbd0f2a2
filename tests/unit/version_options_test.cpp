// VM options for the chosen runtime's version: ranges with open bounds, a
// maximum that holds its updates, the configured order, what is logged.
#include "runtime/version_options.h"

#include <string>

#include "launcher_test.h"
#include "platform/platform.h"
#include "report/debug_log.h"
#include "runtime/version_strings.h"
#include "shell/prepare_launch.h"

namespace {

// Sets a runtime version and a table of version ranges, runs selectOptionsForRuntime and compares
// the option text it writes. The ranges come from the configuration and the version from
// gState.foundVersion, so a test calls configure first and select afterwards. The last test goes
// through prepareLaunch to see where the chosen options stand in the whole argument text.
class VersionOptions : public LauncherTest {
 protected:
  std::string select(const char* javaVersion) {
    formatJavaVersion(gState.foundVersion, javaVersion);
    // The returned std::string is a copy, so a later call that refills this buffer leaves earlier
    // results alone.
    static char options[kVmOptionsLimit];
    selectOptionsForRuntime(options);
    return options;
  }
};

TEST_F(VersionOptions, RangesThatHoldTheRuntimeGiveTheirOptionsInOrder) {
  // A row is minimum, tab, maximum, tab, options; an empty bound is open. For 11.0.21 the second
  // and third rows apply, giving two option texts, each followed by one blank.
  const std::string ranges =
      "\t1.8\t-XX:+UseG1GC\n"                               // 8 and older
      "9\t\t--add-opens=java.base/java.lang=ALL-UNNAMED\n"  // 9 and newer
      "11\t18\t-XX:ArchiveClassesAtExit=app.jsa\n"          // 11 to 18 with their updates
      "19\t\t-XX:+AutoCreateSharedArchive -XX:SharedArchiveFile=app.jsa";
  struct Case {
    const char* version;
    const char* options;
  } cases[] = {
      {"1.8.0_392", "-XX:+UseG1GC "},
      {"1.8", "-XX:+UseG1GC "},
      {"9", "--add-opens=java.base/java.lang=ALL-UNNAMED "},
      {"11.0.21", "--add-opens=java.base/java.lang=ALL-UNNAMED -XX:ArchiveClassesAtExit=app.jsa "},
      {"18.0.2", "--add-opens=java.base/java.lang=ALL-UNNAMED -XX:ArchiveClassesAtExit=app.jsa "},
      {"19", "--add-opens=java.base/java.lang=ALL-UNNAMED -XX:+AutoCreateSharedArchive -XX:SharedArchiveFile=app.jsa "},
      {"21.0.2",
       "--add-opens=java.base/java.lang=ALL-UNNAMED -XX:+AutoCreateSharedArchive -XX:SharedArchiveFile=app.jsa "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    SetUp();
    configure({{CFG_VM_OPTIONS_BY_VERSION, ranges}});
    EXPECT_EQ(c.options, select(c.version));
  }
}

TEST_F(VersionOptions, EachRangeIsLoggedWithWhetherItApplied) {
  // The third row has no tabs, so it is no range; it costs a warning and the other rows still
  // hold.
  configure({{CFG_VM_OPTIONS_BY_VERSION, "\t1.8\t-Da\n9\t\t-Db\nno range here"}});
  gState.logFile = plat::openAppendStream(kLogPath);
  EXPECT_EQ("-Db ", select("17.0.9"));
  closeDebugLog();
  EXPECT_EQ(
      "Options when:\tany to 1.8, not this runtime: -Da\n"
      "Options when:\t9 to any, applied: -Db\n"
      "Warning:\tOptions by version without a range, left out: no range here\n",
      log());
}

TEST_F(VersionOptions, NothingWithoutRangesOrWithoutAKnownVersion) {
  EXPECT_EQ("", select("17"));
  configure({{CFG_VM_OPTIONS_BY_VERSION, "9\t\t-Db"}});
  // An empty text means that no version is known, and then even a range with an open end gives
  // nothing.
  gState.foundVersion[0] = '\0';
  static char options[kVmOptionsLimit];
  // Called directly, because select would fill foundVersion again.
  selectOptionsForRuntime(options);
  EXPECT_STREQ("", options);
}

// The runtime found on the path list is probed: its version chooses, and its
// options come after the configured ones and before the options file's.
TEST_F(VersionOptions, TheRuntimesOptionsComeBetweenTheConfiguredAndTheFiles) {
  configure({{MSG_STARTUP_FAILED, "Start failed"},
             {CFG_RUNTIME_PATHS, "C:\\jre"},
             {CFG_MAIN_CLASS, "M"},
             {CFG_VM_OPTIONS, "-Dconfigured"},
             {CFG_VM_OPTIONS_BY_VERSION, "9\t\t-Dnewer\n\t1.8\t-Dolder"}});
  installRuntime("C:\\jre");  // Java 17
  fake::addFile("C:\\Apps\\tool.qvn.ini", "-Dfile");
  ASSERT_EQ(kPrepareReady, prepareLaunch(""));
  EXPECT_STREQ("-Dconfigured -Dnewer -Dfile -classpath \"\" M", gState.launcherArgs);
}

}  // namespace
