// Expanding %NAME% references: special names, environment variables,
// registry values, the "%%" escape, the log line and the buffer limits.
#include "config/substitute_vars.h"

#include <cstring>
#include <string>
#include <vector>

#include "launcher_test.h"
#include "platform/platform.h"
#include "report/debug_log.h"

namespace {

// Runs substituteVars and its bounded form substituteVarsTo against a fake environment, registry
// and file system. A test sets up values, expands a text behind the prefix "pre:" and compares
// what was appended, the result code and, where it matters, the log lines or the registry opens. A
// name is resolved as one of the special names, as a registry reference when it starts with HKEY_,
// or otherwise as an environment variable. A name without a value expands to nothing and still
// counts as success.
const char kExe[] = "C:\\Apps\\tool.exe";
// The length of "C:\\Apps", without the backslash: %EXEDIR% is the first 7 characters of kExe, so
// "%EXEDIR%\\lib" must bring its own separator.
const int kExeDir = 7;

// The three differ only in the view bits: 0x100 asks for the 64-bit view, 0x200 for the 32-bit
// view, and with neither the process gets its own default view.
const unsigned kRead32 = 0x20019;
const unsigned kRead64 = 0x20119;
const unsigned kRead32From64 = 0x20219;

class SubstituteVars : public LauncherTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(0, fake::openRegKeyCount()) << "a registry key was left open";
    LauncherTest::TearDown();
  }
  static size_t startLog() {
    EXPECT_EQ(1, openLogFor("--qvn-debug", kExe, kExeDir));
    return log().size();
  }
  // Expands text after "pre:" in a buffer larger than any value; returns
  // what was appended.
  static std::string expand(const char* text, int* result) {
    static char dst[2 * kArgsSize];
    std::strcpy(dst, "pre:");
    *result = substituteVars(dst, text, kExe, kExeDir);
    EXPECT_EQ(0, std::strncmp(dst, "pre:", 4));
    return dst + 4;
  }
  static void hklm(const std::string& key, const std::string& name, const std::string& data,
                   fake::RegView view = fake::kView32) {
    fake::addRegValue(plat::kLocalMachine, key, name, data, view);
  }
  static std::string sz(const std::string& text) { return text + std::string(1, '\0'); }
};

TEST_F(SubstituteVars, ReferencesExpandToTheirValues) {
  fake::setEnvVar("A", "alpha");
  fake::setEnvVar("B", "beta");
  fake::setEnvVar("EXEDIR", "from the environment");
  fake::setEnvVar("WITH_REF", "x%PATH%y");
  fake::setEnvVar("PATH", "C:\\Windows");
  fake::setEnvVar("EMPTY", "");
  fake::setEnvVar("\xCE\xB4", "jre-\xCE\xB4");
  hklm("SOFTWARE\\\xE6\x97\xA5", "Dir", sz("C:\\\xCE\xA9"));
  std::strcpy(gState.oldWorkingDir, "C:\\Old");
  std::strcpy(gState.runtimeHome, "C:\\jre");
  hklm("SOFTWARE\\Example\\Tool", "InstallDir", sz("C:\\Tool"));
  hklm("SOFTWARE\\Example", "", sz("default value"));
  hklm("SOFTWARE\\Example", "NoNul", "raw bytes");
  fake::addRegValue(plat::kCurrentUser, "Environment", "Environment", sz("named like its key"));
  fake::addRegValue(plat::kCurrentUser, "Environment", "TEMP", sz("C:\\Temp"));
  fake::addRegValue(plat::kClassesRoot, "Kind", "V", sz("classes"));
  fake::addRegValue(plat::kUsers, ".DEFAULT\\Kind", "V", sz("users"));
  fake::addRegValue(plat::kCurrentConfig, "Kind", "V", sz("config"));
  fake::addRegValue(plat::kLocalMachine, "HKEY_LOCAL_MACHINE", "", sz("no backslash"));
  struct Case {
    const char* text;
    const char* appended;
    int result;
  } cases[] = {
      {"", "", 1},
      {"plain text", "plain text", 1},
      {"100%%", "100%", 1},
      {"%%%%", "%%", 1},
      {"%%A%%", "%A%", 1},
      {"%UNDEFINED_NAME%x", "x", 1},
      {"%EMPTY%x", "x", 1},
      {"abc%def", "", 0},
      {"%A%x%B", "alpha", 0},
      {"x%A%y%B%z", "xalphaybetaz", 1},
      {"%A%%B%", "alphabeta", 1},
      {"%EXEDIR%\\lib", "C:\\Apps\\lib", 1},
      {"%EXEFILE%", "C:\\Apps\\tool.exe", 1},
      {"%exedir%", "from the environment", 1},  // not the special name
      {"%EXEDIR %", "", 1},
      {"%WITH_REF%", "x%PATH%y", 1},  // values are not expanded again
      {"%PWD%", "C:\\Work", 1},
      {"%OLDPWD%", "C:\\Old", 1},
      {"%JREHOMEDIR%\\bin", "C:\\jre\\bin", 1},
      {"%HKEY_LOCAL_MACHINE\\SOFTWARE\\Example\\Tool\\InstallDir%", "C:\\Tool", 1},
      {"%HKEY_LOCAL_MACHINE\\SOFTWARE\\Example\\%", "default value", 1},
      {"%HKEY_LOCAL_MACHINE\\SOFTWARE\\Example\\NoNul%!", "raw bytes!", 1},
      {"%HKEY_LOCAL_MACHINE\\SOFTWARE\\Example\\Missing%", "", 1},
      {"%HKEY_LOCAL_MACHINE\\SOFTWARE\\Nowhere\\InstallDir%", "", 1},
      {"%HKEY_LOCAL_MACHINEX\\SOFTWARE\\Example\\Tool\\InstallDir%", "C:\\Tool", 1},  // only the start counts
      {"%HKEY_CURRENT_USER\\Environment%", "named like its key", 1},
      {"%HKEY_CURRENT_USER\\Environment\\TEMP%", "C:\\Temp", 1},
      {"%HKEY_CLASSES_ROOT\\Kind\\V%", "classes", 1},
      {"%HKEY_USERS\\.DEFAULT\\Kind\\V%", "users", 1},
      {"%HKEY_CURRENT_CONFIG\\Kind\\V%", "config", 1},
      {"%HKEY_OTHER\\a\\b%", "", 1},
      {"%HKEY_LOCAL_MACHINE%", "", 1},  // no backslash: nothing
      // UTF-8 names and values: '%' (0x25) is in no character of two or more
      // bytes (U+0165 is C5 A5).
      {"%\xCE\xB4%\\bin", "jre-\xCE\xB4\\bin", 1},
      {"\xC5\xA5%A%\xC5\xA5",
       "\xC5\xA5"
       "alpha\xC5\xA5",
       1},
      {"%HKEY_LOCAL_MACHINE\\SOFTWARE\\\xE6\x97\xA5\\Dir%", "C:\\\xCE\xA9", 1},
      {"%hkey_local_machine\\SOFTWARE\\Example\\Tool\\InstallDir%", "", 1},  // an environment name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int result = -1;
    EXPECT_EQ(c.appended, expand(c.text, &result));
    EXPECT_EQ(c.result, result);
  }
}

TEST_F(SubstituteVars, RuntimeHomeIsEmptyBeforeTheSearch) {
  int result = -1;
  EXPECT_EQ("[]", expand("[%JREHOMEDIR%]", &result));
  EXPECT_EQ(1, result);
}

TEST_F(SubstituteVars, PwdIsTheCurrentDirectoryOfTheMoment) {
  fake::addDirectory("C:\\Start");
  fake::setCurrentDirectory("C:\\Start");
  int result = -1;
  EXPECT_EQ("C:\\Start\\x", expand("%PWD%\\x", &result));
  // A failing directory query expands to nothing, but the expansion as a whole still returns 1.
  fake::failCurrentDir(5);
  EXPECT_EQ("[]", expand("[%PWD%]", &result));
  EXPECT_EQ(1, result);
}

TEST_F(SubstituteVars, RegistryReferenceTriesThe64BitViewFirstOn64BitWindows) {
  const char kRef[] = "%HKEY_LOCAL_MACHINE\\SOFTWARE\\Tool\\Dir%";
  struct Case {
    const char* name;
    Machine machine;
    const char* value32;  // null: the key is not in this view
    const char* value64;
    bool key64WithoutValue;
    const char* appended;
    std::vector<unsigned> opens;
  } cases[] = {
      {"only in the 64-bit view", Machine::kWow64, nullptr, "sixty-four", false, "sixty-four", {kRead64}},
      {"in both views", Machine::kWow64, "thirty-two", "sixty-four", false, "sixty-four", {kRead64}},
      {"only in the 32-bit view", Machine::kWow64, "thirty-two", nullptr, false, "thirty-two", {kRead64, kRead32}},
      {"64-bit key lacks the value", Machine::kWow64, "thirty-two", nullptr, true, "", {kRead64}},
      {"nowhere", Machine::kWow64, nullptr, nullptr, false, "", {kRead64, kRead32}},
      {"32-bit Windows", Machine::kWindows32, "thirty-two", nullptr, false, "thirty-two", {kRead32}},
      {"32-bit Windows has no 64-bit view", Machine::kWindows32, nullptr, "sixty-four", false, "", {kRead32}},
      // A 64-bit process asks for the 32-bit view with KEY_WOW64_32KEY.
      {"64-bit process, in both views",
       Machine::kProcess64,
       "thirty-two",
       "sixty-four",
       false,
       "sixty-four",
       {kRead64}},
      {"64-bit process, only in the 32-bit view",
       Machine::kProcess64,
       "thirty-two",
       nullptr,
       false,
       "thirty-two",
       {kRead64, kRead32From64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    gState = LauncherState();
    runOn(c.machine);
    if (c.value32 != nullptr) hklm("SOFTWARE\\Tool", "Dir", sz(c.value32), fake::kView32);
    if (c.value64 != nullptr) hklm("SOFTWARE\\Tool", "Dir", sz(c.value64), fake::kView64);
    if (c.key64WithoutValue) hklm("SOFTWARE\\Tool", "Other", sz("x"), fake::kView64);
    int result = -1;
    EXPECT_EQ(c.appended, expand(kRef, &result));
    EXPECT_EQ(1, result);
    std::vector<unsigned> opens;
    for (const fake::RegOpen& open : fake::regOpens()) {
      EXPECT_EQ(plat::kLocalMachine, open.root);
      EXPECT_EQ("SOFTWARE\\Tool", open.path);
      opens.push_back(open.access);
    }
    EXPECT_EQ(c.opens, opens);
    EXPECT_EQ(0, fake::openRegKeyCount());
  }
}

// An empty expansion alone would not show whether the registry was asked; the list of opens does.
TEST_F(SubstituteVars, UnknownRootOpensNothing) {
  int result = -1;
  EXPECT_EQ("", expand("%HKEY_OTHER\\a\\b%", &result));
  EXPECT_EQ("", expand("%HKEY_LOCAL_MACHINE%", &result));
  EXPECT_TRUE(fake::regOpens().empty());
}

TEST_F(SubstituteVars, ReadRegistryValueRefReportsWhatItRead) {
  fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\Tool", "Dir", sz("C:\\Tool"));
  fake::addRegValue(plat::kLocalMachine, "Environment", "Environment", sz("one backslash"));
  struct Case {
    const char* ref;
    int result;
    const char* value;
  } cases[] = {
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tool\\Dir", 1, "C:\\Tool"},
      {"HKEY_LOCAL_MACHINE\\Environment", 1, "one backslash"},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tool\\Missing", 0, ""},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Nowhere\\Dir", 0, ""},
      {"HKEY_NOWHERE\\SOFTWARE\\Tool\\Dir", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    char buffer[1024];
    // Filled with '#' so that a value stored without its NUL shows up as trailing characters in
    // the comparison.
    std::memset(buffer, '#', sizeof buffer);
    std::string ref = c.ref;
    EXPECT_EQ(c.result, readRegistryValueRef(ref.c_str(), buffer, sizeof buffer));
    // Splitting the reference into root, key and value name must leave the caller's string as it
    // was.
    EXPECT_EQ(c.ref, ref);
    // The buffer is compared only on success; what it holds after a 0 is not fixed here.
    if (c.result) {
      EXPECT_STREQ(c.value, buffer);
    }
  }
}

TEST_F(SubstituteVars, EveryReferenceIsLoggedWithItsValue) {
  fake::setEnvVar("A", "alpha");
  fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\Tool", "Dir", sz("C:\\Tool"));
  size_t from = startLog();
  int result = -1;
  EXPECT_EQ("alpha-%-|C:\\Apps|C:\\Tool",
            expand("%A%-%%-%UNDEFINED%|%EXEDIR%|%HKEY_LOCAL_MACHINE\\SOFTWARE\\Tool\\Dir%", &result));
  EXPECT_EQ(
      "Substitute:\tA = alpha\n"
      "Substitute:\t = %\n"
      "Substitute:\tUNDEFINED = \n"
      "Substitute:\tEXEDIR = C:\\Apps\n"
      "Substitute:\tHKEY_LOCAL_MACHINE\\SOFTWARE\\Tool\\Dir = C:\\Tool\n",
      log().substr(from));
  // An unterminated reference is not logged.
  from = log().size();
  EXPECT_EQ("", expand("abc%A", &result));
  EXPECT_EQ("", log().substr(from));
}

// A destination too small for the expansion is filled to its last byte and
// the rest is dropped, with a warning; nothing is written beyond it.
TEST_F(SubstituteVars, DestinationTooSmallIsCut) {
  fake::setEnvVar("LONG", "0123456789abcdefghij");
  fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\Tool", "Dir", sz("C:\\Registry\\Value"));
  fake::addDirectory("C:\\Current\\Directory");
  fake::setCurrentDirectory("C:\\Current\\Directory");
  struct Case {
    const char* text;
    // "pre:" and the NUL take 5 of the 16 bytes, which leaves 11 for the expansion. "1234567890%%"
    // needs 10 + 1 and fits; "12345678901%%" fills all 11 before its '%'.
    const char* kept;  // the 15 characters that fit after "pre:"... in 16 bytes
    int result;
  } cases[] = {
      {"a literal text that is too long", "pre:a literal t", 0},
      {"%LONG%", "pre:0123456789a", 0},
      {"x%HKEY_LOCAL_MACHINE\\SOFTWARE\\Tool\\Dir%", "pre:xC:\\Registr", 0},
      {"%PWD%", "pre:C:\\Current\\", 0},
      {"%EXEFILE%", "pre:C:\\Apps\\too", 0},
      {"12345678901%%", "pre:12345678901", 0},
      {"1234567890%%", "pre:1234567890%", 1},  // fits exactly
      {"%LONG%%LONG%", "pre:0123456789a", 0},
      {"%LONG%, then a lone % sign", "pre:0123456789a", 0},  // cut before the text stops
  };
  size_t from = startLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 16 bytes for the destination and 16 guard bytes behind it, where a single changed '#'
    // reveals a write past the end.
    char guarded[16 + 16];
    std::memset(guarded, '#', sizeof guarded);
    std::strcpy(guarded, "pre:");
    // The size is that of the whole buffer, not of the room left behind "pre:".
    EXPECT_EQ(c.result, substituteVarsTo(guarded, 16, c.text, kExe, kExeDir));
    EXPECT_STREQ(c.kept, guarded);
    for (size_t i = 16; i < sizeof guarded; ++i) ASSERT_EQ('#', guarded[i]) << "byte " << i;
    std::string lines = log().substr(from);
    bool warned = lines.find("Warning:\tExpanded text cut at 15 characters.\n") != std::string::npos;
    // Each 0 in this table comes from a cut, so the warning and the result must agree. The row
    // that fits must not warn.
    EXPECT_EQ(c.result == 0, warned) << lines;
    // Moves on to the end of the log, so a warning from one row cannot satisfy the next.
    from = log().size();
  }
}

// Each limit is tested on both sides. Beyond it the value is left out whole rather than cut, and
// the result stays 1, unlike a destination that is too small.
TEST_F(SubstituteVars, LimitsOfNamesAndValues) {
  const std::string name127(127, 'N');
  const std::string name128(128, 'M');
  fake::setEnvVar(name127, "fits");
  fake::setEnvVar(name128, "too long a name");
  fake::setEnvVar("V32766", std::string(32766, 'v'));
  fake::setEnvVar("V32767", std::string(32767, 'w'));
  hklm("SOFTWARE\\Big", "Fits", std::string(1024, 'r'));  // 1024 bytes, no NUL
  // The registry limit counts stored bytes, the NUL included: 1023 characters and a NUL make 1024
  // and fit, while 1024 characters and a NUL make 1025 and do not.
  hklm("SOFTWARE\\Big", "FitsWithNul", std::string(1023, 's') + std::string(1, '\0'));
  hklm("SOFTWARE\\Big", "TooBig", std::string(1025, 't'));
  hklm("SOFTWARE\\Big", "TooBigWithNul", std::string(1024, 'u') + std::string(1, '\0'));
  struct Case {
    std::string text;
    std::string appended;
  } cases[] = {
      {"%" + name127 + "%.", "fits."},
      {"%" + name128 + "%.", "."},  // a name over 127 characters expands to nothing
      {"%V32766%", std::string(32766, 'v')},
      {"[%V32767%]", "[]"},  // a value of 32767 characters or more: nothing
      {"%HKEY_LOCAL_MACHINE\\SOFTWARE\\Big\\Fits%", std::string(1024, 'r')},
      {"%HKEY_LOCAL_MACHINE\\SOFTWARE\\Big\\FitsWithNul%", std::string(1023, 's')},
      {"[%HKEY_LOCAL_MACHINE\\SOFTWARE\\Big\\TooBig%]", "[]"},  // over 1024 bytes: nothing
      {"[%HKEY_LOCAL_MACHINE\\SOFTWARE\\Big\\TooBigWithNul%]", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    int result = -1;
    EXPECT_EQ(c.appended, expand(c.text.c_str(), &result));
    EXPECT_EQ(1, result);
  }
}

}  // namespace
