// Choosing the runtime: the requirements, the configured path list with its
// cleaning of entries, and the fall-back to the registry.
#include "runtime/runtime_search.h"

#include <cstring>
#include <functional>
#include <string>

#include "launcher_test.h"
#include "platform/platform.h"
#include "report/debug_log.h"

namespace {

const char kExe[] = "C:\\App\\app.exe";
// Index of the last backslash in kExe. Relative entries are appended after it, so "jre" becomes
// "C:\App\jre".
const int kExeDir = 6;

// The old runtime of these tests: 1.8 compares as 1.008 and is below a minimum of 11, which
// compares as 1.011.
const char kJava8_64[] =
    "java version \"1.8.0_281\"\n"
    "Java(TM) SE Runtime Environment (build 1.8.0_281-b09)\n"
    "Java HotSpot(TM) 64-Bit Server VM (build 25.281-b09, mixed mode)\n";
// Meets a minimum of 11 but is 32-bit, so it is refused once a 64-bit runtime is required.
const char kJava11_32[] =
    "openjdk version \"11.0.21\" 2023-10-17\n"
    "OpenJDK Runtime Environment Temurin-11.0.21+9 (build 11.0.21+9)\n"
    "OpenJDK Server VM Temurin-11.0.21+9 (build 11.0.21+9, mixed mode)\n";
// New enough and 64-bit; most tests put it behind other entries to see whether the search gets
// that far.
const char kJava21_64[] =
    "openjdk version \"21.0.2\" 2024-01-16\n"
    "OpenJDK Runtime Environment (build 21.0.2+13-58)\n"
    "OpenJDK 64-Bit Server VM (build 21.0.2+13-58, mixed mode, sharing)\n";

// Configuration IDs used here.
const unsigned kRuntimePaths = 1;
// Also decides how the search goes on: with a minimum the registry follows the path list, without
// one the search ends there.
const unsigned kMinVersion = 2;
const unsigned kMaxVersion = 3;
const unsigned kNeedsCompiler = 18;
const unsigned kNeeds64Bit = 29;
// Becomes the error's address when a search with a minimum fails; without a minimum an address set
// earlier stays.
const unsigned kDownloadPage = 21;
// The first line of the error message when no minimum is set; it is shown without a version.
const unsigned kNoRuntime = 102;
// The first line when a minimum is set, followed by a space and the minimum as configured, as in
// "Wrong Java: 11".
const unsigned kWrongVersion = 103;

// Fixture for the search tests. The search reads its settings from the configuration and leaves
// its result in gState, so each test arranges the first and checks the second.
class RuntimeSearch : public LauncherTest {
 protected:
  // Also called by hand for each row of one table below, so it must be able to run several times
  // within a test.
  void SetUp() override {
    LauncherTest::SetUp();
    fake::setExecutablePath(kExe);
  }
  void TearDown() override {
    // A search may probe several runtimes and open several registry keys, and both kinds have to
    // be closed whether it succeeds or fails.
    EXPECT_EQ(0, fake::openHandleCount());
    EXPECT_EQ(0, fake::openRegKeyCount());
    LauncherTest::TearDown();
  }
  // The log goes to the fixture's usual place, which log() reads.
  static size_t startLog(const char* tail = "--qvn-debug") {
    EXPECT_EQ(1, openLogFor(tail, "C:\\Apps\\tool.exe", 7));
    return log().size();
  }
  static bool logHas(const std::string& line) { return log().find(line) != std::string::npos; }
  // Joins the command lines in the order they were started, so one comparison covers which
  // runtimes were asked, how often and in what order.
  static std::string probes() {
    std::string list;
    for (const fake::ProcessCall& call : fake::processCalls()) list += call.commandLine + "\n";
    return list;
  }
};

// A last "bin" is cut in any case and after either slash, but not when a backslash follows it or
// when it is part of a longer name. It is looked for before quotes are removed: in "C:\jre\bin"
// with quotes around it, the text ends in a quote, so "bin" stays. A colon or two leading
// backslashes make an entry absolute; the rest, even "/opt/jre", goes behind the program's folder.
TEST_F(RuntimeSearch, EntriesAreCleanedIntoCandidateHomes) {
  struct Case {
    const char* entry;
    const char* candidate;
  } cases[] = {
      {"C:\\Program Files\\Java\\jdk-17\\bin", "C:\\Program Files\\Java\\jdk-17"},
      {"C:\\jre\\BIN", "C:\\jre"},
      {"C:/jre/bin", "C:/jre"},
      {"C:\\jre/bin", "C:\\jre"},
      {"\"C:\\Program Files\\Java\\jre\"\\bin", "C:\\Program Files\\Java\\jre"},
      {"\"C:\\jre\\bin\"", "C:\\jre\\bin"},
      {"C:\\jre\\bin\\", "C:\\jre\\bin\\"},
      {"jre", "C:\\App\\jre"},
      {"..\\jre", "C:\\App\\..\\jre"},
      {"\\\\server\\share\\jre", "\\\\server\\share\\jre"},
      {"D:jre", "D:jre"},
      {"/opt/jre", "C:\\App\\/opt/jre"},
      {"\\bin", "C:\\App\\"},
      {"C:\\jre\\binary", "C:\\jre\\binary"},
      {"C:\\jre\\sbin", "C:\\jre\\sbin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    fake::reset();
    gState = LauncherState();
    // Set again because the reset has replaced the fakes that SetUp() prepared.
    fake::setExecutablePath(kExe);
    configure({{kRuntimePaths, c.entry}});
    size_t from = startLog();
    // Calls the path search directly, so no registry search can follow and change launcherPath.
    EXPECT_EQ(0, pathJreSearch(kExe, kExeDir));
    // Nothing is installed, so the candidate is left in launcherPath.
    EXPECT_STREQ(c.candidate, gState.launcherPath);
    std::string launcher = c.candidate;
    // Builds the expected launcher path with a single separator: "C:\jre\bin\" gives
    // "C:\jre\bin\bin\javaw.exe", while "C:\jre" gets a backslash first.
    if (launcher.back() != '\\') launcher += "\\";
    EXPECT_EQ(std::string("JRE paths:\t") + c.entry + "\nCheck launcher:\t" + launcher + "bin\\javaw.exe (not found)\n",
              log().substr(from));
    EXPECT_EQ(0, gState.runtimeFlags);
    closeDebugLog();
  }
}

// Works in place and closes each gap, so runs of the character vanish as well, and a text made up
// of nothing else becomes empty.
TEST_F(RuntimeSearch, StripCharRemovesEveryOccurrence) {
  struct Case {
    const char* text;
    char ch;
    const char* result;
  } cases[] = {
      {"\"C:\\Program Files\\jre\"", '"', "C:\\Program Files\\jre"},
      {"a\"\"b\"c", '"', "abc"},
      {"\"\"\"", '"', ""},
      {"", '"', ""},
      {"no quotes", '"', "no quotes"},
      {"a;b;;c", ';', "abc"},
  };
  for (const Case& c : cases) {
    char buffer[32];
    // Fills the whole buffer so that the last byte can show a write past the text; the longest
    // text here, 22 characters and a terminator, does not reach it.
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, c.text);
    stripChar(buffer, c.ch);
    EXPECT_STREQ(c.result, buffer) << c.text;
    EXPECT_EQ('#', buffer[sizeof buffer - 1]);
  }
}

// An unset variable is replaced by nothing, so the list starts with an empty entry, which is
// passed over without a check line. The variable is set as "Path" and asked for as "PATH", so the
// name has to match without regard to case.
TEST_F(RuntimeSearch, ThisBuildsConfigurationFindsAKitOnPath) {
  configure({{kRuntimePaths, "%JAVA_HOME%;%PATH%"}, {kMinVersion, "11"}});
  fake::setEnvVar("Path", "C:\\Windows\\system32;C:\\Windows;C:\\Program Files\\Java\\jdk-17\\bin;C:\\Tools");
  installRuntime("C:\\Program Files\\Java\\jdk-17");
  size_t from = startLog();
  ASSERT_EQ(1, jreSearch(kExe, kExeDir));
  EXPECT_STREQ("C:\\Program Files\\Java\\jdk-17", gState.runtimeHome);
  EXPECT_STREQ("C:\\Program Files\\Java\\jdk-17", gState.launcherPath);
  // 257 is 1 + 256. The 32-bit runtime in the next test gives 1, so the 256 stands for a 64-bit
  // runtime.
  EXPECT_EQ(257, gState.runtimeFlags);
  // The configured text is kept beside the comparable form: the first goes into messages, the
  // second into comparisons.
  EXPECT_STREQ("11", gState.minVersionText);
  EXPECT_STREQ("1.011.000", gState.minVersion);
  EXPECT_STREQ("", gState.maxVersion);
  EXPECT_EQ("\"C:\\Program Files\\Java\\jdk-17\\bin\\javaw.exe\" -version\n", probes());
  // The path list gave a result, so the registry must not even be opened.
  EXPECT_TRUE(fake::regOpens().empty());
  // The complete log fixes the order: requirements first, then the substitutions, the resulting
  // list and one check for each entry. C:\Tools has no line because the search ended at the kit
  // before it.
  EXPECT_EQ(
      "Requires JDK:\tNo\n"
      "Requires 64-Bit: No\n"
      "Java min ver:\t1.011.000\n"
      "Java max ver:\t\n"
      "Substitute:\tJAVA_HOME = \n"
      "Substitute:\tPATH = C:\\Windows\\system32;C:\\Windows;C:\\Program Files\\Java\\jdk-17\\bin;C:\\Tools\n"
      "JRE paths:\t;C:\\Windows\\system32;C:\\Windows;C:\\Program Files\\Java\\jdk-17\\bin;C:\\Tools\n"
      "Check launcher:\tC:\\Windows\\system32\\bin\\javaw.exe (not found)\n"
      "Check launcher:\tC:\\Windows\\bin\\javaw.exe (not found)\n"
      "Check launcher:\tC:\\Program Files\\Java\\jdk-17\\bin\\javaw.exe (OK)\n"
      "Version string: 1.017.000_009 / 64-Bit (OK)\n",
      log().substr(from));
}

// The order of the list decides, not the highest version. Java 8 is probed and refused, 11 is
// accepted, and 21 is not started at all. The empty entries at the start, in the middle and at the
// end cost nothing.
TEST_F(RuntimeSearch, FirstAcceptableEntryWinsWhateverTheVersions) {
  configure({{kRuntimePaths, ";;C:\\jre8\\bin;C:\\jdk11;;C:\\jdk21;"}, {kMinVersion, "11"}});
  installRuntime("C:\\jre8", kJava8_64);
  installRuntime("C:\\jdk11", kJava11_32);
  installRuntime("C:\\jdk21", kJava21_64);
  ASSERT_EQ(1, jreSearch(kExe, kExeDir));
  EXPECT_STREQ("C:\\jdk11", gState.runtimeHome);
  EXPECT_STREQ("C:\\jdk11", gState.launcherPath);
  EXPECT_EQ(1, gState.runtimeFlags);  // a 32-bit runtime
  EXPECT_EQ("\"C:\\jre8\\bin\\javaw.exe\" -version\n\"C:\\jdk11\\bin\\javaw.exe\" -version\n", probes());
}

// Refused homes are not remembered, so C:\jre is started twice before C:\jdk21 makes the third
// call.
TEST_F(RuntimeSearch, SameDirectoryTwiceIsCheckedTwice) {
  configure({{kRuntimePaths, "C:\\jre;C:\\jre;C:\\jdk21"}, {kMinVersion, "11"}});
  installRuntime("C:\\jre", kJava8_64);
  installRuntime("C:\\jdk21", kJava21_64);
  ASSERT_EQ(1, jreSearch(kExe, kExeDir));
  EXPECT_STREQ("C:\\jdk21", gState.runtimeHome);
  EXPECT_EQ(3u, fake::processCalls().size());
}

// A 32-bit system cannot run a 64-bit runtime, so the list is refused as a whole, with one line
// and no process. A 32-bit process on a 64-bit system may search.
TEST_F(RuntimeSearch, SixtyFourBitRequiredOnA32BitSystemSkipsThePathList) {
  struct Case {
    Machine machine;
    int found;
  } cases[] = {{Machine::kWindows32, 0}, {Machine::kWow64, 1}, {Machine::kProcess64, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(machineName(c.machine));
    fake::reset();
    gState = LauncherState();
    fake::setExecutablePath(kExe);
    configure({{kRuntimePaths, "C:\\jdk21"}, {kNeeds64Bit, "true"}});
    installRuntime("C:\\jdk21", kJava21_64);
    runOn(c.machine);
    // Set by hand because the path search is called directly here, without jreSearch(), which
    // would work out the requirement from the configuration.
    gState.requires64Bit = 1;
    size_t from = startLog();
    EXPECT_EQ(c.found, pathJreSearch(kExe, kExeDir));
    EXPECT_EQ(c.found ? 1u : 0u, fake::processCalls().size());
    // Compares the whole log, so the refusal has to be the first and last thing written.
    bool refused = log().substr(from) == "JRE:\t\tCannot use 64-bit runtime on 32-bit OS.\n";
    EXPECT_EQ(!c.found, refused) << log().substr(from);
    closeDebugLog();
  }
}

TEST_F(RuntimeSearch, SixtyFourBitRequiredRejectsA32BitRuntime) {
  configure({{kRuntimePaths, "C:\\jdk11;C:\\jdk21"}, {kNeeds64Bit, "true"}});
  installRuntime("C:\\jdk11", kJava11_32);
  installRuntime("C:\\jdk21", kJava21_64);
  fake::setWow64(true);
  // Marks the system as 64-bit in the state the search reads; on a 32-bit one the path list would
  // be refused, as in the test above.
  gState.wow64 = 1;
  startLog();
  ASSERT_EQ(1, jreSearch(kExe, kExeDir));
  EXPECT_STREQ("C:\\jdk21", gState.runtimeHome);
  EXPECT_EQ(257, gState.runtimeFlags);
  EXPECT_TRUE(logHas("Requires 64-Bit: Yes\n"));
  EXPECT_TRUE(logHas("Version string: 1.011.000_021 / 32-Bit (Ignore)\n"));
}

// A maximum alone does not open the registry. The fit runtime registered there makes sure that a
// search of it would be noticed.
TEST_F(RuntimeSearch, WithoutMinimumTheRegistryIsNotSearched) {
  configure({{kRuntimePaths, "C:\\broken"},
             {kMaxVersion, "17"},
             {kNoRuntime, "This application needs Java."},
             {kWrongVersion, "Wrong Java:"},
             {kDownloadPage, "https://example.com/java"}});
  installRuntime("C:\\broken", "Error: could not find java.dll\n");
  // The length 9 covers the 8 characters of the path and its terminator, so the stored value
  // includes the zero; without a length the string would stop before it.
  fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\JavaSoft\\JDK\\17", "JavaHome", std::string("C:\\jdk17\0", 9));
  installRuntime("C:\\jdk17");
  // Set beforehand to see that the configured download page does not replace it in this case.
  std::strcpy(gState.errorUrl, "https://example.com/help");
  EXPECT_EQ(0, jreSearch(kExe, kExeDir));
  EXPECT_EQ(1u, fake::processCalls().size());  // the broken runtime was still probed
  EXPECT_TRUE(fake::regOpens().empty());
  // The second line names the broken runtime, since its folder exists and it was asked.
  EXPECT_STREQ("This application needs Java.\nFound: C:\\broken (its version could not be read).", gState.errorMessage);
  EXPECT_STREQ("https://example.com/help", gState.errorUrl);
  EXPECT_EQ(0, gState.runtimeFlags);
}

// The runtime in the list is too old, so the search moves on to the registry and takes the home
// registered there.
TEST_F(RuntimeSearch, WithMinimumTheRegistryFollowsThePathList) {
  configure({{kRuntimePaths, "C:\\jre8"}, {kMinVersion, "11"}});
  installRuntime("C:\\jre8", kJava8_64);
  fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\JavaSoft\\JDK\\17", "JavaHome", std::string("C:\\jdk17\0", 9));
  installRuntime("C:\\jdk17");
  size_t from = startLog("--qvn-debug-all");
  ASSERT_EQ(1, jreSearch(kExe, kExeDir));
  EXPECT_STREQ("C:\\jdk17", gState.runtimeHome);
  EXPECT_STREQ("C:\\jdk17", gState.launcherPath);
  // No 256 here, although this runtime's own output is 64-bit: for a registered runtime the flag
  // does not come from that output.
  EXPECT_EQ(1, gState.runtimeFlags);
  // The detailed level marks each search's entry.
  std::string lines = log().substr(from);
  size_t at = 0;
  for (const char* mark :
       {"jreSearch()\n", "pathJreSearch()\n", "Check Java Version: C:\\jre8 min=1.011.000 max=\n",
        "registryJreSearch()\n", "findRegistryJavaHome()\n", "Runtime used:\t1.017.000 (32-bit)\n"}) {
    // Starts looking where the last mark was found, so a mark that is present but too early counts
    // as missing.
    size_t found = lines.find(mark, at);
    ASSERT_NE(std::string::npos, found) << "missing or out of order: " << mark << "\n" << lines;
    at = found;
  }
}

TEST_F(RuntimeSearch, NothingFoundComposesTheMessage) {
  configure({{kRuntimePaths, "C:\\jre8"},
             {kMinVersion, "11"},
             {kWrongVersion, "Wrong Java:"},
             {kDownloadPage, "https://example.com/java"}});
  installRuntime("C:\\jre8", kJava8_64);
  EXPECT_EQ(0, jreSearch(kExe, kExeDir));
  // The probe's read ended on a broken pipe; that code is no reason to show.
  EXPECT_EQ(0u, plat::lastError());
  // The minimum is shown as configured, "11", and the runtime's version as it printed it; neither
  // appears in the comparable form.
  EXPECT_STREQ("Wrong Java: 11\nFound: Java 1.8.0_281 in C:\\jre8 (too old).", gState.errorMessage);
  EXPECT_STREQ("https://example.com/java", gState.errorUrl);
  EXPECT_EQ(0, gState.runtimeFlags);
  EXPECT_STREQ("", gState.runtimeHome);
}

// The message's last line names each candidate the search rejected and why,
// in the order it met them; places that are not there are not named.
TEST_F(RuntimeSearch, TheMessageSaysWhatTheSearchFound) {
  // Each row starts from the same two entries, C:\missing and C:\jre8. The first is not there and
  // so must not turn up in any expected line.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* found;  // the message's line after the configured text
  } cases[] = {
      {"nothing anywhere", [] {}, "Found: no Java runtime."},
      {"too old in a configured place", [] { installRuntime("C:\\jre8", kJava8_64); },
       "Found: Java 1.8.0_281 in C:\\jre8 (too old)."},
      {"too new",
       [] {
         // Adds to the settings made before the row runs: the path list still holds, or C:\jre8
         // would not be named.
         configure({{kMaxVersion, "17"}});
         installRuntime("C:\\jre8", kJava21_64);
       },
       "Found: Java 21.0.2 in C:\\jre8 (too new)."},
      {"32-bit where 64-bit is needed",
       [] {
         gState.wow64 = 1;
         configure({{kNeeds64Bit, "true"}});
         installRuntime("C:\\jre8", kJava11_32);
       },
       "Found: Java 11.0.21 in C:\\jre8 (32-bit, a 64-bit one is needed)."},
      {"a runtime's folder without its program", [] { fake::addDirectory("C:\\jre8\\bin"); },
       "Found: C:\\jre8 (no bin\\javaw.exe)."},
      {"a folder that is no runtime's", [] { fake::addDirectory("C:\\jre8"); }, "Found: no Java runtime."},
      {"no compiler where a JDK is needed",
       [] {
         // The launcher exists, so the missing compiler is the reason given and the version is not
         // mentioned.
         configure({{kNeedsCompiler, "true"}});
         installRuntime("C:\\jre8", kJava21_64);
       },
       "Found: C:\\jre8 (no bin\\javac.exe, a JDK is needed)."},
      {"a runtime that gives no version", [] { installRuntime("C:\\jre8", "Error: could not find java.dll\n"); },
       "Found: C:\\jre8 (its version could not be read)."},
      {"registered too old, named once for both keys",
       [] {
         installRuntime("C:\\jre8", kJava8_64);
         // The version in this entry comes from the key's name, 1.8. Both keys lead to the same
         // words, which appear once, while the same home found through the path list keeps an
         // entry of its own.
         fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\JavaSoft\\JRE\\1.8", "JavaHome",
                           std::string("C:\\jre8\0", 8));
         fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\JavaSoft\\JDK\\1.8", "JavaHome",
                           std::string("C:\\jre8\0", 8));
       },
       "Found: Java 1.8.0_281 in C:\\jre8 (too old); Java 1.8 (registered, too old)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings the fixture back to its start for each row, as a reset at the top of the loop does in
    // other tests.
    SetUp();
    configure({{kRuntimePaths, "C:\\missing;C:\\jre8"}, {kMinVersion, "11"}, {kWrongVersion, "Java 11 is needed:"}});
    c.arrange();
    EXPECT_EQ(0, jreSearch(kExe, kExeDir));
    std::string message = gState.errorMessage;
    // Drops the configured first line and compares all that follows, so a further line or entry
    // would fail.
    EXPECT_EQ(c.found, message.substr(message.find('\n') + 1));
  }
}

// Candidates beyond the room of the list are left out, and the line says so;
// the configured text before it is never cut.
TEST_F(RuntimeSearch, TheFoundLineIsBounded) {
  std::string paths;
  // Each entry takes about 48 characters, "Java 1.8.0_281 in C:\runtimes\java-0 (too old); ", so
  // forty of them need over 1900, more than the list has room for.
  for (int i = 0; i < 40; ++i) {
    std::string home = "C:\\runtimes\\java-" + std::to_string(i);
    installRuntime(home, kJava8_64);
    paths += home + ";";
  }
  std::string configured(400, 'm');
  configure({{kRuntimePaths, paths}, {kMinVersion, "11"}, {kWrongVersion, configured}});
  EXPECT_EQ(0, jreSearch(kExe, kExeDir));
  std::string message = gState.errorMessage;
  // Position 0 means the message begins with the uncut text of 400 characters, the minimum and the
  // first candidate met.
  EXPECT_EQ(0u, message.find(configured + " 11\nFound: Java 1.8.0_281 in C:\\runtimes\\java-0 (too old); "));
  // The six characters are the separator "; ", three dots for what was left out and the full stop
  // that ends the line.
  EXPECT_EQ("; ....", message.substr(message.size() - 6));
  // Strictly smaller, since the terminator needs a byte of the buffer as well.
  EXPECT_LT(message.size(), sizeof gState.errorMessage);
  EXPECT_LT(std::string(gState.runtimesFound).size(), sizeof gState.runtimesFound);
}

// Without a list the path search returns 0 and starts nothing, and jreSearch() still goes on to
// the registry because a minimum is set.
TEST_F(RuntimeSearch, MissingPathListLeavesOnlyTheRegistry) {
  configure({{kMinVersion, "11"}, {kNeedsCompiler, "true"}});
  EXPECT_EQ(0, pathJreSearch(kExe, kExeDir));
  EXPECT_EQ(0, jreSearch(kExe, kExeDir));
  EXPECT_EQ(1, gState.requiresJdk);
  EXPECT_TRUE(fake::processCalls().empty());
  EXPECT_FALSE(fake::regOpens().empty());
}

// A candidate longer than 259 characters would be cut into another
// directory's name: it is skipped with a warning and the next entry is tried.
TEST_F(RuntimeSearch, CandidateTooLongForAPathIsSkipped) {
  const std::string longAbsolute = "C:\\" + std::string(257, 'a');  // 260 characters
  const std::string longRelative = std::string(253, 'r');           // "C:\App\" + 253 = 260
  const std::string fitsAbsolute = "C:\\" + std::string(256, 'f');  // 259 characters: tried
  const std::string fitsRelative = std::string(252, 'q');           // "C:\App\" + 252 = 259: tried
  // The last entry is one that can be accepted, so finding it proves that neither a skipped nor a
  // failed candidate ends the search.
  configure({{kRuntimePaths, "%LONG1%;%LONG2%;%FITS1%;%FITS2%;C:\\jdk21"}, {kMinVersion, "11"}});
  fake::setEnvVar("LONG1", longAbsolute);
  fake::setEnvVar("LONG2", longRelative);
  fake::setEnvVar("FITS1", fitsAbsolute);
  fake::setEnvVar("FITS2", fitsRelative);
  installRuntime("C:\\jdk21", kJava21_64);
  startLog();
  ASSERT_EQ(1, jreSearch(kExe, kExeDir));
  EXPECT_STREQ("C:\\jdk21", gState.runtimeHome);
  EXPECT_TRUE(logHas("Warning:\tRuntime path too long, skipped: " + longAbsolute + "\n"));
  // The warning shows the entry as it was listed, without the program's folder, although the
  // length was judged with those 7 characters included.
  EXPECT_TRUE(logHas("Warning:\tRuntime path too long, skipped: " + longRelative + "\n"));
  EXPECT_FALSE(logHas("skipped: " + fitsAbsolute + "\n"));
  EXPECT_FALSE(logHas("skipped: " + fitsRelative + "\n"));
  // The two that fit were checked (their launcher path cannot exist).
  EXPECT_TRUE(logHas("Check launcher:\t" + fitsAbsolute));
  EXPECT_TRUE(logHas("Check launcher:\tC:\\App\\" + fitsRelative));
}

}  // namespace
