// The simulated machine of --print-command: Windows paths as the system
// reads them, and the launcher's preparation on it: the folder's files as
// the executable's, the runtime's answer, memory, the tail, the reports, and
// nothing written.
#include "simulation/simulated_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "configuration/config_reader.h"
#include "simulation/machine_state.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace qpack {
namespace {

// Separators become backslashes, doubled ones collapse, and ".." takes away the name before it:
// C:/Apps//App/./lib/../x.jar loses "lib" and reads C:\Apps\App\x.jar. ".." stops at the root, so
// the second ".." of the next row has no effect; for a network path the root is \\server\share. A
// closing backslash goes, except after a bare drive, where C: alone would mean that drive's
// current folder.
TEST(SimulatedPaths, AreReadAsWindowsReadsThem) {
  const struct {
    const char* given;
    const char* read;
  } cases[] = {
      {"C:/Apps//App/./lib/../x.jar", "C:\\Apps\\App\\x.jar"},
      {"C:\\Apps\\..\\..\\x", "C:\\x"},
      {"C:\\", "C:\\"},
      {"C:\\Apps\\", "C:\\Apps"},
      {"\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(sim::normalWindowsPath(c.given), c.read) << c.given;
}

// A folder of real files for the executable's: the application's jars, and
// a jar outside it that no path of the machine names.
class SimulatedLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the folder's name keeps the tests of this fixture out of each other's
    // files.
    root_ =
        fs::temp_directory_path() / ("qvn-sim-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left by a run that ended before TearDown would show up in the wildcard results, so the
    // tree starts empty.
    fs::remove_all(root_);
    fs::create_directories(root_ / "app" / "lib");
    fs::create_directories(root_ / "outside");
    // Plain byte order would put B.jar before a.jar, which lets the wildcard test tell the two
    // orders apart. Empty files will do, as only their names are looked at.
    for (const char* name : {"app/lib/B.jar", "app/lib/a.jar", "app/lib/notes.txt", "outside/x.jar"}) write(name, "");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Binary mode keeps CR LF and zero bytes as given, which the UTF-16 test needs. The parent
  // folder must exist already, as the stream makes none.
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }

  // The machine for a configuration text: C:\Apps\App\App.exe, the folder
  // app/, a JDK at C:\jdk.
  SimulatedMachine machine(const std::string& toml) {
    // Any file a configuration asks for is answered as missing, so the texts used here must stand
    // on their own.
    FileLoader noFiles = [](const std::string&) { return LoadedFile{std::nullopt, "no such file"}; };
    ReadResult read = readConfiguration(toml, "test.toml", noFiles, test::defaultIcon());
    // An ASSERT needs a function that returns void, so this one only records the failure; the plan
    // is tested again below before it is read.
    EXPECT_TRUE(read.plan.has_value()) << (read.errors.empty() ? "" : read.errors.front());
    SimulatedMachine m;
    if (read.plan) {
      m.resources = planResources(*read.plan);
      m.consoleLauncher = read.plan->console;
      m.utf8CodePage = read.plan->manifest.utf8();
    }
    // The machine's path is invented and only the folder is real: C:\Apps\App\lib is looked up in
    // root_/app/lib, while results show the invented path alone.
    m.exePath = "C:\\Apps\\App\\App.exe";
    m.folder = root_ / "app";
    // This is what %JAVA_HOME% in kPaths leads to; a test clears it to take the runtime away.
    m.javaHome = "C:\\jdk";
    m.environment["Path"] = "C:\\Windows";
    return m;
  }

  // A set makes the comparison independent of the order in which the disk lists its entries. It
  // shows names added or gone, not changed contents.
  std::set<std::string> filesBelow(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.insert(entry.path().u8string());
    return names;
  }

  fs::path root_;
};

// A whole [runtime] table, which can stand before or after the others. Text appended to it must
// open a table of its own, or its keys would land in [runtime].
const char kPaths[] = "[runtime]\npaths = ['%JAVA_HOME%']\nmin_version = \"11\"\n";

TEST_F(SimulatedLaunchTest, CommandLineFromTheFolderTheRuntimeAndTheMemory) {
  const struct {
    const char* what;
    const char* settings;
    const char* tail;
    bool java32Bit;
    const char* args;  // after the quoted runtime launcher
  } cases[] = {
      {"wildcard: matches in NTFS's order, letters in any case", "class_path = ['%EXEDIR%\\lib\\*.jar']", "", false,
       "-classpath \"C:\\Apps\\App\\lib\\a.jar;C:\\Apps\\App\\lib\\B.jar\" Main"},
      {"a lone star lists the folder's . and .. too, as FindFirstFile does", "class_path = ['%EXEDIR%\\lib\\*']", "",
       false,
       "-classpath \"C:\\Apps\\App\\lib\\.;C:\\Apps\\App\\lib\\..;C:\\Apps\\App\\lib\\a.jar;C:\\Apps\\App\\lib\\B.jar;"
       "C:\\Apps\\App\\lib\\notes.txt\" Main"},
      {"a path that leaves the executable's folder finds nothing of this machine's",
       "class_path = ['%EXEDIR%\\..\\..\\outside\\*.jar']", "", false, "-classpath \"\" Main"},
      {"the tail as it stands, the launcher's switches taken out", "", "--qvn-debug a \"b c\" d\\\"e", false,
       "-classpath \"\" Main a \"b c\" d\\\"e"},
  };
  for (const auto& c : cases) {
    // Each row's settings follow main_class and so belong to [application].
    SimulatedMachine m = machine(std::string(kPaths) + "[application]\nmain_class = \"Main\"\n" + c.settings + "\n");
    m.tail = c.tail;
    m.java64Bit = !c.java32Bit;
    SimulatedLaunch launch = simulateLaunch(m);
    ASSERT_TRUE(launch.started) << c.what << ": " << launch.reportText;
    // The configuration asks for no console, hence javaw.exe. The third row's path comes to
    // C:\outside, where nothing matches, and -classpath is still passed, with an empty value.
    EXPECT_EQ(launch.commandLine, std::string("\"C:\\jdk\\bin\\javaw.exe\" ") + c.args) << c.what;
    EXPECT_EQ(launch.runtimeHome, "C:\\jdk") << c.what;
    EXPECT_EQ(launch.directory, "C:\\Apps\\App") << c.what;
  }
}

// Packing turns the probe cache on; the simulated machine has none and
// writes none: every launch asks the runtime, and the folder is unchanged.
TEST_F(SimulatedLaunchTest, EveryLaunchProbesWithTheProbeCacheOn) {
  SimulatedMachine m = machine(std::string(kPaths) + "[application]\nmain_class = \"Main\"\n");
  // Without this resource the test would pass for the wrong reason, with the cache simply turned
  // off.
  ASSERT_EQ(1u, m.resources.count(ResourceKey{kConfigResourceType, CFG_PROBE_CACHE, kConfigResourceLanguage}));
  m.environment["LOCALAPPDATA"] = "C:\\Users\\u\\AppData\\Local";
  m.tail = "--qvn-debug";
  std::set<std::string> before = filesBelow(root_);
  // A first launch could at most fill a cache; it takes a second one to show that nothing is read
  // back.
  for (int i = 0; i < 2; ++i) {
    SimulatedLaunch launch = simulateLaunch(m);
    ASSERT_TRUE(launch.started) << launch.reportText;
    // The test sets neither the runtime's version nor its bitness, so this line also holds the
    // machine's defaults in place.
    EXPECT_NE(std::string::npos, launch.log.find("Version string: 1.017.000_009 / 64-Bit (OK)\n")) << launch.log;
    EXPECT_EQ(std::string::npos, launch.log.find("remembered")) << launch.log;
  }
  EXPECT_EQ(before, filesBelow(root_));
}

// The class-data archive's first-start option, in the user's folder, for
// the runtime's generation; nothing is written.
TEST_F(SimulatedLaunchTest, TheClassDataCacheGivesTheFirstStartsOption) {
  const struct {
    const char* javaVersion;
    const char* option;  // "": none
  } cases[] = {
      {"17.0.9", "\"-XX:ArchiveClassesAtExit=C:\\Users\\u\\AppData\\Local\\Quorvane\\class-data\\"},
      {"21.0.2", "\"-XX:SharedArchiveFile=C:\\Users\\u\\AppData\\Local\\Quorvane\\class-data\\"},
      {"25", "\"-XX:AOTCacheOutput=C:\\Users\\u\\AppData\\Local\\Quorvane\\class-data\\"},
      {"11.0.2", ""},
  };
  for (const auto& c : cases) {
    SimulatedMachine m =
        machine(std::string(kPaths) + "[application]\nmain_class = \"Main\"\n[jvm]\nclass_data_cache = true\n");
    m.environment["LOCALAPPDATA"] = "C:\\Users\\u\\AppData\\Local";
    m.javaVersion = c.javaVersion;
    std::set<std::string> before = filesBelow(root_);
    SimulatedLaunch launch = simulateLaunch(m);
    ASSERT_TRUE(launch.started) << launch.reportText;
    const std::string runtime = "\"C:\\jdk\\bin\\javaw.exe\" ";
    // A runtime with no such option still starts; its command line is compared whole to show that
    // nothing was added.
    if (c.option[0] == '\0') {
      EXPECT_EQ(runtime + "-classpath \"\" Main", launch.commandLine) << c.javaVersion;
    } else {
      // Position 0 means the option comes straight after the launcher's path. The file's name
      // below class-data is left open.
      EXPECT_EQ(0u, launch.commandLine.find(runtime + c.option)) << launch.commandLine;
    }
    EXPECT_EQ(before, filesBelow(root_));
  }
}

TEST_F(SimulatedLaunchTest, HeapFromTheMachinesMemoryAndTheRuntimesBitness) {
  const struct {
    const char* settings;
    // 64 bits wide because the value is shifted to bytes below: 4096 MB is 4294967296, one more
    // than 32 bits can hold.
    std::uint64_t memoryMb;
    bool java32Bit;
    const char* heap;
  } cases[] = {
      {"max_heap_percent = 25\ninitial_heap_mb = 64", 4096, false, "-Xms64m -Xmx1024m"},
      {"max_heap_percent = 25", 65536, false, "-Xmx16384m"},
      {"max_heap_mb = 4096", 8192, true, "-Xmx1024m"},  // the 32-bit runtime's most
      {"max_heap_mb = 4096", 8192, false, "-Xmx4096m"},
  };
  for (const auto& c : cases) {
    SimulatedMachine m =
        machine(std::string(kPaths) + "[application]\nmain_class = \"Main\"\n[jvm]\n" + c.settings + "\n");
    m.availableMemory = c.memoryMb << 20;
    m.java64Bit = !c.java32Bit;
    SimulatedLaunch launch = simulateLaunch(m);
    ASSERT_TRUE(launch.started) << c.settings;
    // The percentage is taken of the machine's memory: 25 % of 4096 MB gives -Xmx1024m, of 65536
    // MB -Xmx16384m. Heap options stand before -classpath.
    EXPECT_EQ(launch.commandLine, std::string("\"C:\\jdk\\bin\\javaw.exe\" ") + c.heap + " -classpath \"\" Main")
        << c.settings;
    EXPECT_EQ(launch.runtime64Bit, !c.java32Bit);
  }
}

TEST_F(SimulatedLaunchTest, UsersOptionsFileBesideTheExecutableInUtf16) {
  // App.exe reads App.qvn.ini; its name in the folder in another case.
  std::string text = "\xFF\xFE";
  // Little-endian UTF-16 of a character up to U+00FF is its own byte and then a zero: E4 becomes
  // E4 00. The braces build a two-character string, so the zero is kept.
  for (char c : std::string("# options\r\n-Dfrom.file=\xE4\r\n-Xss1m\r\n")) text += std::string{c, '\0'};
  write("app/app.QVN.ini", text);
  SimulatedMachine m = machine(std::string(kPaths) + "[application]\nmain_class = \"Main\"\n");
  SimulatedLaunch launch = simulateLaunch(m);
  ASSERT_TRUE(launch.started) << launch.reportText;
  // The comment line is dropped, each other line becomes one option ahead of -classpath, and
  // U+00E4 comes out as UTF-8, C3 A4.
  EXPECT_EQ(launch.commandLine, "\"C:\\jdk\\bin\\javaw.exe\" -Dfrom.file=\xC3\xA4 -Xss1m -classpath \"\" Main");
}

TEST_F(SimulatedLaunchTest, RuntimeFromTheRegistryInTheViewOfItsBitness) {
  const struct {
    const char* version;
    bool java32Bit;
    bool started;
  } cases[] = {
      {"17.0.2", false, true},
      {"17.0.2", true, true},  // the 32-bit view, which the i686 launcher sees as its own
      {"1.8.0_392", false, false},
  };
  for (const auto& c : cases) {
    SimulatedMachine m = machine("[application]\nmain_class = \"Main\"\n[runtime]\nmin_version = \"11\"\n");
    // With no paths setting and no JAVA_HOME, the registered JDK is the runtime left to find.
    m.javaHome.clear();
    m.java64Bit = !c.java32Bit;
    m.registeredJdks = {{c.version, "C:\\Program Files\\Java\\jdk"}};
    SimulatedLaunch launch = simulateLaunch(m);
    ASSERT_EQ(launch.started, c.started) << c.version << ": " << launch.reportText;
    if (!c.started) {
      // The version is written out because just one row fails: 1.8 counts as Java 8, below the 11
      // asked for.
      EXPECT_EQ(launch.reportText, "This application needs Java 11\nFound: Java 1.8.0_392 (registered, too old).");
      continue;
    }
    EXPECT_EQ(launch.commandLine, "\"C:\\Program Files\\Java\\jdk\\bin\\javaw.exe\" -classpath \"\" Main");
    EXPECT_EQ(launch.runtimeVersion, c.version);
    EXPECT_EQ(launch.runtime64Bit, !c.java32Bit);
  }
}

TEST_F(SimulatedLaunchTest, ReportsOfALaunchThatDoesNotStart) {
  // The configured message is only the beginning of the report; the launcher adds the version,
  // giving "Install Java 11".
  const char* const kMessages = "[messages]\ntitle = \"App cannot start\"\nwrong_runtime_version = \"Install Java\"\n";
  {
    SCOPED_TRACE("a runtime too old, GUI launcher: the box and the download page");
    SimulatedMachine m = machine(std::string(kMessages) +
                                 "[application]\nmain_class = \"Main\"\n[runtime]\npaths = ['%JAVA_HOME%']\n"
                                 "min_version = \"11\"\ndownload_page = \"https://adoptium.net/\"\n");
    m.javaVersion = "1.8.0_392";
    SimulatedLaunch launch = simulateLaunch(m);
    EXPECT_FALSE(launch.started);
    EXPECT_EQ(launch.reportTitle, "App cannot start");
    EXPECT_EQ(launch.reportText,
              "Install Java 11\nFound: Java 1.8.0_392 in C:\\jdk (too old).\n\nWhen you close this message, "
              "https://adoptium.net/ opens.");
    // The page is handed back as a value, so the test can compare it with the one named in the
    // text.
    EXPECT_EQ(launch.reportPage, "https://adoptium.net/");
  }
  {
    SCOPED_TRACE("no JAVA_HOME, console launcher: standard error");
    SimulatedMachine m =
        machine(std::string(kMessages) + "[application]\nmain_class = \"Main\"\nconsole = true\n" + kPaths);
    m.javaHome.clear();
    SimulatedLaunch launch = simulateLaunch(m);
    EXPECT_FALSE(launch.started);
    // On a console the title and the message share one line, lines end in CR LF, and the text for
    // the box stays empty.
    EXPECT_EQ(launch.consoleReport, "App cannot start: Install Java 11\r\nFound: no Java runtime.\r\n");
    EXPECT_TRUE(launch.reportText.empty());
  }
  {
    SCOPED_TRACE("a folder where the debug log would be: the log goes elsewhere, the start goes on");
    fs::create_directory(root_ / "app" / "quorvane.log");
    SimulatedMachine m = machine(std::string(kMessages) + "[application]\nmain_class = \"Main\"\n" + kPaths);
    m.tail = "--qvn-debug";
    SimulatedLaunch launch = simulateLaunch(m);
    // Removed at once, since the next block uses the same tree. fs::remove takes only an empty
    // folder and throws otherwise, so a log written inside it would show here.
    fs::remove(root_ / "app" / "quorvane.log");
    EXPECT_TRUE(launch.started) << launch.reportText;
    EXPECT_TRUE(launch.reportText.empty());
  }
  {
    SCOPED_TRACE("an argument outside Windows-1252: the launcher's own reason");
    SimulatedMachine m = machine(std::string(kMessages) + "[application]\nmain_class = \"Main\"\n" + kPaths);
    // Two characters in UTF-8 that Windows-1252 lacks; the launch is refused rather than the
    // argument passed on altered.
    m.tail = "\xE6\x97\xA5\xE6\x9C\xAC";
    SimulatedLaunch launch = simulateLaunch(m);
    EXPECT_FALSE(launch.started);
    EXPECT_NE(launch.reportText.find("code page cannot represent"), std::string::npos) << launch.reportText;
  }
}

TEST_F(SimulatedLaunchTest, WritesNothingAndKeepsTheLogInMemory) {
  std::set<std::string> before = filesBelow(root_);
  // The single quotes are TOML's literal strings, which leave the backslashes alone.
  SimulatedMachine m = machine(std::string(kPaths) +
                               "[application]\nmain_class = \"Main\"\noutput_log = '%EXEDIR%\\logs\\out.log'\n"
                               "start_directory = \"lib\"\n");
  m.tail = "--qvn-debug-all";
  SimulatedLaunch launch = simulateLaunch(m);
  ASSERT_TRUE(launch.started) << launch.reportText;
  // Neither the logs folder, which the tree lacks, nor the debug log has appeared, although the
  // switch and output_log ask for both.
  EXPECT_EQ(filesBelow(root_), before);
  // A relative start_directory counts from the executable's folder, so "lib" becomes
  // C:\Apps\App\lib.
  EXPECT_EQ(launch.directory, "C:\\Apps\\App\\lib");
  EXPECT_NE(launch.log.find("Output log:\tC:\\Apps\\App\\logs\\out.log\n"), std::string::npos) << launch.log;
  EXPECT_NE(launch.log.find("Launcher args:\t-classpath \"\" Main\n"), std::string::npos) << launch.log;
}

}  // namespace
}  // namespace qpack
