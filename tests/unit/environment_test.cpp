// The working directory and the environment that the child inherits: the
// start directory, the runtime's bin directory on Path, configured variables.
#include "config/environment.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/config_table.h"
#include "launcher_test.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"

namespace {

const char kExePath[] = "C:\\Apps\\tool.exe";
// "C:\Apps" has 7 characters; the count stops before the backslash, so kExePath[7] is the
// separator. A change to kExePath needs a matching length here.
const int kExeDirLength = 7;
// A null pointer, so that a row can tell "not configured" from an empty string. It is compared by
// address and must not be turned into a std::string.
const char* const kUnset = nullptr;

// The tests share the global gState, the simulated environment and the log that log() returns. The
// table tests therefore begin each row with closeDebugLog() and SetUp(): expectations such as a
// current directory of C:\Work, or a log with this row's lines alone, hold only from a fresh
// start.
class Environment : public LoggedLauncherTest {
 protected:
  // The log without the substitution's own lines.
  static std::string logWithoutSubstitutions() {
    std::istringstream in(log());
    std::string kept;
    // rfind with position 0 can match only at the start of a line, so "Substitute:" inside a value
    // is kept. getline removes the line end and the loop puts it back; an empty log gives an empty
    // string.
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Substitute:", 0) != 0) kept += line + "\n";
    return kept;
  }
};

// The configured text is joined to the executable's directory with a backslash and logged
// unresolved, while the directory reached is resolved: ".." logs C:\Apps\.. and ends in C:\. With
// nothing configured there is no log line and no change, but the old directory is still recorded.
TEST_F(Environment, TheStartDirectoryIsTakenRelativeToTheExecutable) {
  struct Case {
    const char* name;
    const char* startDir;  // kUnset: not configured
    const char* current;   // the current directory afterwards
    const char* log;
  } cases[] = {
      {"none configured", kUnset, "C:\\Work", ""},
      {"a dot: the executable's directory", ".", "C:\\Apps", "Working dir:\tC:\\Apps\\.\n"},
      {"two dots: its parent", "..", "C:\\", "Working dir:\tC:\\Apps\\..\n"},
      {"a subdirectory", "data", "C:\\Apps\\data", "Working dir:\tC:\\Apps\\data\n"},
      // Still appended: the joined path names nothing, so nothing changes,
      // and the log says that the start goes on where it is.
      {"an absolute path", "C:\\Apps", "C:\\Work",
       "Working dir:\tC:\\Apps\\C:\\Apps (cannot be entered; the application starts in the current directory)\n"},
      {"a missing directory", "missing", "C:\\Work",
       "Working dir:\tC:\\Apps\\missing (cannot be entered; the application starts in the current directory)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeDebugLog();
    SetUp();
    fake::addDirectory("C:\\Apps\\data");
    if (c.startDir != kUnset) configure({{CFG_START_DIR, c.startDir}});
    enterStartDir(kExePath, kExeDirLength);
    EXPECT_STREQ("C:\\Work", gState.oldWorkingDir);
    EXPECT_EQ(c.current, fake::currentDirectory());
    EXPECT_EQ(c.log, log());
  }
}

// 259 characters and the terminating zero make 260, the most that is recorded. From 260 characters
// on, the record is empty, not a cut path.
TEST_F(Environment, TheOldWorkingDirectoryMustFitItsBuffer) {
  struct Case {
    size_t length;
    bool recorded;
  } cases[] = {{259, true}, {260, false}, {400, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    closeDebugLog();
    SetUp();
    std::string dir = "C:\\" + std::string(c.length - 3, 'w');
    fake::addDirectory(dir);
    fake::setCurrentDirectory(dir);
    // The old content shows that a directory too long to record clears the buffer instead of
    // leaving an earlier value behind.
    text::copy(gState.oldWorkingDir, "stale");
    configure({{CFG_START_DIR, "."}});
    enterStartDir(kExePath, kExeDirLength);
    EXPECT_EQ(c.recorded ? dir : "", gState.oldWorkingDir);
    EXPECT_EQ("C:\\Apps", fake::currentDirectory());  // the start directory is entered all the same
  }
}

// The limit is on the joined path: the 8 characters of "C:\Apps\" and 251 configured ones make
// 259, which is entered; 252 make 260, which is not, although that directory exists.
TEST_F(Environment, AStartDirectoryPathBeyondThePathLimitIsNotEntered) {
  struct Case {
    size_t configuredLength;  // the joined path is 8 characters longer
    bool entered;
  } cases[] = {{251, true}, {252, false}, {259, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configuredLength);
    closeDebugLog();
    SetUp();
    std::string configured(c.configuredLength, 'd');
    std::string full = "C:\\Apps\\" + configured;
    // The directory the cut path would name exists too: it must not be entered.
    fake::addDirectory(full);
    fake::addDirectory("C:\\Apps\\" + std::string(251, 'd'));
    configure({{CFG_START_DIR, configured}});
    enterStartDir(kExePath, kExeDirLength);
    EXPECT_EQ(c.entered ? full : "C:\\Work", fake::currentDirectory());
    std::string text = log();
    ASSERT_EQ(0u, text.rfind("Working dir:\t", 0)) << text;
    // The prefix is logged either way. "not entered" tells this case from a missing directory,
    // whose line says "cannot be entered" and does not match.
    EXPECT_EQ(!c.entered, text.find("not entered") != std::string::npos) << text;
  }
}

// The limit counts the separator: 32755 + 1 + 10 = 32766 characters are set, while a Path of 32756
// would give 32767 and is left as it was. The home has its own limit: 255 characters and "\bin"
// make 259 and pass, 256 make 260 and fail. The old value is neither tidied nor searched, so a
// doubled ";" or a repeated directory stays.
TEST_F(Environment, TheRuntimeBinDirectoryIsAppendedToPath) {
  const std::string bin = "C:\\jre\\bin";  // 10 characters
  struct Case {
    const char* name;
    std::string path;  // "" with pathSet false: not set
    bool pathSet;
    std::string home;
    bool failSet;
    int result;
    std::string newPath;  // the value afterwards
  } cases[] = {
      {"Path not set", "", false, "C:\\jre", false, 1, ";" + bin},
      {"Path set", "C:\\Windows", true, "C:\\jre", false, 1, "C:\\Windows;" + bin},
      {"Path empty", "", true, "C:\\jre", false, 1, ";" + bin},
      {"Path ending in ';'", "C:\\Windows;", true, "C:\\jre", false, 1, "C:\\Windows;;" + bin},
      {"no duplicate test", bin, true, "C:\\jre", false, 1, bin + ";" + bin},
      {"home with a trailing backslash", "C:\\Windows", true, "C:\\jre\\", false, 1, "C:\\Windows;C:\\jre\\\\bin"},
      {"new value of exactly 32766 characters", std::string(32755, 'p'), true, "C:\\jre", false, 1,
       std::string(32755, 'p') + ";" + bin},
      {"one character too many", std::string(32756, 'p'), true, "C:\\jre", false, 0, std::string(32756, 'p')},
      {"Path longer than its buffer", std::string(40000, 'p'), true, "C:\\jre", false, 0, std::string(40000, 'p')},
      {"Path cannot be set", "C:\\Windows", true, "C:\\jre", true, 0, "C:\\Windows"},
      {"home of 255 characters", "C:\\Windows", true, "C:\\" + std::string(252, 'h'), false, 1,
       "C:\\Windows;C:\\" + std::string(252, 'h') + "\\bin"},
      {"home too long for \\bin", "C:\\Windows", true, "C:\\" + std::string(253, 'h'), false, 0, "C:\\Windows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeDebugLog();
    SetUp();
    if (c.pathSet) fake::setEnvVar("Path", c.path);
    if (c.failSet) fake::failSetEnv("Path");
    text::copy(gState.launcherPath, c.home.c_str());
    // A nonzero code left from before, so that the 0 expected after a limit proves that the code
    // was cleared.
    plat::setLastError(109);
    EXPECT_EQ(c.result, appendRuntimeBinToPath());
    // A limit of ours clears the code; a failed set leaves the system's.
    if (c.result == 0) {
      EXPECT_EQ(c.failSet ? 8u : 0u, plat::lastError());
    }
    EXPECT_EQ(c.newPath, fake::envVar("Path"));
    EXPECT_EQ(c.result != 0 || c.pathSet, fake::hasEnvVar("Path"));
    // A limit and a failed set log the same line; only the error code tells them apart.
    EXPECT_EQ(c.result != 0 ? "" : "Error:\t\tappendToPathVar failed.\n", log());
  }
}

TEST_F(Environment, AppendToPathVarTakesAnyDirectory) {
  // Set as "PATH" and read as "Path": the names of variables are matched without regard to case,
  // as on Windows.
  fake::setEnvVar("PATH", "C:\\Windows");
  EXPECT_EQ(1, appendToPathVar("D:\\tools"));
  EXPECT_EQ("C:\\Windows;D:\\tools", fake::envVar("Path"));
  // The new value may hold 32766 characters: ";" and 8 more fit after 32757.
  fake::setEnvVar("Path", std::string(32758, 'p'));
  plat::setLastError(109);  // left by an earlier call: no reason to report
  EXPECT_EQ(0, appendToPathVar("D:\\tools"));
  EXPECT_EQ(0u, plat::lastError());
  EXPECT_EQ(std::string(32758, 'p'), fake::envVar("Path"));
  fake::setEnvVar("Path", std::string(32757, 'p'));
  EXPECT_EQ(1, appendToPathVar("D:\\tools"));
  EXPECT_EQ(32766u, fake::envVar("Path").size());
  EXPECT_EQ("", log());  // only appendRuntimeBinToPath reports
}

// Entries are separated by tabs and handled one at a time, so a value is expanded only after the
// entries before it are set. For "A=1\tB=%A%2", A becomes 1, then %A% gives 1 and the 2 follows,
// so B is 12. Expanding the whole list first would lose this. The first '=' ends the name: "X=a=b"
// sets X to a=b.
TEST_F(Environment, ConfiguredVariablesAreSetInOrder) {
  typedef std::vector<std::pair<std::string, const char*>> Vars;  // kUnset: must not be set
  struct Case {
    const char* name;
    const char* list;  // kUnset: CFG_ENVIRONMENT absent
    Vars before;
    Vars after;
    const char* log;  // without the substitution's lines
  } cases[] = {
      {"a later entry sees an earlier one",
       "A=1\tB=%A%2",
       {},
       {{"A", "1"}, {"B", "12"}},
       "Set var:\tA = 1\nSet var:\tB = 12\n"},
      {"the value runs to the end of the entry", "X=a=b", {}, {{"X", "a=b"}}, "Set var:\tX = a=b\n"},
      {"an empty value is set as empty", "NAME=", {{"NAME", "old"}}, {{"NAME", ""}}, "Set var:\tNAME = \n"},
      {"empty entries are skipped",
       "\tA=1\t\tB=2\t",
       {},
       {{"A", "1"}, {"B", "2"}},
       "Set var:\tA = 1\nSet var:\tB = 2\n"},
      {"absent", kUnset, {{"A", "x"}}, {{"A", "x"}}, ""},
      {"empty", "", {{"A", "x"}}, {{"A", "x"}}, ""},
      // Entries that name no variable are skipped with a warning.
      {"an entry without '='",
       "NOEQUALS\tC=3",
       {},
       {{"NOEQUALS", kUnset}, {"C", "3"}},
       "Warning:\tEnvironment entry skipped: NOEQUALS\nSet var:\tC = 3\n"},
      {"an entry without a name",
       "=x\tD=4",
       {},
       {{"D", "4"}},
       "Warning:\tEnvironment entry skipped: =x\nSet var:\tD = 4\n"},
      {"blanks are part of name and value", " A = 1 ", {}, {{" A ", " 1 "}}, "Set var:\t A  =  1 \n"},
      {"references to launcher places",
       "HOME=%EXEDIR%\tOLD=%OLDPWD%\tJ=%JREHOMEDIR%",
       {},
       {{"HOME", "C:\\Apps"}, {"OLD", "C:\\Work"}, {"J", "C:\\jre"}},
       "Set var:\tHOME = C:\\Apps\nSet var:\tOLD = C:\\Work\nSet var:\tJ = C:\\jre\n"},
      {"an undefined reference", "U=<%NOPE%>", {}, {{"U", "<>"}}, "Set var:\tU = <>\n"},
      // UTF-8: bytes such as 0x89 (in U+03C9, CF 89) are never the tab 0x09.
      {"UTF-8 names and values",
       "\xCE\xB4=\xCF\x89\t\xCE\xA9=%\xCE\xB4%\xE2\x80\x89",
       {},
       {{"\xCE\xB4", "\xCF\x89"}, {"\xCE\xA9", "\xCF\x89\xE2\x80\x89"}},
       "Set var:\t\xCE\xB4 = \xCF\x89\nSet var:\t\xCE\xA9 = \xCF\x89\xE2\x80\x89\n"},
      {"an unpaired '%' drops the rest",
       "P=50%\tQ=1",
       {},
       {{"P", ""}, {"Q", "1"}},
       "Set var:\tP = \nSet var:\tQ = 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeDebugLog();
    SetUp();
    // enterStartDir() does not run here, so the places behind %OLDPWD% and %JREHOMEDIR% are filled
    // by hand.
    text::copy(gState.oldWorkingDir, "C:\\Work");
    text::copy(gState.runtimeHome, "C:\\jre");
    for (const auto& [name, value] : c.before) fake::setEnvVar(name, value);
    if (c.list != kUnset) configure({{CFG_ENVIRONMENT, c.list}});
    applyConfiguredEnvironment(kExePath, kExeDirLength);
    for (const auto& [name, value] : c.after) {
      SCOPED_TRACE(name);
      // Existence is checked apart from the value, because "NAME=" must leave a variable that
      // exists and is empty.
      EXPECT_EQ(value != kUnset, fake::hasEnvVar(name));
      if (value != kUnset) {
        EXPECT_EQ(value, fake::envVar(name));
      }
    }
    EXPECT_EQ(c.log, logWithoutSubstitutions());
  }
}

// The "Set var:" line is written for E although setting it fails, so that line shows the attempt
// and not the result.
TEST_F(Environment, AVariableThatCannotBeSetDoesNotStopTheNext) {
  configure({{CFG_ENVIRONMENT, "E=1\tF=2"}});
  fake::failSetEnv("E");
  applyConfiguredEnvironment(kExePath, kExeDirLength);
  EXPECT_FALSE(fake::hasEnvVar("E"));
  EXPECT_EQ("2", fake::envVar("F"));
  EXPECT_EQ("Set var:\tE = 1\nSet var:\tF = 2\n", log());
}

// 32766 characters is the longest value that is set. A longer one is dropped whole with a warning,
// not cut, and the next entry is still handled.
TEST_F(Environment, AValueTooLongForTheSystemIsNotSet) {
  struct Case {
    size_t length;  // of the expanded value
    bool set;
  } cases[] = {{32765, true}, {32766, true}, {32767, false}, {40000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    closeDebugLog();
    SetUp();
    // Two references, so that the expansion may exceed a single variable.
    std::string half(c.length / 2, 'v');
    fake::setEnvVar("V1", half);
    // The second variable takes the remainder, so that odd lengths come out exact: 32767 splits
    // into 16383 and 16384.
    fake::setEnvVar("V2", std::string(c.length - half.size(), 'w'));
    configure({{CFG_ENVIRONMENT, "BIG=%V1%%V2%\tNEXT=ok"}});
    applyConfiguredEnvironment(kExePath, kExeDirLength);
    EXPECT_EQ(c.set, fake::hasEnvVar("BIG"));
    if (c.set) {
      EXPECT_EQ(c.length, fake::envVar("BIG").size());
    }
    EXPECT_EQ("ok", fake::envVar("NEXT"));
    bool warned = log().find("Warning:\tEnvironment value too long, BIG not set.\n") != std::string::npos;
    EXPECT_EQ(!c.set, warned);
  }
}

TEST_F(Environment, APathEntrySeesTheExtendedPath) {
  fake::setEnvVar("Path", "C:\\Windows");
  text::copy(gState.launcherPath, "C:\\jre");
  configure({{CFG_ENVIRONMENT, "Path=%Path%;C:\\tools\tSEEN=%Path%"}});
  // The runtime's directory must be appended first, since %Path% reads the variable as it stands
  // when its entry is handled. In the other order C:\tools would come before the bin directory.
  ASSERT_EQ(1, appendRuntimeBinToPath());
  applyConfiguredEnvironment(kExePath, kExeDirLength);
  EXPECT_EQ("C:\\Windows;C:\\jre\\bin;C:\\tools", fake::envVar("Path"));
  EXPECT_EQ("C:\\Windows;C:\\jre\\bin;C:\\tools", fake::envVar("SEEN"));
  // The full log is compared here, because the substitution lines show what each %Path% read: the
  // first without C:\tools, the second with it.
  EXPECT_EQ(
      "Substitute:\tPath = C:\\Windows;C:\\jre\\bin\n"
      "Set var:\tPath = C:\\Windows;C:\\jre\\bin;C:\\tools\n"
      "Substitute:\tPath = C:\\Windows;C:\\jre\\bin;C:\\tools\n"
      "Set var:\tSEEN = C:\\Windows;C:\\jre\\bin;C:\\tools\n",
      log());
}

}  // namespace
