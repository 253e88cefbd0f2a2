// The VM options: the configured ones and the user's options file beside the
// executable, joined into one blank-separated text.
#include "cmdline/vm_options.h"

#include <vector>

#include "config/config_table.h"
#include "config/debug_log.h"
#include "launcher_test.h"
#include "platform/platform.h"
#include "shell/prepare_launch.h"

namespace {

const char kExePath[] = "C:\\Apps\\tool.exe";
const char kOptionsFile[] = "C:\\Apps\\tool.qvn.ini";

class VmOptions : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    gState.moduleHandle = fake::moduleHandle();
    buffer.assign(kArgsSize, '\0');
  }
  void TearDown() override {
    closeDebugLog();
    EXPECT_EQ(0, fake::openFileCount());  // the options file is always closed
    LauncherTest::TearDown();
  }
  static void openLog() { gState.logFile = plat::openAppendStream(kLogPath); }
  // Runs appendVmOptions on a fresh buffer of the caller's size and returns
  // the text it holds.
  std::string collect(const char* exePath = kExePath) {
    appendVmOptions(buffer.data(), exePath);
    return std::string(buffer.data());
  }
  std::vector<char> buffer;
};

TEST_F(VmOptions, ConfiguredOptionsAndTheFileAreJoined) {
  struct Case {
    const char* name;
    bool configured;
    const char* options;  // CFG_VM_OPTIONS
    bool file;
    std::string content;  // the options file's raw bytes
    const char* text;
  } cases[] = {
      {"the example", true, "-Dmode=1", true, "# memory\r\n-Xss2m\r\n-Dfoo=bar   # note\r\n",
       "-Dmode=1 -Xss2m -Dfoo=bar   "},
      {"neither", false, "", false, "", ""},
      {"configured options alone", true, "-Dx=1", false, "", "-Dx=1 "},
      {"configured but empty", true, "", false, "", " "},
      {"empty file", false, "", true, "", ""},
      {"empty file after configured options", true, "-Dx=1", true, "", "-Dx=1 "},
      {"last line without line end", false, "", true, "-Da\r\n-Xss2m", "-Da -Xss2m "},
      {"only a comment without line end", false, "", true, "# nothing here", " "},
      {"only line ends", false, "", true, "\r\n\r\n", " "},
      {"blank and comment-only lines add no blanks", false, "", true,
       "\r\n\r\n# one\r\n-Da\r\n\r\n   # two\r\n#three\r\n-Db\r\n", "-Da    -Db "},
      {"blanks inside a line and before '#' stay", false, "", true, "-Da  -Db  # c\r\n-Dc", "-Da  -Db  -Dc "},
      {"a comment in the middle of a word", false, "", true, "-Da#b c\n-Dd", "-Da -Dd "},
      {"a tab before the line end stays", false, "", true, "-Da\t\r\n-Db\r\n", "-Da\t -Db "},
      {"a lone CR ends a line", false, "", true, "-Da\r-Db", "-Da -Db "},
      {"LF alone ends a line", false, "", true, "-Da\n-Db\n", "-Da -Db "},
      {"Ctrl-Z ends the data", false, "", true, "-Da\r\n\x1a-Db\r\n", "-Da "},
      {"Ctrl-Z in a line", false, "", true, "-Da\x1a -Db", "-Da "},
      {"file line ends after configured options", true, "-Dx", true, "\n\n-Dy", "-Dx -Dy "},
      {"no quoting, no escapes", false, "", true, "-Dp=\"a b\"\\#c\n", "-Dp=\"a b\"\\ "},
      {"references are left for the substitution", true, "-Dh=%EXEDIR%", true, "-Dw=%PWD%", "-Dh=%EXEDIR% -Dw=%PWD% "},
      // UTF-8 bytes are option text: 0x8A and 0x8D (in U+03CA, U+03CD) are no
      // line ends, U+3000 (E3 80 80) no blank.
      {"UTF-8 options", false, "", true, "-Dn=\xE6\x97\xA5\xE3\x80\x80-Dg=\xCF\x8A\xCF\x8D\r\n-Dm=\xCE\xA9",
       "-Dn=\xE6\x97\xA5\xE3\x80\x80-Dg=\xCF\x8A\xCF\x8D -Dm=\xCE\xA9 "},
      // A NUL byte cannot travel in a command line: it is dropped.
      {"NUL bytes are dropped", false, "", true, std::string("-D\0a\n\0-Db", 9), "-Da -Db "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.configured) configure({{CFG_VM_OPTIONS, c.options}});
    if (c.file) fake::addFile(kOptionsFile, c.content);
    EXPECT_EQ(c.text, collect());
    EXPECT_EQ(0, fake::openFileCount());
  }
}

TEST_F(VmOptions, TheFileIsNamedAfterTheExecutable) {
  struct Case {
    const char* exePath;
    const char* optionsFile;
  } cases[] = {
      {"C:\\Apps\\tool.exe", "C:\\Apps\\tool.qvn.ini"},
      {"C:\\Apps\\tool.EXE", "C:\\Apps\\tool.qvn.ini"},
      // The last three characters go whatever they are.
      {"C:\\Apps\\launcher", "C:\\Apps\\launcqvn.ini"},
      {"C:\\Apps\\app.x", "C:\\Apps\\apqvn.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exePath);
    SetUp();
    fake::addFile(c.optionsFile, "-Dfound=1");
    openLog();
    EXPECT_EQ("-Dfound=1 ", collect(c.exePath));
    closeDebugLog();
    EXPECT_EQ(std::string("Loading:\t") + c.optionsFile + "\nOptions line:\t-Dfound=1\nOptions added:\t-Dfound=1\n",
              log());
  }
}

// The log shows each line of the file as it is and what the file gave: a
// '#' starts a comment anywhere in a line, so a colour value is cut there.
TEST_F(VmOptions, TheLogShowsEachLineAndTheOptionsItGave) {
  fake::addFile(kOptionsFile, "# set by the user\r\n-Dcolor=#ff0000\r\n\r\n\"-Ddata=%EXEDIR%\\data\"  -Xss4m");
  openLog();
  collect();
  closeDebugLog();
  EXPECT_EQ(
      "Loading:\tC:\\Apps\\tool.qvn.ini\n"
      "Options line:\t# set by the user\n"
      "Options line:\t-Dcolor=#ff0000\n"
      "Options line:\t\n"
      "Options line:\t\"-Ddata=%EXEDIR%\\data\"  -Xss4m\n"
      "Options added:\t-Dcolor= \"-Ddata=%EXEDIR%\\data\"  -Xss4m\n",
      log());
}

// The name replaces three characters with seven: a long executable path can
// give a name beyond the path limit, and a cut name would be another file.
TEST_F(VmOptions, AnOptionsFileNameBeyondThePathLimitIsNotRead) {
  struct Case {
    size_t exePathLength;
    bool read;
  } cases[] = {{255, true}, {256, false}, {259, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exePathLength);
    closeDebugLog();
    SetUp();
    std::string stem = "C:\\" + std::string(c.exePathLength - 7, 's');  // + ".exe"
    std::string optionsFile = stem + ".qvn.ini";
    fake::addFile(optionsFile, "-Dlong=1");
    if (optionsFile.size() > 259) fake::addFile(optionsFile.substr(0, 259), "-Dcut=1");
    openLog();
    EXPECT_EQ(c.read ? "-Dlong=1 " : "", collect((stem + ".exe").c_str()));
    closeDebugLog();
    EXPECT_EQ(c.read, log().rfind("Loading:\t", 0) == 0) << log();
    EXPECT_EQ(!c.read, log().rfind("Warning:\tOptions file name too long, not read: ", 0) == 0) << log();
  }
}

TEST_F(VmOptions, LoadingIsLoggedOnlyForAFileThatOpens) {
  struct Case {
    const char* name;
    void (*arrange)();
    const char* log;
  } cases[] = {
      {"no file", [] {}, ""},
      {"a file that cannot be opened", [] {
         fake::addFile(kOptionsFile, "-Da");
         fake::makeUnreadable(kOptionsFile);
       },
       ""},
      {"an empty file", [] { fake::addFile(kOptionsFile, ""); }, "Loading:\tC:\\Apps\\tool.qvn.ini\n"},
      {"a directory of that name", [] { fake::addDirectory(kOptionsFile); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    configure({{CFG_VM_OPTIONS, "-Dx=1"}});
    c.arrange();
    openLog();
    EXPECT_EQ("-Dx=1 ", collect());
    closeDebugLog();
    EXPECT_EQ(c.log, log());
  }
}

TEST_F(VmOptions, AReadErrorAddsNothing) {
  configure({{CFG_VM_OPTIONS, "-Dx=1"}});
  fake::addFile(kOptionsFile, "-Dfile=1\r\n");
  fake::failReads(kOptionsFile);
  EXPECT_EQ("-Dx=1 ", collect());
  EXPECT_EQ(0, fake::openFileCount());
}

// The text holds at most 31744 characters and one final blank; the file is
// read only up to that, and nothing beyond it is touched.
TEST_F(VmOptions, TheFileIsReadOnlyUpToTheLimit) {
  const std::string x40k(40000, 'x');
  struct Case {
    const char* name;
    bool configured;
    std::string options;
    std::string content;
    std::string text;
  } cases[] = {
      {"a large file alone", false, "", x40k, std::string(31744, 'x') + " "},
      {"a large file after options", true, "-Da", x40k, "-Da " + std::string(31740, 'x') + " "},
      {"a large file with many lines", false, "", std::string(20000, 'y') + "\r\n" + x40k,
       std::string(20000, 'y') + " " + std::string(31744 - 20001, 'x') + " "},
      {"room for one byte", true, std::string(31742, 'o'), "abc", std::string(31742, 'o') + " a "},
      {"options that reach the limit", true, std::string(31743, 'o'), "abc", std::string(31743, 'o') + " "},
      {"options beyond the limit", true, std::string(31744, 'o'), "abc", std::string(31744, 'o') + " "},
      // Options that fill the whole buffer leave no room even for the blank.
      {"options filling the buffer", true, std::string(32767, 'o'), "abc", std::string(32767, 'o')},
      {"options longer than the buffer", true, std::string(40000, 'o'), "abc", std::string(32767, 'o')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.configured) configure({{CFG_VM_OPTIONS, c.options}});
    fake::addFile(kOptionsFile, c.content);
    // Canaries behind the empty text show every byte that was written.
    buffer.assign(kArgsSize, 'Z');
    buffer[0] = '\0';
    appendVmOptions(buffer.data(), kExePath);
    std::string got(buffer.data());
    EXPECT_EQ(c.text.size(), got.size());
    EXPECT_EQ(c.text, got);
    size_t firstUntouched = std::max<size_t>(got.size() + 1, 31746);
    size_t written = 0;
    for (size_t i = firstUntouched; i < buffer.size(); ++i) written += buffer[i] != 'Z';
    EXPECT_EQ(0u, written) << "bytes written behind the limit";
  }
}

// "%" pairs up from the left; an unpaired one drops the rest of the text.
TEST_F(VmOptions, AnUnpairedPercentDropsTheOptionsFromTheArguments) {
  configure({{MSG_STARTUP_FAILED, "Start failed"}, {CFG_RUNTIME_PATHS, "C:\\jre"}, {CFG_MAIN_CLASS, "com.example.Main"}, {CFG_SELF_ARCHIVE, "true"}});
  installRuntime("C:\\jre");
  fake::addFile(kOptionsFile, "-Dpercent=50%\r\n");
  ASSERT_EQ(kPrepareReady, prepareLaunch(""));
  EXPECT_STREQ("-classpath \"C:\\Apps\\tool.exe\" com.example.Main", gState.launcherArgs);

  SetUp();
  configure({{MSG_STARTUP_FAILED, "Start failed"}, {CFG_RUNTIME_PATHS, "C:\\jre"}, {CFG_MAIN_CLASS, "com.example.Main"}, {CFG_SELF_ARCHIVE, "true"}, {CFG_VM_OPTIONS, "-Dx=1"}});
  installRuntime("C:\\jre");
  fake::addFile(kOptionsFile, "-Dpercent=50%%\r\n");
  ASSERT_EQ(kPrepareReady, prepareLaunch(""));
  EXPECT_STREQ("-Dx=1 -Dpercent=50% -classpath \"C:\\Apps\\tool.exe\" com.example.Main", gState.launcherArgs);
}

}  // namespace
