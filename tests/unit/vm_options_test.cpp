// The VM options: the configured ones and the user's options file beside the
// executable, joined into one blank-separated text.
#include "cmdline/vm_options.h"

#include <vector>

#include "config/config_table.h"
#include "launcher_test.h"
#include "platform/platform.h"
#include "report/debug_log.h"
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
    int exeDirLength = static_cast<int>(std::string(exePath).rfind('\\'));
    ok = appendVmOptions(buffer.data(), exePath, exeDirLength);
    return std::string(buffer.data());
  }
  // The same into the buffer as the caller prepared it.
  std::string collectInto() {
    ok = appendVmOptions(buffer.data(), kExePath, 7);
    return std::string(buffer.data());
  }
  bool ok = false;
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
      // A NUL byte cannot travel in a command line: it is dropped; Ctrl-Z
      // ends the data wherever it stands, after a NUL too.
      {"NUL bytes are dropped", false, "", true, std::string("-D\0a\n\0-Db", 9), "-Da -Db "},
      {"Ctrl-Z after a NUL", false, "", true, std::string("-Da\0 -Db\x1a-Dc", 12), "-Da -Db "},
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

// Text as editors save it: a byte order mark names the encoding, text that
// is valid UTF-8 is UTF-8, anything else the system's ANSI code page; the
// options reach the runtime in the launcher's code page, or not at all.
std::string utf16(const std::u16string& text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

const char kUnconvertible[] =
    "The options file C:\\Apps\\tool.qvn.ini holds characters that this launcher's code page cannot represent, and "
    "the launcher does not change an option in silence. Remove them from the file, or use a launcher built in "
    "Unicode mode.";
const char kNoUtf8[] =
    "The options file C:\\Apps\\tool.qvn.ini begins with the byte order mark of UTF-8 but holds bytes that are no "
    "UTF-8, and the launcher does not guess its options. Save the file again as UTF-8.";

TEST_F(VmOptions, OptionsFilesAreReadInTheEncodingTheirEditorSavedThem) {
  const unsigned kAnsi = 1252, kUtf8 = 65001;
  struct Case {
    const char* name;
    unsigned processCodePage;
    std::string content;
    const char* text;      // nullptr: refused
    const char* encoding;  // the "Encoding:" line, nullptr for none
    const char* refusal = kUnconvertible;
  } cases[] = {
      {"UTF-8 with BOM, the BOM not in the first option", kAnsi,
       "\xEF\xBB\xBF-Dname=Gr\xC3\xBC\xC3\x9F"
       "e\r\n",
       "-Dname=Gr\xFC\xDF"
       "e ",
       "UTF-8 with byte order mark"},
      {"UTF-8 without BOM into Windows-1252", kAnsi,
       "-Dname=Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       "-Dname=Gr\xFC\xDF"
       "e \x80 ",
       "UTF-8"},
      {"Windows-1252 into Windows-1252", kAnsi,
       "-Dname=Gr\xFC\xDF"
       "e",
       "-Dname=Gr\xFC\xDF"
       "e ",
       "the system's ANSI code page"},
      {"Windows-1252 into UTF-8", kUtf8,
       "-Dname=Gr\xFC\xDF"
       "e",
       "-Dname=Gr\xC3\xBC\xC3\x9F"
       "e ",
       "the system's ANSI code page"},
      // UTF-8 bytes are option text: 0x8A and 0x8D (in U+03CA, U+03CD) are no
      // line ends, U+3000 (E3 80 80) no blank.
      {"UTF-8 into UTF-8", kUtf8, "-Dn=\xE6\x97\xA5\xE3\x80\x80-Dg=\xCF\x8A\xCF\x8D\r\n-Dm=\xCE\xA9",
       "-Dn=\xE6\x97\xA5\xE3\x80\x80-Dg=\xCF\x8A\xCF\x8D -Dm=\xCE\xA9 ", "UTF-8"},
      {"UTF-16 LE (Notepad's Unicode, PowerShell's >)", kAnsi, utf16(u"-Da=\u00fc\r\n# c\r\n-Db", false),
       "-Da=\xFC -Db ", "UTF-16 LE"},
      {"UTF-16 BE into UTF-8", kUtf8, utf16(u"-Dn=\u65e5\u672c\r\n", true), "-Dn=\xE6\x97\xA5\xE6\x9C\xAC ",
       "UTF-16 BE"},
      {"UTF-16 with a character outside the BMP", kUtf8, utf16(u"-Dp=\U0001F600", false), "-Dp=\xF0\x9F\x98\x80 ",
       "UTF-16 LE"},
      {"Ctrl-Z ends UTF-16 text too", kAnsi, utf16(u"-Da\x1a-Db", false), "-Da ", "UTF-16 LE"},
      {"only a BOM", kAnsi, "\xEF\xBB\xBF", "", "UTF-8 with byte order mark"},
      {"ASCII needs no conversion", kUtf8, "-Da\r\n", "-Da ", nullptr},
      {"a character Windows-1252 lacks, from UTF-8", kAnsi, "-Dn=\xE6\x97\xA5", nullptr, "UTF-8"},
      {"a character Windows-1252 lacks, from UTF-16", kAnsi, utf16(u"-Dn=\u03a9", false), nullptr, "UTF-16 LE"},
      // UTF-8's mark and then bytes that are no UTF-8: the editor's mark
      // says the file is not Windows-1252, so there is nothing to fall back to.
      {"UTF-8's mark and a byte that is no UTF-8", kAnsi, "\xEF\xBB\xBF-Da=\xFF\r\n-Db\r\n", nullptr,
       "UTF-8 with byte order mark", kNoUtf8},
      {"UTF-8's mark and a surrogate's bytes", kUtf8, "\xEF\xBB\xBF-Da=\xED\xA0\x80", nullptr,
       "UTF-8 with byte order mark", kNoUtf8},
      {"UTF-8's mark and an overlong form", kUtf8, "\xEF\xBB\xBF-Da=\xE0\x80\xAF", nullptr,
       "UTF-8 with byte order mark", kNoUtf8},
      // Without a mark the same bytes are no UTF-8, so Windows-1252.
      {"a surrogate's bytes without a mark", kAnsi, "-Da=\xED\xA0\x80", "-Da=\xED\xA0\x80 ",
       "the system's ANSI code page"},
      // Text after Ctrl-Z is not read: neither to decide the encoding nor to
      // refuse it; NULs before it change nothing.
      {"what follows Ctrl-Z is not converted", kAnsi, "-Da\x1a-Dn=\xE6\x97\xA5", "-Da ", nullptr},
      {"what follows Ctrl-Z after UTF-8's mark", kAnsi, "\xEF\xBB\xBF-Da\x1a\xFF", "-Da ",
       "UTF-8 with byte order mark"},
      {"Ctrl-Z after a NUL in UTF-16", kAnsi, utf16(std::u16string(u"-Da\0-Db\x1a-Dc", 11), false), "-Da-Db ",
       "UTF-16 LE"},
      // U+041A (bytes 1A 04) holds the byte 0x1A and is no Ctrl-Z.
      {"a UTF-16 character whose byte is 0x1A", kUtf8, utf16(u"-Dk=\u041a-", false), "-Dk=\xD0\x9A- ", "UTF-16 LE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::setCodePages(c.processCodePage, kAnsi);
    configure({{CFG_VM_OPTIONS, "-Dx"}});
    fake::addFile(kOptionsFile, c.content);
    openLog();
    std::string got = collect();
    closeDebugLog();
    EXPECT_EQ(c.text != nullptr, ok);
    EXPECT_EQ(std::string("-Dx ") + (c.text ? c.text : ""), got);
    EXPECT_EQ(c.encoding != nullptr, log().find("Encoding:\t") != std::string::npos);
    if (c.encoding) {
      EXPECT_NE(std::string::npos, log().find(std::string("Encoding:\t") + c.encoding + "\n"));
    }
    EXPECT_EQ(c.text ? "" : c.refusal, std::string(gState.failureReason));
  }
}

// The user's own options file, named by the configuration with variables,
// comes after the one beside the executable; a missing one is no error, and
// a name that is no full path once expanded is not read.
TEST_F(VmOptions, TheUsersOwnOptionsFileFollowsTheOneBesideTheExecutable) {
  const char kUserFile[] = "C:\\Users\\ann\\AppData\\Roaming\\Vendor\\app.qvn.ini";
  struct Case {
    const char* name;
    const char* appData;  // nullptr: not set
    bool userFile;
    const char* text;
    const char* log;
  } cases[] = {
      {"both files", "C:\\Users\\ann\\AppData\\Roaming", true, "-Dx -Dbeside -Duser ",
       "Loading:\tC:\\Apps\\tool.qvn.ini\nOptions line:\t-Dbeside\nOptions added:\t-Dbeside\n"
       "Substitute:\tAPPDATA = C:\\Users\\ann\\AppData\\Roaming\n"
       "Loading:\tC:\\Users\\ann\\AppData\\Roaming\\Vendor\\app.qvn.ini\nOptions line:\t-Duser\nOptions "
       "added:\t-Duser\n"},
      {"no user file yet", "C:\\Users\\ann\\AppData\\Roaming", false, "-Dx -Dbeside ",
       "Loading:\tC:\\Apps\\tool.qvn.ini\nOptions line:\t-Dbeside\nOptions added:\t-Dbeside\n"
       "Substitute:\tAPPDATA = C:\\Users\\ann\\AppData\\Roaming\n"},
      // Without APPDATA the name would be \Vendor\app.qvn.ini on the current
      // drive, a folder other users can create.
      {"the variable not set", nullptr, true, "-Dx -Dbeside ",
       "Loading:\tC:\\Apps\\tool.qvn.ini\nOptions line:\t-Dbeside\nOptions added:\t-Dbeside\n"
       "Substitute:\tAPPDATA = \n"
       "Warning:\tUser options file not read, its name is no full path: \\Vendor\\app.qvn.ini\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    configure({{CFG_VM_OPTIONS, "-Dx"}, {CFG_USER_OPTIONS_FILE, "%APPDATA%\\Vendor\\app.qvn.ini"}});
    if (c.appData) fake::setEnvVar("APPDATA", c.appData);
    fake::addFile(kOptionsFile, "-Dbeside");
    if (c.userFile) fake::addFile(kUserFile, "-Duser");
    fake::addFile("C:\\Vendor\\app.qvn.ini", "-Dforeign");
    openLog();
    EXPECT_EQ(c.text, collect());
    EXPECT_TRUE(ok);
    closeDebugLog();
    EXPECT_EQ(c.log, log());
  }
}

TEST_F(VmOptions, AUsersFileTheCodePageCannotHoldIsNamedInTheReason) {
  configure({{CFG_USER_OPTIONS_FILE, "C:\\Data\\app.qvn.ini"}});
  fake::addFile("C:\\Data\\app.qvn.ini", "-Dn=\xCE\xA9");
  collect();
  EXPECT_FALSE(ok);
  EXPECT_EQ(0u, std::string(gState.failureReason).find("The options file C:\\Data\\app.qvn.ini holds characters"));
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
      {"a file that cannot be opened",
       [] {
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

// "e" with an acute accent, n times: in UTF-8 (two bytes each) or in
// Windows-1252 (one byte).
std::string acuteEs(size_t n, bool utf8) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += utf8 ? "\xC3\xA9" : "\xE9";
  return out;
}

// The text holds at most 31744 characters and one final blank; the file is
// read only up to that, and nothing beyond it is touched. A file of several
// bytes to a character is cut at a character's start, as far as the limit or
// the system's conversion (32767 bytes of UTF-8) reaches: what lies beyond is
// not read, as for a file of single bytes.
TEST_F(VmOptions, TheFileIsReadOnlyUpToTheLimit) {
  const std::string x40k(40000, 'x');
  struct Case {
    const char* name;
    bool configured;
    std::string options;
    std::string content;
    std::string text;
    unsigned processCodePage = 1252;
  } cases[] = {
      // 4 + 2 * 16381 = 32766 bytes: the 32767th is the first of an e's two.
      {"UTF-8 beyond the conversion's 32767 bytes", false, "", "-Dp=" + acuteEs(20000, true),
       "-Dp=" + acuteEs(16381, false) + " "},
      {"UTF-8 beyond the limit, into UTF-8", false, "", "-Dpx=" + acuteEs(20000, true),
       "-Dpx=" + acuteEs(15869, true) + " ", 65001},
      {"UTF-8 with its mark beyond the limit", true, "-Da", "\xEF\xBB\xBF-Dp=" + acuteEs(20000, true),
       "-Da -Dp=" + acuteEs(16381, false) + " "},
      {"a large file alone", false, "", x40k, std::string(31744, 'x') + " "},
      {"a large file after options", true, "-Da", x40k, "-Da " + std::string(31740, 'x') + " "},
      {"a large file with many lines", false, "", std::string(20000, 'y') + "\r\n" + x40k,
       std::string(20000, 'y') + " " + std::string(31744 - 20002, 'x') + " "},  // CR LF: two bytes of the file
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
    fake::setCodePages(c.processCodePage, 1252);
    if (c.configured) configure({{CFG_VM_OPTIONS, c.options}});
    fake::addFile(kOptionsFile, c.content);
    // Canaries behind the empty text show every byte that was written.
    buffer.assign(kArgsSize, 'Z');
    buffer[0] = '\0';
    std::string got = collectInto();
    EXPECT_TRUE(ok) << gState.failureReason;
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
  configure({{MSG_STARTUP_FAILED, "Start failed"},
             {CFG_RUNTIME_PATHS, "C:\\jre"},
             {CFG_MAIN_CLASS, "com.example.Main"},
             {CFG_SELF_ARCHIVE, "true"}});
  installRuntime("C:\\jre");
  fake::addFile(kOptionsFile, "-Dpercent=50%\r\n");
  ASSERT_EQ(kPrepareReady, prepareLaunch(""));
  EXPECT_STREQ("-classpath \"C:\\Apps\\tool.exe\" com.example.Main", gState.launcherArgs);

  SetUp();
  configure({{MSG_STARTUP_FAILED, "Start failed"},
             {CFG_RUNTIME_PATHS, "C:\\jre"},
             {CFG_MAIN_CLASS, "com.example.Main"},
             {CFG_SELF_ARCHIVE, "true"},
             {CFG_VM_OPTIONS, "-Dx=1"}});
  installRuntime("C:\\jre");
  fake::addFile(kOptionsFile, "-Dpercent=50%%\r\n");
  ASSERT_EQ(kPrepareReady, prepareLaunch(""));
  EXPECT_STREQ("-Dx=1 -Dpercent=50% -classpath \"C:\\Apps\\tool.exe\" com.example.Main", gState.launcherArgs);
}

}  // namespace
