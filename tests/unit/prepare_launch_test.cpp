// The preparation sequence: order of its steps, its three results and what
// each failure leaves for the error report.
#include "shell/prepare_launch.h"

#include <functional>
#include <sstream>
#include <vector>

#include "launcher_test.h"
#include "platform/platform.h"
#include "report/debug_log.h"

namespace {

// Runs prepareLaunch on a simulated Windows and checks its result, the texts and paths it leaves
// in the shared gState, and the lines of the debug log. The fixture sets up a start that succeeds,
// with a runtime, a main class and a Path; a test then changes what it is about. lines and
// expectInOrder show the order of the steps through the log, which a test closes before reading
// it. Tests that run a table call SetUp again for each row, so that no row sees what the one
// before it left.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Each expected line must appear, in this order (other lines may come between).
void expectInOrder(const std::string& text, const std::vector<std::string>& expected) {
  std::vector<std::string> actual = lines(text);
  size_t at = 0;
  for (const std::string& want : expected) {
    while (at < actual.size() && actual[at] != want) ++at;
    if (at == actual.size()) {
      ADD_FAILURE() << "missing, or out of order: \"" << want << "\"\nlog:\n" << text;
      return;
    }
    // The position moves past each line found, so a line expected twice, such as the two empty
    // ones, needs two matches.
    ++at;
  }
}

class PrepareLaunch : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    // A later configure in a test adds to these settings or replaces single ones; those it does
    // not name stay in force.
    configure({{CFG_ERROR_TITLE, "Titel"},
               {CFG_HELP_PAGE, "https://example.com/help"},
               {MSG_STARTUP_FAILED, "Start failed"},
               {CFG_RUNTIME_PATHS, "C:\\jre"},
               {CFG_MIN_RUNTIME_VERSION, "11"},
               {CFG_DOWNLOAD_PAGE, "https://example.com/java"},
               {MSG_WRONG_RUNTIME_VERSION, "Java is missing:"},
               {CFG_VM_OPTIONS, "-Dx=1"},
               {CFG_MAIN_CLASS, "com.example.Main"},
               {CFG_SELF_ARCHIVE, "true"},
               {CFG_PROCESS_PRIORITY, "32"}});
    // The runtime lies where CFG_RUNTIME_PATHS points, so the search finds it; removing this
    // folder is how tests make the search fail.
    installRuntime("C:\\jre");
    fake::setEnvVar("Path", "C:\\Windows");
  }
};

TEST_F(PrepareLaunch, ReadyWithRuntimeCommandLineAndEnvironment) {
  // VM options come first, then the executable itself as class path because CFG_SELF_ARCHIVE is
  // true, then the main class and the user's arguments. The launcher's own switch --qvn-debug is
  // not passed on.
  const std::string args = "-Dx=1 -classpath \"C:\\Apps\\tool.exe\" com.example.Main a b";
  const std::string argsLength = "Args length:\t" + std::to_string(args.size()) + "/32768 chars";
  ASSERT_EQ(kPrepareReady, prepareLaunch("--qvn-debug a b"));
  EXPECT_STREQ("C:\\jre\\bin\\javaw.exe", gState.launcherPath);
  EXPECT_STREQ("C:\\jre", gState.runtimeHome);
  EXPECT_EQ(args, gState.launcherArgs);
  EXPECT_EQ(32u, gState.priorityClass);
  EXPECT_EQ(257, gState.runtimeFlags);  // the runtime names a 64-Bit VM
  EXPECT_STREQ("C:\\Work", gState.oldWorkingDir);
  EXPECT_EQ("C:\\Windows;C:\\jre\\bin", fake::envVar("Path"));
  EXPECT_STREQ("Titel", gState.errorTitle);
  EXPECT_STREQ("Start failed", gState.errorMessage);
  EXPECT_STREQ("https://example.com/help", gState.errorUrl);
  EXPECT_TRUE(logIsOpen());  // stays open for the launch loop
  closeDebugLog();
  expectInOrder(log(),
                {"", "", "Version:\t3.50", "CmdLine:\tC:\\Apps\\tool.exe --qvn-debug a b", "JNI:\t\tNo", "WOW64:\t\tNo",
                 "Requires JDK:\tNo", "Launcher:\tC:\\jre\\bin\\javaw.exe", "Launcher args:\t" + args, argsLength});
  EXPECT_EQ(argsLength, lines(log()).back());
}

TEST_F(PrepareLaunch, StepsReadTheirSettingsInTheFixedOrder) {
  configure({{CFG_INSTANCE_MUTEX, "QuorvaneTestMutex"}, {CFG_START_DIR, "."}});
  // This switch also logs each setting as it is read, which is what makes the order visible; a
  // missing one appears as <NULL>.
  ASSERT_EQ(kPrepareReady, prepareLaunch("--qvn-debug-all"));
  closeDebugLog();
  // Title, help page, startup message, mutex, start directory, the search's
  // requirements and path list, priority, VM options, class target, arguments.
  expectInOrder(log(), {"JNI:\t\tNo",
                        "WOW64:\t\tNo",
                        "Resource 10:\tTitel",
                        "Resource 22:\thttps://example.com/help",
                        "Resource 101:\tStart failed",
                        "Resource 23:\tQuorvaneTestMutex",
                        "Create mutex:\tQuorvaneTestMutex",
                        "Resource 8:\t.",
                        "Working dir:\tC:\\Apps\\.",
                        "jreSearch()",
                        "Resource 18:\t<NULL>",
                        "Resource 29:\t<NULL>",
                        "Resource 2:\t11",
                        "Resource 3:\t<NULL>",
                        "Resource 1:\tC:\\jre",
                        "Check launcher:\tC:\\jre\\bin\\javaw.exe (OK)",
                        "Resource 20:\t32",
                        "Resource 12:\t-Dx=1",
                        "Resource 15:\tcom.example.Main",
                        "Resource 13:\t<NULL>",
                        "Launcher:\tC:\\jre\\bin\\javaw.exe"});
}

TEST_F(PrepareLaunch, WithoutSwitchOrVariableNoLogIsWritten) {
  ASSERT_EQ(kPrepareReady, prepareLaunch(""));
  EXPECT_FALSE(fake::fileExists(kLogPath));
  EXPECT_EQ(0, fake::streamsOpened());
}

TEST_F(PrepareLaunch, Wow64IsDetectedAndLogged) {
  fake::setWow64(true);
  ASSERT_EQ(kPrepareReady, prepareLaunch("--qvn-debug"));
  closeDebugLog();
  EXPECT_EQ(1, gState.wow64);
  EXPECT_EQ(0, gState.process64Bit);
  expectInOrder(log(), {"JNI:\t\tNo", "WOW64:\t\tYes"});
}

TEST_F(PrepareLaunch, ASixtyFourBitProcessIsNoWow64OneButOn64BitWindows) {
  fake::setProcess64Bit(true);
  ASSERT_EQ(kPrepareReady, prepareLaunch("--qvn-debug"));
  closeDebugLog();
  EXPECT_EQ(0, gState.wow64);
  EXPECT_EQ(1, gState.process64Bit);
  // The 64-bit process is proof enough of a 64-bit Windows, though the WOW64 flag is 0; the flag
  // alone does not tell the system's width.
  EXPECT_TRUE(onWindows64());
  expectInOrder(log(), {"JNI:\t\tNo", "WOW64:\t\tNo"});
}

// The texts show how far a start came. Without a runtime the message is put together from its
// text, the wanted version 11 and what was found, and the download page replaces the help page.
// For Path, 32760 characters and the 11 of ";C:\jre\bin" make 32771, above the 32767 that Windows
// allows for a variable.
TEST_F(PrepareLaunch, EachFailureLeavesItsTextsForTheReport) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* title;
    const char* message;
    const char* url;
  } cases[] = {
      {"no module handle", [] { fake::setModulePresent(false); }, "", "", ""},
      // The configured texts are read for the report even without the path.
      {"no executable path", [] { fake::failModuleFileName(6); }, "Titel", "Start failed", ""},
      {"startup message missing", [] { fake::removeResource(101); }, "Titel", "", "https://example.com/help"},
      {"no runtime fits", [] { fake::removePath("C:\\jre"); }, "Titel", "Java is missing: 11\nFound: no Java runtime.",
       "https://example.com/java"},
      {"Path cannot be extended", [] { fake::setEnvVar("Path", std::string(32760, 'p')); }, "Titel", "Start failed",
       "https://example.com/help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Has to follow SetUp, which would otherwise undo the row's change.
    c.arrange();
    EXPECT_EQ(kPrepareFailed, prepareLaunch("--qvn-debug"));
    EXPECT_STREQ(c.title, gState.errorTitle);
    EXPECT_STREQ(c.message, gState.errorMessage);
    EXPECT_STREQ(c.url, gState.errorUrl);
    closeDebugLog();
  }
}

TEST_F(PrepareLaunch, MissingStartupMessageStopsBeforeEverythingElse) {
  fake::removeResource(101);
  configure({{CFG_INSTANCE_MUTEX, "QuorvaneTestMutex"}, {CFG_START_DIR, "sub"}});
  fake::addDirectory("C:\\Apps\\sub");
  EXPECT_EQ(kPrepareFailed, prepareLaunch("--qvn-debug"));
  EXPECT_EQ(0u, plat::lastError());  // the report shows no system text
  // No mutex, the old directory and the old Path show that the message is checked before the steps
  // that change something outside gState.
  EXPECT_TRUE(fake::mutexRequests().empty());
  EXPECT_EQ("C:\\Work", fake::currentDirectory());
  EXPECT_EQ("C:\\Windows", fake::envVar("Path"));
  closeDebugLog();
  EXPECT_EQ("Error:\t\tStartup error message not defined.", lines(log()).back());
}

TEST_F(PrepareLaunch, AnotherInstanceChangesNothing) {
  configure({{CFG_INSTANCE_MUTEX, "QuorvaneTestMutex"}, {CFG_START_DIR, "sub"}});
  fake::addDirectory("C:\\Apps\\sub");
  fake::addForeignMutex("QuorvaneTestMutex");
  EXPECT_EQ(kPrepareOtherInstance, prepareLaunch("--qvn-debug"));
  // The mutex is tried before the directory is changed and a runtime is searched, so a second
  // start leaves directory, Path and launcher path as they were.
  EXPECT_EQ("C:\\Work", fake::currentDirectory());
  EXPECT_EQ("C:\\Windows", fake::envVar("Path"));
  EXPECT_STREQ("", gState.launcherPath);
  closeDebugLog();
  std::string text = log();
  EXPECT_EQ(std::string::npos, text.find("Requires JDK"));
  EXPECT_EQ("Error:\t\tInstance already exists.", lines(text).back());
}

// Only the last extension is cut, so tool.v2.exe gives tool.v2; a name that is nothing but an
// extension is kept whole, since the title would otherwise be empty.
TEST_F(PrepareLaunch, WithoutATitleTheBoxesCarryTheProgramsName) {
  struct Case {
    const char* exePath;
    const char* title;
  } cases[] = {
      {"C:\\Apps\\Sweet Home 3D.exe", "Sweet Home 3D"},
      {"C:\\Apps\\tool.v2.exe", "tool.v2"},
      {"C:\\Apps\\tool", "tool"},
      {"C:\\.exe", ".exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exePath);
    SetUp();
    fake::setExecutablePath(c.exePath);
    fake::removeResource(10);
    fake::removePath("C:\\jre");
    EXPECT_EQ(kPrepareFailed, prepareLaunch(""));
    EXPECT_STREQ(c.title, gState.errorTitle);
  }
}

TEST_F(PrepareLaunch, RuntimeHomeWithTrailingBackslashGetsNoDoubledSeparator) {
  configure({{CFG_RUNTIME_PATHS, "C:\\jre\\"}});
  ASSERT_EQ(kPrepareReady, prepareLaunch(""));
  // The configured folder already ends in a backslash, so no other one may be added before bin
  // here.
  EXPECT_STREQ("C:\\jre\\bin\\javaw.exe", gState.launcherPath);
  EXPECT_EQ("C:\\Windows;C:\\jre\\\\bin", fake::envVar("Path"));
}

// Text that the launcher's code page cannot hold: Path passes through
// unchanged, a value the launcher would have to write again, or an argument,
// stops the start with its reason; a ';' in the executable's path would split
// the class path.
TEST_F(PrepareLaunch, TextTheLauncherCannotPassOnUnchangedStopsTheStart) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // Null stands for a third kind of row, whose start fails with a reason that the loop puts
    // together from its parts.
    const char* reason;  // "" for a start
  } cases[] = {
      {"a Path folder outside the code page",
       [] { fake::setEnvVarOutsideCodePage("Path", "C:\\Windows;Z:\\tmp\\Odir"); }, ""},
      {"a referenced variable outside the code page",
       [] {
         // %DATA% in the options makes the launcher write the value out itself, in its code page,
         // which cannot hold it; the start has to stop and name the variable.
         fake::setEnvVarOutsideCodePage("DATA", "Z:\\Odata");
         configure({{CFG_VM_OPTIONS, "-Ddata=%DATA%"}});
       },
       "The environment variable DATA holds characters that this launcher's code page cannot represent, so the "
       "launcher cannot pass its value on unchanged. Use a launcher built in Unicode mode."},
      {"only the program's name outside the code page", [] { fake::setCommandLineOutsideCodePage(true); },
       kArgumentOutsideCodePageReason},
      {"an argument outside the code page, named",
       [] { fake::setCommandLineOutsideCodePage(true, "C:\\Docs\\???? ?.sh3d"); },
       "The application cannot be given the argument \"C:\\Docs\\???? ?.sh3d\": it holds characters that this "
       "launcher's code page cannot represent (shown as '?'), so the application would get other characters in "
       "their place. Rename the file with characters of the system's language only, or ask the application's "
       "publisher for a launcher built in Unicode mode."},
      {"an argument as long as the buffer allows, the reason still bounded",
       [] { fake::setCommandLineOutsideCodePage(true, std::string(300, '?')); }, nullptr},
      {"a ';' in the folder, the archive appended", [] { fake::setExecutablePath("C:\\A;B\\tool.exe"); },
       "The path of this program holds a ';', which Java takes as the end of a class path entry: the application "
       "would not find its classes. Move it to a folder whose name has no ';'."},
      {"a ';' in the folder, the class path without it",
       [] {
         fake::setExecutablePath("C:\\A;B\\tool.exe");
         // With the archive off, the executable's path is no part of the class path, so its ';'
         // cannot split anything.
         configure({{CFG_SELF_ARCHIVE, "false"}, {CFG_CLASS_PATH, "C:\\lib\\app.jar"}});
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    if (c.reason == nullptr) {
      // The argument is cut to the path buffer; the reason ends whole.
      EXPECT_EQ(kPrepareFailed, prepareLaunch("--qvn-debug"));
      std::string reason = gState.failureReason;
      // Of the argument's 300 characters kPathSize - 1 are left, the last place of the buffer
      // being the null's.
      EXPECT_EQ(std::string(kNamedArgumentReasonStart) + std::string(kPathSize - 1, '?') + kNamedArgumentReasonEnd,
                reason);
      closeDebugLog();
      continue;
    }
    // An empty reason means that the start must succeed, and gState.failureReason must then be
    // empty too.
    EXPECT_EQ(c.reason[0] == '\0' ? kPrepareReady : kPrepareFailed, prepareLaunch("--qvn-debug"));
    EXPECT_STREQ(c.reason, gState.failureReason);
    closeDebugLog();
  }
}

TEST_F(PrepareLaunch, PathIsExtendedInPlaceWithItsForeignFoldersKept) {
  fake::setEnvVarOutsideCodePage("Path", "C:\\Windows;Z:\\tmp\\Odir");
  ASSERT_EQ(kPrepareReady, prepareLaunch(""));
  EXPECT_EQ("C:\\Windows;Z:\\tmp\\Odir;C:\\jre\\bin", fake::envVar("Path"));
  // The variable keeps its foreign characters: reading it into the code page and writing it back
  // would have put other ones in their place.
  EXPECT_TRUE(fake::envVarOutsideCodePage("Path"));
}

TEST_F(PrepareLaunch, WithoutOptionsTheArgumentsBeginWithTheTarget) {
  // Resource 12 holds the VM options. With none, no blank may be left in front of -classpath.
  fake::removeResource(12);
  ASSERT_EQ(kPrepareReady, prepareLaunch(""));
  EXPECT_STREQ("-classpath \"C:\\Apps\\tool.exe\" com.example.Main", gState.launcherArgs);
}

TEST_F(PrepareLaunch, AnExecutablePathTheSystemCutsFailsTheStart) {
  // 3 for the drive, 250 letters, the separator and the 12 of toolname.exe make 266, more than the
  // 260 characters of a classic Windows path.
  std::string dir = "C:\\" + std::string(250, 'd');
  fake::setExecutablePath(dir + "\\toolname.exe");  // 266 characters
  EXPECT_EQ(kPrepareFailed, prepareLaunch("--qvn-debug"));
  EXPECT_EQ(206u, plat::lastError());
  EXPECT_STREQ("Titel", gState.errorTitle);
  EXPECT_STREQ(kPathTooLongReason, gState.failureReason);
  // No log is open in spite of the switch, so the reason has to reach the user through gState.
  EXPECT_FALSE(logIsOpen());
}

TEST_F(PrepareLaunch, AnExecutablePathOutsideTheCodePageIsExplained) {
  // The path cannot be had at all here, yet title and message are still read, so the report has
  // its texts besides the reason.
  fake::failModuleFileName(plat::kErrorNoUnicodeTranslation);
  EXPECT_EQ(kPrepareFailed, prepareLaunch("--qvn-debug"));
  EXPECT_STREQ("Titel", gState.errorTitle);
  EXPECT_STREQ("Start failed", gState.errorMessage);
  EXPECT_STREQ(kPathOutsideCodePageReason, gState.failureReason);
}

}  // namespace
