/*
 * Feeds TOML texts to readConfiguration and compares the outcome: the plan with its numbered
 * resource strings, the errors and the warnings, some to the letter and some by their beginning.
 * Each test goes through read(), which supplies the name app.toml that the messages begin with,
 * the files a text may name and the default icon. A refused text has errors and no plan; an
 * accepted one has a plan and perhaps warnings. The expected line numbers count in the assembled
 * text, so a new line in a shared prefix such as m moves those of the rows built on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "config/config_table.h"
#include "configuration/config_reader.h"
#include "test_support.h"
#include "text/codepage.h"

namespace qpack {
namespace {

// Files the configurations of these tests name.
std::map<std::string, Bytes> testFiles() {
  // One image of the default icon is kept for app.ico, so a plan that took the file (one image)
  // can be told from one that fell back to the default icon (five images).
  std::vector<IconImage> icon = test::defaultIcon();
  icon.resize(1);
  // Two of these files are there to be refused. logo.png is the PNG signature and the head of an
  // IHDR chunk that announces 13 bytes of data and holds none: 16 bytes in all, so it is
  // recognised as a PNG and then found cut short at offset 8. As a splash it fails earlier, for
  // want of a "BM" header. notes.txt is no image of any kind.
  return {
      {"app.ico", icoFile(icon)},
      {"splash.bmp", test::bmp24(9, 4)},
      {"app.jar", test::runnableJar()},
      {"padded.jar",
       [] {
         // The four bytes come after the archive's last record, and the messages about padded.jar
         // give this count. A longer or shorter tail here needs those texts changed with it.
         Bytes jar = test::tinyJar();
         jar.insert(jar.end(), {'J', 'U', 'N', 'K'});
         return jar;
       }()},
      {"notes.txt", {'n', 'o', 't', 'e', 's'}},
      {"logo.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
  };
}

// Runs the reader on text as the content of app.toml, with sets as the --set arguments in their
// order. A file name that testFiles() does not hold gives "no such file", which the reader's
// message carries behind the setting and the name. The result is returned as it is, so a caller
// must look at plan before it reads from it.
ReadResult read(const std::string& text, const std::vector<std::string>& sets = {}) {
  std::map<std::string, Bytes> files = testFiles();
  // The map is captured by copy, so the loader does not depend on the local variable.
  FileLoader load = [files](const std::string& name) -> LoadedFile {
    auto found = files.find(name);
    if (found == files.end()) return {std::nullopt, "no such file"};
    return {found->second, ""};
  };
  return readConfiguration(text, "app.toml", load, test::defaultIcon(), {}, sets);
}

// The settings that are false or left out matter as much as those given. restart_on_failure and
// requires_64bit are false and must leave no entry. start_watch, probe_cache and the texts for a
// missing runtime are left out, so that the expected map shows their defaults under 36, 45, 102
// and 103. The title has letters, a dash and a euro sign outside ASCII, so it also tests the
// conversion to Windows-1252.
const char kEverySetting[] = R"(icon = "app.ico"

[application]
main_class = "com.example.Main"
class_path = ["lib\\a.jar", "%EXEDIR%\\lib\\*.jar"]
arguments = ["--mode", "fast"]
start_directory = "."
priority = "high"
wait_for_exit = true
restart_on_failure = false
restart_exit_codes = [9, 0xC0000005]
output_log = '%LOCALAPPDATA%\Example\output.log'

[archive]
file = "app.jar"

[environment]
Z_FIRST = "1"
A_SECOND = "%Z_FIRST%2"
"with space" = "a=b"

[runtime]
min_version = "1.8.0"
max_version = "17"
paths = "jre;%JAVA_HOME%"
requires_jdk = true
requires_64bit = false
download_page = "https://example.com/java"

[jvm]
options = '-Xss1m "-Dtitle=My App"'
user_options_file = '%APPDATA%\Example\app.qvn.ini'
initial_heap_mb = 64
initial_heap_percent = 10
max_heap_mb = 1024
max_heap_percent = 50

[splash]
image = "splash.bmp"
seconds = 900
until_window = true
timeout_is_error = true

[single_instance]
mutex = "com.example.Main"
window_title = "Example"

[messages]
title = "Grüße – €"
startup_failed = "Line 1\nLine 2\t\"quoted\" \\ \u0001"
help_page = "https://example.com/help"

[version]
file_version = "1.2.3"
company_name = "Example Ltd"
copyright = "© 2024"
)";

TEST(ConfigReader, EverySettingBecomesItsResource) {
  ReadResult result = read(kEverySetting);
  ASSERT_TRUE(result.errors.empty()) << result.errors.front();
  ASSERT_TRUE(result.plan.has_value());
  const PackPlan& plan = *result.plan;
  // The values are what the launcher gets, not what the file says: priority "high" becomes 128,
  // the exit codes 9 and 0xC0000005 become "9;3221225477", the class path is joined by ";", the
  // arguments by a blank and the environment by tabs. In the title \xFC, \xDF, \x96 and \x80 are
  // the 1252 bytes of ü, ß, the dash and the euro sign; its literal is split after \xDF because
  // the following "e" would be read as one more hex digit.
  const std::map<int, std::string> expected = {
      {1, "jre;%JAVA_HOME%"},
      {2, "1.8.0"},
      {3, "17"},
      {4, "true"},
      {5, "true"},
      {6, "900"},
      {7, "true"},
      {8, "."},
      {10,
       "Gr\xFC\xDF"
       "e \x96 \x80"},
      {11, "true"},
      {12, "-Xss1m \"-Dtitle=My App\""},
      {13, "--mode fast"},
      {15, "com.example.Main"},
      {16, "lib\\a.jar;%EXEDIR%\\lib\\*.jar"},
      {17, "true"},
      {18, "true"},
      {19, "Z_FIRST=1\tA_SECOND=%Z_FIRST%2\twith space=a=b"},  // in the file's order
      {32, "9;3221225477"},
      {33, "%APPDATA%\\Example\\app.qvn.ini"},
      {35, "%LOCALAPPDATA%\\Example\\output.log"},
      {36, "true"},  // on unless turned off
      {45, "true"},  // on unless turned off
      {20, "128"},
      {21, "https://example.com/java"},
      {22, "https://example.com/help"},
      {23, "com.example.Main"},
      {24, "Example"},
      {25, "64"},
      {26, "10"},
      {27, "1024"},
      {28, "50"},
      {101, "Line 1\nLine 2\t\"quoted\" \\ \x01"},
      {102, "This application needs a Java runtime, and none was found."},
      {103, "This application needs Java"},
  };
  // The whole map is compared, so an entry too many fails as well as one missing: a false setting
  // that was stored as "false" would show here.
  EXPECT_EQ(plan.config, expected);
  std::map<std::string, Bytes> files = testFiles();
  ASSERT_TRUE(plan.archive.has_value());
  EXPECT_EQ(plan.archive->readAll(1 << 20), files["app.jar"]);
  Bytes bmp = files["splash.bmp"];
  // A bitmap resource has no file header: the plan keeps the file from byte 14 on, where the
  // bitmap's info header begins. The first 14 bytes, with the "BM" mark, must be gone.
  EXPECT_EQ(plan.splash, Bytes(bmp.begin() + 14, bmp.end()));
  // One image shows that app.ico was taken and not the default icon, which has five.
  ASSERT_EQ(plan.icon.size(), 1u);
  EXPECT_EQ(plan.icon[0].data, test::defaultIcon()[0].data);
  ASSERT_TRUE(plan.version.has_value());
  // "1.2.3" is filled up with a zero to four numbers. No product_version is given, so the file
  // version's number and text serve for the product too, here and in the strings below.
  EXPECT_EQ(plan.version->fileVersion, (VersionNumber{1, 2, 3, 0}));
  EXPECT_EQ(plan.version->productVersion, (VersionNumber{1, 2, 3, 0}));
  const std::vector<std::pair<std::string, std::string>> strings = {{"CompanyName", "Example Ltd"},
                                                                    {"FileVersion", "1.2.3"},
                                                                    {"ProductVersion", "1.2.3"},
                                                                    {"LegalCopyright", "\xC2\xA9 2024"}};
  EXPECT_EQ(plan.version->strings, strings);
}

// With nothing but a main class given, each other entry of the map is a default. Version, splash
// and archive have none: they must be absent, not empty. A new setting with a stored default has
// to be added here and in the expected map of the test above.
TEST(ConfigReader, AMinimalConfigurationGetsTheDefaults) {
  ReadResult result = read("[application]\nmain_class = \"M\"\n");
  ASSERT_TRUE(result.plan.has_value());
  const std::map<int, std::string> expected = {
      {1, "%JAVA_HOME%;%PATH%"},
      {15, "M"},
      {36, "true"},
      {45, "true"},
      {101, "The application could not be started."},
      {102, "This application needs a Java runtime, and none was found."},
      {103, "This application needs Java"},
  };
  EXPECT_EQ(result.plan->config, expected);
  EXPECT_EQ(result.plan->icon.size(), 5u) << "the default icon";
  EXPECT_FALSE(result.plan->version.has_value());
  EXPECT_FALSE(result.plan->splash.has_value());
  EXPECT_FALSE(result.plan->archive.has_value());
}

// On by default; false stores nothing, which the launcher reads as false
// (its own build has no such resource); the console launcher has no watch.
TEST(ConfigReader, TheStartWatchIsOnUnlessTurnedOff) {
  const std::string m = "[application]\nmain_class = \"M\"\n";
  // One row per way to say it: left out, true, false, and left out with the console launcher. The
  // struct has no name because only this test uses it.
  const struct {
    std::string text;
    const char* stored;  // "": no resource
  } cases[] = {
      {m, "true"},
      {m + "start_watch = true\n", "true"},
      {m + "start_watch = false\n", ""},
      {m + "console = true\n", ""},
  };
  for (const auto& c : cases) {
    ReadResult result = read(c.text);
    ASSERT_TRUE(result.plan.has_value()) << c.text << result.errors.front();
    auto found = result.plan->config.find(CFG_START_WATCH);
    // A missing entry is compared as the empty string, so "" in a row means that nothing was
    // stored. An entry stored with an empty value would look the same here.
    EXPECT_EQ(c.stored, found == result.plan->config.end() ? "" : found->second) << c.text;
  }
  ReadResult console = read(m + "console = true\nstart_watch = false\n");
  ASSERT_EQ(1u, console.errors.size());
  EXPECT_EQ(
      "app.toml:4: application.start_watch: is given, but the console launcher always waits for its application and "
      "reports its errors on standard error; leave it out, or application.console",
      console.errors[0]);
}

// On by default, for the console launcher too; false stores nothing, which
// the launcher reads as false (its own build probes at every start).
TEST(ConfigReader, TheProbeCacheIsOnUnlessTurnedOff) {
  const std::string m = "[application]\nmain_class = \"M\"\n";
  const struct {
    std::string text;
    const char* stored;  // "": no resource
  } cases[] = {
      {m, "true"},
      {m + "console = true\n", "true"},
      {m + "[runtime]\nprobe_cache = true\n", "true"},
      {m + "[runtime]\nprobe_cache = false\n", ""},
      {m + "console = true\n[runtime]\nprobe_cache = false\n", ""},
  };
  for (const auto& c : cases) {
    ReadResult result = read(c.text);
    ASSERT_TRUE(result.plan.has_value()) << c.text << result.errors.front();
    auto found = result.plan->config.find(CFG_PROBE_CACHE);
    EXPECT_EQ(c.stored, found == result.plan->config.end() ? "" : found->second) << c.text;
  }
  ReadResult wrong = read(m + "[runtime]\nprobe_cache = \"yes\"\n");
  ASSERT_EQ(1u, wrong.errors.size());
  EXPECT_NE(std::string::npos, wrong.errors[0].find("app.toml:4: runtime.probe_cache: ")) << wrong.errors[0];
}

// Off unless set: only true stores the setting, for both kinds of launcher.
TEST(ConfigReader, TheClassDataCacheIsOnlyOnWhenSet) {
  const std::string m = "[application]\nmain_class = \"M\"\n";
  const struct {
    std::string text;
    const char* stored;  // "": no resource
  } cases[] = {
      {m, ""},
      {m + "[jvm]\nclass_data_cache = true\n", "true"},
      {m + "console = true\n[jvm]\nclass_data_cache = true\n", "true"},
      {m + "[jvm]\nclass_data_cache = false\n", ""},
  };
  // Left out and false must both end with no entry, so the stored value tells the two apart from
  // true and not from each other.
  for (const auto& c : cases) {
    ReadResult result = read(c.text);
    ASSERT_TRUE(result.plan.has_value()) << c.text << result.errors.front();
    auto found = result.plan->config.find(CFG_CLASS_DATA_CACHE);
    EXPECT_EQ(c.stored, found == result.plan->config.end() ? "" : found->second) << c.text;
  }
  // The integer 1 does not pass for true.
  ReadResult wrong = read(m + "[jvm]\nclass_data_cache = 1\n");
  ASSERT_EQ(1u, wrong.errors.size());
  EXPECT_NE(std::string::npos, wrong.errors[0].find("app.toml:4: jvm.class_data_cache: ")) << wrong.errors[0];
}

// None of these texts has a main class: an archive, appended or named by path, is enough to start.
// Among the IDs, 17 marks an archive appended to the executable, 14 holds the path of one outside
// it, and 4 says that there is a splash. "appended = true" sets 17 without a file. A splash image
// with enabled = false must leave 4 out, although the image itself is given.
TEST(ConfigReader, ArchiveAndSplashSwitchesFollowTheirFiles) {
  struct Case {
    const char* text;
    std::map<int, std::string> flags;  // IDs 4, 14 and 17
  };
  const Case cases[] = {
      {"[archive]\nfile = \"app.jar\"\n", {{17, "true"}}},
      {"[archive]\nappended = true\n", {{17, "true"}}},
      {"[archive]\npath = \"lib\\\\app.jar\"\n", {{14, "lib\\app.jar"}}},
      {"[archive]\nfile = \"app.jar\"\n[splash]\nimage = \"splash.bmp\"\n", {{4, "true"}, {17, "true"}}},
      {"[archive]\nfile = \"app.jar\"\n[splash]\nimage = \"splash.bmp\"\nenabled = false\n", {{17, "true"}}},
  };
  for (const Case& c : cases) {
    ReadResult result = read(c.text);
    ASSERT_TRUE(result.plan.has_value()) << c.text << result.errors.front();
    std::map<int, std::string> flags;
    // Only the three switches are picked out, so the defaults that each plan also holds need not
    // be listed in the rows.
    for (int id : {4, 14, 17}) {
      if (result.plan->config.count(id)) flags[id] = result.plan->config.at(id);
    }
    EXPECT_EQ(flags, c.flags) << c.text;
  }
}

TEST(ConfigReader, FaultsAreRefusedWithTheSettingAndLine) {
  const std::string m = "[application]\nmain_class = \"M\"\n";
  // One character more than the 259 that the launcher reads of a main class.
  const std::string longName(260, 'x');
  // Each entry would fit by itself. Three of them with two separators make 3 * 12000 + 2 = 36002
  // characters, above the limit of 32767, so the check must look at the joined text.
  const std::string third(12000, 'c');
  struct Case {
    std::string text;
    std::vector<std::string> errors;
  };
  // Several rows sit one step outside a limit: 101 percent, 901 seconds, 31744 characters of
  // options for 31743, 17 exit codes for 16. For the environment the joined form counts: "BIG="
  // and 32767 characters make 32771. The 40000 characters of comments take 80000 bytes as UTF-16,
  // more than the 65535 that the version information may have. Where a setting has a wrong type,
  // as main_class = 5, the archive in the row keeps a second error about a missing main class
  // away.
  const std::vector<Case> cases = {
      {m + "[jvm]\nmax_heap = 5\n",
       {"app.toml:4: jvm.max_heap: unknown setting; [jvm] knows options, user_options_file, initial_heap_mb, "
        "initial_heap_percent, "
        "max_heap_mb, max_heap_percent"}},
      {m + "icon = \"app.ico\"\n",
       {"app.toml:3: application.icon: unknown setting; [application] knows main_class, class_path, arguments, "
        "start_directory, priority, wait_for_exit, restart_on_failure, restart_exit_codes, output_log, start_watch, "
        "console; "
        "icon "
        "is a key of its own: write it at "
        "the top of the file, before the first table"}},
      {m + "[jmv]\n",
       {"app.toml:3: jmv: unknown setting; the file holds the key icon and the tables [application], [archive], "
        "[environment], [runtime], [jvm], [splash], [single_instance], [messages], [manifest], [version], "
        "[installer]"}},
      {"application = 5\n",
       {"app.toml:1: application: expected a table ([application]), found an integer",
        "app.toml: application.main_class: neither a main class nor an archive is configured: give "
        "application.main_class, or archive.file (the archive appended to the executable), or archive.path"}},
      {"[application]\nmain_class = 5\n[archive]\nappended = true\n",
       {"app.toml:2: application.main_class: expected a string, found an integer"}},
      {m + "wait_for_exit = \"yes\"\n",
       {"app.toml:3: application.wait_for_exit: expected true or false, found a string"}},
      {m + "[jvm]\nmax_heap_mb = \"512\"\n", {"app.toml:4: jvm.max_heap_mb: expected an integer, found a string"}},
      {m + "[jvm]\nmax_heap_percent = 101\n", {"app.toml:4: jvm.max_heap_percent: 101 is outside 1 to 100"}},
      {m + "[jvm]\ninitial_heap_mb = 0\n", {"app.toml:4: jvm.initial_heap_mb: 0 is outside 1 to 2147483647"}},
      {m + "[splash]\nimage = \"splash.bmp\"\nseconds = 901\n",
       {"app.toml:5: splash.seconds: 901 is outside 1 to 900"}},
      {m + "priority = \"realtime\"\n",
       {"app.toml:3: application.priority: \"realtime\" is not one of \"idle\", \"normal\", \"high\""}},
      {m + "[jvm]\nuser_options_file = 'app.qvn.ini'\n",
       {"app.toml:4: jvm.user_options_file: 'app.qvn.ini' is no full path; the launcher reads the file only at "
        "one: begin it with a variable such as %APPDATA% or %LOCALAPPDATA%, or with a drive and a backslash"}},
      {m + "output_log = 'logs\\out.log'\n",
       {"app.toml:3: application.output_log: 'logs\\out.log' is no full path; the launcher writes the file only at "
        "one: begin it with a variable such as %APPDATA% or %LOCALAPPDATA%, or with a drive and a backslash"}},
      {m + "[jvm]\nuser_options_file = '\\Vendor\\app.qvn.ini'\n",
       {"app.toml:4: jvm.user_options_file: '\\Vendor\\app.qvn.ini' is no full path; the launcher reads the file "
        "only at one: begin it with a variable such as %APPDATA% or %LOCALAPPDATA%, or with a drive and a "
        "backslash"}},
      {m + "restart_exit_codes = 9\n",
       {"app.toml:3: application.restart_exit_codes: expected a list of exit codes, found an integer"}},
      {m + "restart_exit_codes = []\n",
       {"app.toml:3: application.restart_exit_codes: is an empty list; leave the setting out instead"}},
      {m + "restart_exit_codes = [0, -1, 4294967296, \"9\", 9, 9]\n",
       {"app.toml:3: application.restart_exit_codes[0]: 0 is the application's normal end; it cannot ask for a restart",
        "app.toml:3: application.restart_exit_codes[1]: -1 is outside 1 to 4294967295",
        "app.toml:3: application.restart_exit_codes[2]: 4294967296 is outside 1 to 4294967295",
        "app.toml:3: application.restart_exit_codes[3]: expected an integer, found a string",
        "app.toml:3: application.restart_exit_codes[5]: 9 is listed twice"}},
      {m + "restart_exit_codes = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17]\n",
       {"app.toml:3: application.restart_exit_codes: holds 17 codes; the launcher reads at most 16"}},
      {m + "priority = 32\n",
       {"app.toml:3: application.priority: expected \"idle\", \"normal\" or \"high\", found an integer"}},
      {"[application]\nmain_class = \"" + longName + "\"\n",
       {"app.toml:2: application.main_class: 260 characters; the launcher reads at most 259"}},
      {m + "class_path = [\"" + third + "\", \"" + third + "\", \"" + third + "\"]\n",
       {"app.toml:3: application.class_path: the entries joined by \";\" are 36002 characters; the launcher reads "
        "at most 32767"}},
      {m + "[jvm]\noptions = '" + std::string(31744, 'o') + "'\n",
       {"app.toml:4: jvm.options: 31744 characters; the launcher reads at most 31743"}},
      {m + "[runtime]\nmin_version = \"" + std::string(128, '1') + "\"\n",
       {"app.toml:4: runtime.min_version: 128 characters; the launcher reads at most 127"}},
      {m + "[runtime]\npaths = [\"a\", \"b;c\"]\n",
       {"app.toml:4: runtime.paths[1]: contains \";\", which separates the entries"}},
      {m + "class_path = [\"a\\\"b.jar\"]\n",
       {"app.toml:3: application.class_path[0]: contains a double quote, which would end the quoted class path"}},
      {m + "class_path = []\n",
       {"app.toml:3: application.class_path: is an empty list; leave the setting out instead"}},
      {m + "class_path = [\"a.jar\", \"\"]\n",
       {"app.toml:3: application.class_path[1]: is empty; leave the setting out instead"}},
      {m + "class_path = 'a\"b.jar;c.jar'\n",
       {"app.toml:3: application.class_path: contains a double quote, which would end the quoted class path"}},
      {m + "[messages]\ntitle = \"中文\"\n",
       {"app.toml:4: messages.title: contains U+4E2D, which Windows-1252 cannot encode"}},
      {m + "[messages]\ntitle = \"\\U000F00E9\"\n",
       {"app.toml:4: messages.title: contains U+F00E9, which Windows-1252 cannot encode"}},
      {m + "[messages]\ntitle = \"\"\n", {"app.toml:4: messages.title: is empty; leave the setting out instead"}},
      {m + "[messages]\ntitle = \" \\t \"\n",
       {"app.toml:4: messages.title: holds only blanks: error boxes would have no title and the console launcher's "
        "error lines would begin with ': '; give the application's name, or leave the setting out for \"Quorvane\""}},
      {m + "start_directory = 'C:\\windows'\n",
       {"app.toml:3: application.start_directory: 'C:\\windows' is not relative to the executable's folder, which the "
        "launcher joins it to ('<folder>\\C:\\windows' does not exist); give a folder relative to the executable's"}},
      {m + "start_directory = 'd:data'\n", {"app.toml:3: application.start_directory: 'd:data' is not relative"}},
      {m + "start_directory = '\\\\server\\share'\n",
       {"app.toml:3: application.start_directory: '\\\\server\\share' is not relative"}},
      {m + "start_directory = '/opt/app'\n", {"app.toml:3: application.start_directory: '/opt/app' is not relative"}},
      {m + "[messages]\ntitle = \"a\\u0000b\"\n",
       {"app.toml:4: messages.title: contains a NUL character, which would end the value"}},
      {m + "[environment]\n\"A=B\" = \"x\"\nC = \"1\\t2\"\n",
       {"app.toml:4: environment.A=B: a variable name must not be empty or contain \"=\" or a tab",
        "app.toml:5: environment.C: contains a tab, which separates the entries"}},
      {m + "[environment]\nBIG = \"" + std::string(32767, 'v') + "\"\n",
       {"app.toml:3: environment: the entries NAME=value joined by tabs are 32771 characters; the launcher reads at "
        "most 32766"}},
      {m + "[splash]\nimage = \"logo.png\"\n",
       {"app.toml:4: splash.image: logo.png: not a BMP file (no \"BM\" header)"}},
      {"icon = \"logo.png\"\n" + m,
       {"app.toml:1: icon: logo.png: cut short: its IHDR chunk at offset 8 runs past the end of the file"}},
      {"icon = \"notes.txt\"\n" + m,
       {"app.toml:1: icon: notes.txt: not an image this tool reads; the icon is read from an ICO or PNG file"}},
      {"icon = \"missing.ico\"\n" + m, {"app.toml:1: icon: missing.ico: no such file"}},
      {"[archive]\nfile = \"missing.jar\"\n", {"app.toml:2: archive.file: missing.jar: no such file"}},
      {"[archive]\nfile = 7\n", {"app.toml:2: archive.file: expected a file name, found an integer"}},
      {m + "[splash]\nenabled = true\n", {"app.toml:4: splash.enabled: is true, but no splash.image is given"}},
      {"[archive]\nfile = \"app.jar\"\nappended = false\n",
       {"app.toml:3: archive.appended: is false, but archive.file is appended to the executable; leave archive.file "
        "out, or appended"}},
      {"[archive]\nfile = \"app.jar\"\npath = \"x.jar\"\n",
       {"app.toml:3: archive.path: is not used when the archive is appended to the executable; leave it out"}},
      // Contradictions the launcher would not show.
      {m + "[jvm]\ninitial_heap_mb = 1024\nmax_heap_mb = 512\ninitial_heap_percent = 30\nmax_heap_percent = 20\n",
       {"app.toml:4: jvm.initial_heap_mb: 1024 is larger than jvm.max_heap_mb (512); the runtime refuses to start with "
        "an initial heap larger than its maximum",
        "app.toml:6: jvm.initial_heap_percent: 30 is larger than jvm.max_heap_percent (20); the runtime refuses to "
        "start with an initial heap larger than its maximum"}},
      {m + "[splash]\nseconds = 5\nuntil_window = false\ntimeout_is_error = true\n",
       {"app.toml:4: splash.seconds: is given, but there is no splash.image, and without one the launcher shows no "
        "splash and ignores it; give splash.image or leave it out",
        "app.toml:5: splash.until_window: is given, but there is no splash.image, and without one the launcher shows "
        "no splash and ignores it; give splash.image or leave it out",
        "app.toml:6: splash.timeout_is_error: is given, but there is no splash.image, and without one the launcher "
        "shows no splash and ignores it; give splash.image or leave it out"}},
      {"[archive]\nfile = \"app.jar\"\n[application]\nclass_path = ['%EXEDIR%\\lib\\*.jar']\n",
       {"app.toml:4: application.class_path: is not used without application.main_class: the launcher then runs the "
        "archive with java -jar, which takes the class path from the archive's manifest alone; give "
        "application.main_class, or put the jars into the Class-Path of the archive's manifest and leave class_path "
        "out"}},
      {"[runtime]\nmin_version = \"11\"\n",
       {"app.toml: application.main_class: neither a main class nor an archive is configured: give "
        "application.main_class, or archive.file (the archive appended to the executable), or archive.path"}},
      {m + "[version]\nfile_version = \"1.x\"\n",
       {"app.toml:4: version.file_version: \"1.x\" is not a version of one to four numbers from 0 to 65535 separated "
        "by dots (like \"2.6.29.0\")"}},
      {m + "[version]\ncompany_name = \"Me\"\n",
       {"app.toml:3: version.file_version: is needed in [version] (like \"1.0.0.0\")"}},
      {m + "[version]\nfile_version = \"1\"\ncomments = \"" + std::string(40000, 'c') + "\"\n",
       {"app.toml:3: version: the version information is longer than 65535 bytes"}},
  };
  // The rows are read one after the other, each with a fresh file table. The label is cut to 200
  // characters because some texts are tens of thousands long.
  for (const Case& c : cases) {
    ReadResult result = read(c.text);
    EXPECT_FALSE(result.plan.has_value()) << c.text.substr(0, 200);
    // An error given in part (the rest of a case above says it in full) is
    // compared as far as it goes.
    ASSERT_EQ(result.errors.size(), c.errors.size()) << c.text.substr(0, 200);
    // The number of errors has been asserted equal before this loop, so the index is within both
    // lists. Cutting the real message to the expected one's length makes this a comparison of
    // beginnings; a row with the full text would not notice words added at its end.
    for (std::size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_EQ(result.errors[i].substr(0, c.errors[i].size()), c.errors[i]) << c.text.substr(0, 200);
    }
  }
  // Folders relative to the executable's are taken as they are.
  for (const char* dir : {"data", "..\\data", ".\\a b", "data/logs"}) {
    // "..\data" is accepted: the folder may lie above the executable's, as long as it is given
    // relative to it. The value stands in single quotes, where TOML takes a backslash as it is.
    EXPECT_TRUE(read(m + "start_directory = '" + dir + "'\n").plan.has_value()) << dir;
  }
}

// Values the launcher can take but never use as meant: a restart code it
// never restarts after, version bounds it cannot compare or whose range holds
// no version, a file name that names a folder or a device. Refused with the
// reason, or warned of where the value may still do what was meant.
TEST(ConfigReader, ValuesTheLauncherCannotUseAsMeantAreRefused) {
  const std::string m = "[application]\nmain_class = \"M\"\n";
  // The end of several messages, kept apart because rows that give an error in full need it and
  // others stop before it.
  const std::string form =
      "; give one to three numbers of up to three digits separated by dots, as \"17\", \"17.0.2\" or \"1.8.0_281\"";
  // 0xC000013A is 3221225786, the status with which Windows ends a process on Ctrl-C. The message
  // gives both forms, whichever the file used.
  const std::string ctrlC =
      " is the code of an application ended with Ctrl-C or Ctrl-Break, which the launcher never starts again; leave "
      "it out";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {m + "restart_exit_codes = [3221225786]\n",
       {"app.toml:3: application.restart_exit_codes[0]: 3221225786 (0xC000013A)" + ctrlC}},
      {m + "restart_exit_codes = [9, 0xC000013A]\n",
       {"app.toml:3: application.restart_exit_codes[1]: 3221225786 (0xC000013A)" + ctrlC}},
      {m + "[[jvm.when]]\nmin_version = '19'\nmax_version = '17'\noptions = ['-Da']\n",
       {"app.toml:4: jvm.when[0].min_version: \"19\" is above max_version \"17\": no runtime's version lies in the "
        "range, so its options are never used"}},
      {m + "[[jvm.when]]\nmax_version = '18.0.2'\nmin_version = '18.0.3'\noptions = ['-Da']\n",
       {"app.toml:5: jvm.when[0].min_version: \"18.0.3\" is above max_version \"18.0.2\""}},
      {m + "[[jvm.when]]\nmin_version = '18.1'\nmax_version = '18'\noptions = ['-Da']\n",
       {"app.toml:4: jvm.when[0].min_version: \"18.1\" is above max_version \"18\""}},
      {m + "[[jvm.when]]\nmin_version = '17-ea'\noptions = ['-Da']\n",
       {"app.toml:4: jvm.when[0].min_version: \"17-ea\" is no version the launcher can compare" + form}},
      {m + "[[jvm.when]]\nmax_version = '21.0.2.13'\noptions = ['-Da']\n",
       {"app.toml:4: jvm.when[0].max_version: \"21.0.2.13\" has 4 parts; the launcher compares major, minor and "
        "update (\"21.0.2\" of \"21.0.2.13\") and drops the rest"}},
      {m + "[[jvm.when]]\nmin_version = '1.8.0_1000'\noptions = ['-Da']\n",
       {"app.toml:4: jvm.when[0].min_version: \"1.8.0_1000\" has a part of more than three digits, which the "
        "launcher compares out of order" +
        form}},
      {m + "[[jvm.when]]\nmin_version = '17.'\nmax_version = 'any'\noptions = ['-Da']\n",
       {"app.toml:4: jvm.when[0].min_version: \"17.\" is no version the launcher can compare",
        "app.toml:5: jvm.when[0].max_version: \"any\" is no version the launcher can compare"}},
      {m + "[runtime]\nmin_version = '21'\nmax_version = '17'\n",
       {"app.toml:4: runtime.min_version: \"21\" is above runtime.max_version \"17\": the launcher would accept no "
        "runtime"}},
      // runtime.max_version holds only what it names: 17 is 17.0.0.
      {m + "[runtime]\nmin_version = '17.0.2'\nmax_version = '17'\n",
       {"app.toml:4: runtime.min_version: \"17.0.2\" is above runtime.max_version \"17\""}},
      {m + "[runtime]\nmin_version = '17+35'\n",
       {"app.toml:4: runtime.min_version: \"17+35\" is no version the launcher can compare" + form}},
      {m + "output_log = '%TEMP%'\n",
       {"app.toml:3: application.output_log: '%TEMP%' names a folder, not a file; the launcher writes a file: give "
        "the file's name after it, such as '%TEMP%\\output.log'"}},
      {m + "output_log = '%localappdata%'\n", {"app.toml:3: application.output_log: '%localappdata%' names a folder"}},
      {m + "output_log = '%EXEFILE%'\n",
       {"app.toml:3: application.output_log: '%EXEFILE%' names the executable itself, not a file"}},
      {m + "output_log = '%LOCALAPPDATA%\\Vendor\\'\n",
       {"app.toml:3: application.output_log: '%LOCALAPPDATA%\\Vendor\\' ends in a separator, so it names a folder; "
        "the launcher writes a file: give the file's name after it, such as '%LOCALAPPDATA%\\Vendor\\output.log'"}},
      {m + "output_log = 'C:\\logs\\NUL'\n",
       {"app.toml:3: application.output_log: 'C:\\logs\\NUL' names no file the launcher writes: 'NUL' is taken by "
        "Windows as the device NUL; give a file's name, such as 'output.log'"}},
      {m + "output_log = '%TEMP%\\con.log'\n",
       {"app.toml:3: application.output_log: '%TEMP%\\con.log' names no file the launcher writes: 'con.log' is taken "
        "by Windows as the device CON"}},
      {m + "output_log = '%TEMP%\\App\\..'\n",
       {"app.toml:3: application.output_log: '%TEMP%\\App\\..' names no file the launcher writes: '..' names no file "
        "of its own"}},
      {m + "[jvm]\nuser_options_file = '%APPDATA%'\n",
       {"app.toml:4: jvm.user_options_file: '%APPDATA%' names a folder, not a file; the launcher reads a file: give "
        "the file's name after it, such as '%APPDATA%\\app.qvn.ini'"}},
      {m + "[jvm]\nuser_options_file = 'C:\\Users\\CON'\n",
       {"app.toml:4: jvm.user_options_file: 'C:\\Users\\CON' names no file the launcher reads: 'CON' is taken by "
        "Windows as the device CON"}},
  };
  for (const auto& [text, errors] : cases) {
    ReadResult result = read(text);
    EXPECT_FALSE(result.plan.has_value()) << text;
    // The first error is added to the label, with a guard for an empty list, because that is just
    // the case in which this comparison fails on a text that was accepted.
    ASSERT_EQ(result.errors.size(), errors.size()) << text << (result.errors.empty() ? "" : result.errors[0]);
    for (std::size_t i = 0; i < errors.size(); ++i) {
      EXPECT_EQ(result.errors[i].substr(0, errors[i].size()), errors[i]) << text;
    }
  }
}

// --set applies a setting over the file as if written there, later ones
// over earlier ones; its faults name the argument, after the file's own.
TEST(ConfigReader, SetArgumentsApplyOverTheFileAsIfWrittenThere) {
  const std::string m = "[application]\nmain_class = \"M\"\n";
  // The two settings agree, so the switch from outside must turn the file's launcher into a
  // console one without an error.
  ReadResult console = read(m + "wait_for_exit = true\n", {"application.console=true"});
  ASSERT_TRUE(console.plan) << console.errors.front();
  EXPECT_TRUE(console.plan->console);
  // The arguments apply in order: the console is turned on and off again, and the last word holds.
  // The main class from the file is replaced in between.
  ReadResult later = read(m, {"application.console=true", "application.main_class='N'", "application.console=false"});
  ASSERT_TRUE(later.plan) << later.errors.front();
  EXPECT_FALSE(later.plan->console);
  EXPECT_EQ(later.plan->config.at(CFG_MAIN_CLASS), "N");
  // Blanks around the "=" are allowed, as in the file. Neither [version] nor [messages] is in the
  // file, so the argument has to make the table.
  ReadResult added = read(m, {"version.file_version=\"1.2\"", "messages.title = 'T'"});
  ASSERT_TRUE(added.plan) << added.errors.front();
  EXPECT_EQ(added.plan->config.at(CFG_ERROR_TITLE), "T");
  EXPECT_TRUE(added.plan->version.has_value()) << "a table the file lacks";
  // The file and the arguments are kept apart, since a message says which of the two a fault came
  // from.
  struct Case {
    std::string file;
    std::vector<std::string> sets, errors;
  };
  const std::vector<Case> refused = {
      {m + "[splash]\nimage = 'splash.bmp'\n",
       {"application.console=true"},
       {"app.toml:4: splash.image: is given, but the console launcher shows no window; leave it out, or "
        "application.console"}},
      {m,
       {"installer.name=Tools"},
       {"--set installer.name=Tools: TOML syntax: Error while parsing boolean: expected 'true', saw 'T'; a string "
        "is written in quotes, as in the file: installer.name=\"Tools\""}},
      {m,
       {"nothing"},
       {"--set nothing: TOML syntax: expected TABLE.KEY=VALUE, the value written as in the file (true, 3, \"text\")"}},
      {m, {"application.x=1\nicon=2"}, {"--set application.x=1\nicon=2: TOML syntax: holds a line break"}},
      {m,
       {"a.b=1", "application.bogus = 1"},
       {"--set a.b=1: a: unknown setting; the file holds the key icon and the tables",
        "--set application.bogus = 1: application.bogus: unknown setting; [application] knows"}},
      {m,
       {"application.main_class.x=1"},
       {"--set application.main_class.x=1: application.main_class: is a string in the file, not a table; a --set "
        "of application.main_class replaces it whole (application.main_class=...)"}},
      {m,
       {"installer.files.source='a'"},
       {"--set installer.files.source='a': installer.files: expected tables [[installer.files]], found a table"}},
      {m + "wait_for_exit = 3\n",
       {"application.priority='low'", "application.class_path=['a;b']"},
       {"app.toml:3: application.wait_for_exit: expected true or false",
        "--set application.priority='low': application.priority: \"low\" is not one of",
        "--set application.class_path=['a;b']: application.class_path[0]: contains \";\""}},
  };
  // sets[0] is the label of a row, so each row needs at least one argument.
  for (const auto& [file, sets, errors] : refused) {
    ReadResult r = read(file, sets);
    EXPECT_FALSE(r.plan.has_value()) << sets[0];
    ASSERT_EQ(r.errors.size(), errors.size()) << sets[0] << (r.errors.empty() ? "" : ": " + r.errors[0]);
    for (std::size_t i = 0; i < errors.size(); ++i) {
      EXPECT_EQ(r.errors[i].substr(0, errors[i].size()), errors[i]);
    }
  }
}

TEST(ConfigReader, ValuesTheLauncherUsesAsMeantPassOrAreWarnedOf) {
  const std::string m = "[application]\nmain_class = \"M\"\n";
  const std::string w = m + "wait_for_exit = true\n";
  // An empty list means that the text must pass without a word, which is asserted by the count.
  // The rows with runtime versions are the near neighbours of those refused above: 18.0.2 lies
  // within a maximum of "18", and "1.8" and "8" bound a range of one version. 4294967295 is the
  // highest exit code taken. Of the output_log rows, only those where nothing watches the
  // application are warned of: one of start_watch, a splash, or a restart setting is enough to
  // silence it.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      // A [[jvm.when]] maximum holds its updates; 1.8 and 8 are one version.
      {m + "[[jvm.when]]\nmin_version = '18.0.2'\nmax_version = '18'\noptions = ['-Da']\n", {}},
      {m + "[[jvm.when]]\nmin_version = '1.8'\nmax_version = '8'\noptions = ['-Da']\n", {}},
      {m + "[[jvm.when]]\nmin_version = '1.8.0_281'\nmax_version = '1.8.0_401'\noptions = ['-Da']\n[[jvm.when]]\n"
           "min_version = '11.0.2'\nmax_version = '21'\noptions = ['-Db']\n",
       {}},
      {m + "[runtime]\nmin_version = '1.8.0_281'\nmax_version = '21'\n", {}},
      {m + "[runtime]\nmin_version = '17'\nmax_version = '17'\n", {}},
      {m + "restart_exit_codes = [3221225477, 4294967295]\n", {}},
      {w + "output_log = '%LOCALAPPDATA%\\Vendor\\App\\%USERNAME%.log'\n", {}},
      {w + "output_log = '\\\\server\\logs\\app.log'\n", {}},
      {w + "output_log = '%APP_OUTPUT_LOG%'\n",
       {"app.toml:4: application.output_log: '%APP_OUTPUT_LOG%' is only a reference: the launcher writes the file it "
        "expands to, so the variable must name a file, not its folder"}},
      // The log is looked at only when the launcher sees the application end:
      // the start watch, on unless turned off, sees it.
      {m + "output_log = 'C:\\logs\\app.log'\n", {}},
      {m + "output_log = 'C:\\logs\\app.log'\nstart_watch = false\n",
       {"app.toml:3: application.output_log: is given, but the launcher neither waits for the application "
        "(wait_for_exit, restart_on_failure, restart_exit_codes) nor watches its start (start_watch, a splash): the "
        "output goes into the file, but an application that dies at its start does so without a word; leave "
        "start_watch on to have it reported"}},
      {m + "output_log = 'C:\\logs\\app.log'\nwait_for_exit = false\nstart_watch = false\n",
       {"app.toml:3: application.output_log: is given, but the launcher neither waits"}},
      {m + "output_log = 'C:\\logs\\app.log'\nstart_watch = true\n", {}},
      {m + "output_log = 'C:\\logs\\app.log'\nrestart_exit_codes = [9]\n", {}},
      {m + "output_log = 'C:\\logs\\app.log'\nrestart_on_failure = true\n", {}},
      {m + "output_log = 'C:\\logs\\app.log'\n[splash]\nimage = \"splash.bmp\"\n", {}},
      {m + "restart_on_failure = true\nrestart_exit_codes = [9]\n",
       {"app.toml:4: application.restart_exit_codes: adds nothing: with application.restart_on_failure the launcher "
        "starts the application again after every exit code but 0; leave one of the two out"}},
  };
  for (const auto& [text, warnings] : cases) {
    ReadResult result = read(text);
    // A warning must not cost the plan. If there is none, the first error says why.
    ASSERT_TRUE(result.plan.has_value()) << text << result.errors.front();
    ASSERT_EQ(result.warnings.size(), warnings.size()) << text;
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_EQ(result.warnings[i].substr(0, warnings[i].size()), warnings[i]) << text;
    }
  }
}

// A list entry of the VM options or the arguments stays one argument: the
// entries that need it are quoted as on a Windows command line (for the VM
// options also those with a reference, which the launcher expands); the
// others are stored as they always were.
// The console launcher shows no window and always waits: what would only
// matter to the GUI launcher is refused, each setting on its own line.
TEST(ConfigReader, TheConsoleLauncherRefusesWhatOnlyAWindowUses) {
  const std::string c = "[application]\nmain_class = \"M\"\nconsole = true\n";
  const std::string why = ": is given, but the console launcher shows no window; leave it out, or application.console";
  struct Case {
    std::string text;
    std::vector<std::string> errors;
  };
  // For the splash settings it does not matter what they say: enabled = false is refused like the
  // others. wait_for_exit is refused only as false, since true is what the console launcher does
  // anyway. A console value of the wrong type gives its own error and nothing more.
  const std::vector<Case> cases = {
      {c + "[splash]\nimage = \"splash.bmp\"\nseconds = 5\n",
       {"app.toml:5: splash.image" + why, "app.toml:6: splash.seconds" + why}},
      {c + "[splash]\nenabled = false\nuntil_window = true\ntimeout_is_error = false\n",
       {"app.toml:5: splash.enabled" + why, "app.toml:6: splash.until_window" + why,
        "app.toml:7: splash.timeout_is_error" + why}},
      {c + "[single_instance]\nmutex = \"m\"\nwindow_title = \"Tool\"\n",
       {"app.toml:6: single_instance.window_title: is given, but the console launcher raises no window of the running "
        "instance (a second start ends with status 2 and a line on standard error); leave it out, or "
        "application.console"}},
      {c + "[single_instance]\nmutex = \"m\"\nhand_off_arguments = true\n",
       {"app.toml:6: single_instance.hand_off_arguments: is given, but the console launcher's application owns its "
        "standard input (the console), so a later start's arguments have no way to it; leave it out, or "
        "application.console"}},
      {c + "wait_for_exit = false\n",
       {"app.toml:4: application.wait_for_exit: is false, but the console launcher always waits, so that its caller "
        "gets the application's exit code; leave it out, or application.console"}},
      {c + "output_log = 'C:\\logs\\tool.log'\n",
       {"app.toml:4: application.output_log: is given, but the console launcher's application writes to the console "
        "it shares with the launcher; leave it out, or application.console"}},
      {"[application]\nmain_class = \"M\"\nconsole = \"yes\"\n",
       {"app.toml:3: application.console: expected true or false, found a string"}},
  };
  for (const Case& c2 : cases) {
    ReadResult result = read(c2.text);
    EXPECT_FALSE(result.plan.has_value()) << c2.text;
    // Both lists are compared whole, so the wording, the order and the number of the errors must
    // fit.
    EXPECT_EQ(result.errors, c2.errors) << c2.text;
  }
  // What stays: waiting said outright, the mutex, and the GUI launcher's
  // splash with console = false.
  ReadResult fine = read(c + "wait_for_exit = true\n[single_instance]\nmutex = \"m\"\n");
  ASSERT_TRUE(fine.plan.has_value());
  EXPECT_TRUE(fine.plan->console);
  // A setting that says what the console launcher does in any case is still stored, not dropped as
  // needless.
  EXPECT_EQ("true", fine.plan->config.at(CFG_KEEP_WAITING));
  ReadResult gui = read("[application]\nmain_class = \"M\"\nconsole = false\n[splash]\nimage = \"splash.bmp\"\n");
  ASSERT_TRUE(gui.plan.has_value()) << (gui.errors.empty() ? "" : gui.errors[0]);
  EXPECT_FALSE(gui.plan->console);
}

// The hand-off is stored as a flag only when true, and needs the mutex of
// the instance it hands to.
TEST(ConfigReader, TheHandOffNeedsAMutex) {
  const std::string m = "[application]\nmain_class = \"M\"\n[single_instance]\n";
  ReadResult on = read(m + "mutex = \"Vendor.App\"\nhand_off_arguments = true\n");
  ASSERT_TRUE(on.plan.has_value()) << on.errors.front();
  EXPECT_EQ("true", on.plan->config.at(CFG_HAND_OFF_ARGUMENTS));
  EXPECT_TRUE(on.warnings.empty());
  ReadResult off = read(m + "mutex = \"Vendor.App\"\nhand_off_arguments = false\n");
  // With false the flag must be absent from the map, not stored as "false".
  ASSERT_TRUE(off.plan.has_value());
  EXPECT_EQ(0u, off.plan->config.count(CFG_HAND_OFF_ARGUMENTS));
  const std::string why =
      ": single_instance.hand_off_arguments: is true, but there is no single_instance.mutex: without one every start "
      "starts an application of its own and has nobody to hand its arguments to; give single_instance.mutex, or "
      "leave it out";
  // The same setting without the mutex is an error when true. As false it asks for nothing, so it
  // passes without a mutex, as the check after this one shows.
  ReadResult alone = read(m + "hand_off_arguments = true\n");
  EXPECT_FALSE(alone.plan.has_value());
  EXPECT_EQ(std::vector<std::string>{"app.toml:4" + why}, alone.errors);
  EXPECT_TRUE(read(m + "hand_off_arguments = false\n").plan.has_value());
  ReadResult word = read(m + "mutex = \"m\"\nhand_off_arguments = \"yes\"\n");
  ASSERT_EQ(1u, word.errors.size());
  EXPECT_EQ("app.toml:5: single_instance.hand_off_arguments: expected true or false, found a string", word.errors[0]);
}

TEST(ConfigReader, ListEntriesAreQuotedWhereTheyNeedIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"[jvm]\noptions = ['-Xss1m', '-Dapp.dir=%EXEDIR%']", "-Xss1m \"-Dapp.dir=%EXEDIR%\""},
      {"[jvm]\noptions = ['-Dtitle=My App', '-Dq=say \"hi\"']", R"("-Dtitle=My App" "-Dq=say \"hi\"")"},
      {"[jvm]\noptions = ['-Dp=%APPDATA%\\My App\\']", R"("-Dp=%APPDATA%\My App\\")"},
      {"[jvm]\noptions = ['-Dp=a\\\"b', '-Dtab=a\tb']", "\"-Dp=a\\\\\\\"b\" \"-Dtab=a\tb\""},
      {"[jvm]\noptions = ['-Dp=C:\\dir\\']", R"(-Dp=C:\dir\)"},  // nothing to quote: as it was
      {"arguments = ['100%', 'two words', '--x']", R"(100% "two words" --x)"},
      {"arguments = ['--name', '', 'last']", R"(--name "" last)"},  // an empty argument is one
      {"arguments = '\"as\" written'", R"("as" written)"},          // the string form as it is
  };
  for (const auto& [lines, stored] : cases) {
    ReadResult result = read("[application]\nmain_class = \"M\"\n" + lines + "\n");
    ASSERT_TRUE(result.plan.has_value()) << lines << ": " << result.errors.front();
    // The VM options are stored under 12 and the arguments under 13. The rows with options begin
    // with their table's head; the others continue [application].
    int id = lines.find("[jvm]") == 0 ? 12 : 13;
    EXPECT_EQ(result.plan->config.at(id), stored) << lines;
  }
  // The limit holds for the quoted text.
  ReadResult full = read("[application]\nmain_class = \"M\"\n[jvm]\noptions = ['" + std::string(31741, 'o') + " ']\n");
  ASSERT_EQ(full.errors.size(), 1u);
  EXPECT_EQ(full.errors[0],
            "app.toml:4: jvm.options: the entries joined by \"blank\" are 31744 characters; the "
            "launcher reads at most 31743");
}

// A VM option's own '%' reaches the runtime as written: the list form
// stores it doubled and says so; the string form is stored as written and
// the '%' pointed out.
TEST(ConfigReader, APercentOfAVmOptionsOwnComesOutAsWritten) {
  const std::string m = "[application]\nmain_class = \"M\"\n[jvm]\n";
  // The first option has three '%': two enclose TEMP and form a reference, the third stands before
  // "p" and has no partner. Only this one is doubled. The second option has nothing but a
  // reference and must come through unchanged, apart from the quotes.
  ReadResult list = read(m + "options = ['-XX:ErrorFile=%TEMP%\\hs_err_pid%p.log', '-Dapp.dir=%EXEDIR%']\n");
  ASSERT_TRUE(list.plan.has_value()) << list.errors.front();
  EXPECT_EQ(list.plan->config.at(CFG_VM_OPTIONS), R"("-XX:ErrorFile=%TEMP%\hs_err_pid%%p.log" "-Dapp.dir=%EXEDIR%")");
  EXPECT_EQ(list.warnings,
            std::vector<std::string>{"app.toml:4: jvm.options[0]: '-XX:ErrorFile=%TEMP%\\hs_err_pid%p.log' holds a '%' "
                                     "that opens no reference of its own; it is stored as '%%', so that the runtime "
                                     "gets the option as written (the launcher would pair it with the next '%')"});
  // In the string form the tool does not change the text, as the user may have written it with the
  // launcher's rules in mind. Two loose '%' in one option give one warning, which names that
  // option alone and not the whole string.
  ReadResult text = read(m + "options = '-Xlog:gc:file=gc-%p-%t.log -Xss2m'\n");
  ASSERT_TRUE(text.plan.has_value()) << text.errors.front();
  EXPECT_EQ(text.plan->config.at(CFG_VM_OPTIONS), "-Xlog:gc:file=gc-%p-%t.log -Xss2m");
  EXPECT_EQ(text.warnings,
            std::vector<std::string>{"app.toml:4: jvm.options: '-Xlog:gc:file=gc-%p-%t.log' holds a '%' that opens no "
                                     "reference of its own: the launcher pairs it with the next '%' in the options; "
                                     "write '%%' for a '%' of the option's own, or give the options as a list"});
  // A '%%' already written counts as the launcher's own escape: it is neither doubled again nor
  // warned of.
  EXPECT_TRUE(read(m + "options = ['-Dapp.dir=%EXEDIR%', '-Dx=100%%']\n").warnings.empty());
}

// Windows shows the ProductVersion string, so a product version may say
// more than its number ("-SNAPSHOT"); the fixed part takes the number.
TEST(ConfigReader, AProductVersionMayCarryTextAfterItsNumber) {
  const std::string m = "[application]\nmain_class = \"M\"\n[version]\nfile_version = \"2.0\"\n";
  // For an accepted text, number is what the fixed part must hold; for a refused one it is not
  // looked at.
  struct Case {
    const char* text;
    bool accepted;
    VersionNumber number;
  } cases[] = {{"2.0.0-SNAPSHOT", true, {2, 0, 0, 0}},
               {"1.4 beta", true, {1, 4, 0, 0}},
               {"3", true, {3, 0, 0, 0}},
               {"1.2.3.4+build.7", true, {1, 2, 3, 4}},
               {"SNAPSHOT-2", false, {}},
               {"2.0.-x", false, {}},
               {"70000-x", false, {}},
               {"1.2.3.4.5-x", false, {}}};
  // The refused rows each break the leading number in another way: none at the start, a dot with
  // no number after it, a part above 65535, and five parts. In the accepted ones the number ends
  // at the first character that cannot belong to it, and parts not given are zero: "1.4 beta"
  // gives 1.4.0.0.
  for (const Case& c : cases) {
    ReadResult result = read(m + "product_version = \"" + c.text + "\"\n");
    ASSERT_EQ(result.plan.has_value(), c.accepted) << c.text << (result.errors.empty() ? "" : result.errors[0]);
    if (!c.accepted) {
      EXPECT_NE(result.errors[0].find("does not begin with a version of one to four numbers"), std::string::npos)
          << result.errors[0];
      // A refused text has no plan, so the checks below must not be reached.
      continue;
    }
    EXPECT_EQ(result.plan->version->productVersion, c.number) << c.text;
    // The string is looked up by its name, so its place among the others does not matter here. It
    // must be the text as written, with what follows the number.
    auto text = std::find_if(result.plan->version->strings.begin(), result.plan->version->strings.end(),
                             [](const auto& entry) { return entry.first == "ProductVersion"; });
    ASSERT_NE(text, result.plan->version->strings.end()) << c.text;
    EXPECT_EQ(text->second, c.text);
  }
  // The file version stays a number: Windows shows the fixed part's.
  EXPECT_FALSE(read("[application]\nmain_class = \"M\"\n[version]\nfile_version = \"2.0-x\"\n").plan.has_value());
}

// Bytes after the archive's end record: java -cp reads it (the launcher
// with a main class), java -jar does not, and there is no end record to
// make room for a signature in.
TEST(ConfigReader, AnArchiveWithBytesAfterItsEndRecordNeedsAMainClass) {
  // With a main class the archive goes on the class path, so the trailing bytes are only warned
  // of. The 4 is the length of what testFiles() adds to the jar.
  ReadResult withMain = read("[application]\nmain_class = \"M\"\n[archive]\nfile = \"padded.jar\"\n");
  ASSERT_TRUE(withMain.plan.has_value()) << withMain.errors.front();
  EXPECT_EQ(withMain.warnings,
            std::vector<std::string>{"app.toml:4: archive.file: padded.jar: 4 bytes follow its end-of-central-"
                                     "directory record; the launcher starts it with its main class on the class path, "
                                     "which the runtime reads so, but java -jar would not"});
  // The same archive without a main class is started with java -jar, and the warning becomes an
  // error. No further error may follow, such as one about the missing main class: an archive was
  // named.
  ReadResult jarOnly = read("[archive]\nfile = \"padded.jar\"\n");
  EXPECT_FALSE(jarOnly.plan.has_value());
  ASSERT_EQ(jarOnly.errors.size(), 1u);
  EXPECT_EQ(jarOnly.errors[0],
            "app.toml:2: archive.file: padded.jar: 4 bytes follow its end-of-central-directory "
            "record: java -cp reads such an archive, but java -jar, which starts it without "
            "application.main_class, does not; remove them (zip -F) or give application.main_class");
  // The main class does not help here: the room for a signature is made at the archive's end
  // record, which would have to be the last thing in the file. The list is asserted not to be
  // empty before its first entry is read, and only part of the message is compared.
  ReadResult signing = read(
      "[application]\nmain_class = \"M\"\n[archive]\nfile = \"padded.jar\"\n"
      "signature_space = 1512\n");
  EXPECT_FALSE(signing.plan.has_value());
  ASSERT_FALSE(signing.errors.empty());
  EXPECT_NE(signing.errors[0].find("cannot make room for a signature"), std::string::npos) << signing.errors[0];
}

// The launcher expands class path wildcards itself: a folder's "*" gives
// every name in it, and a wildcard in a folder part matches nothing.
TEST(ConfigReader, ClassPathWildcardsThatDoNotMeanWhatJavasDoAreWarnedOf) {
  const std::string m = "[application]\nmain_class = \"M\"\nclass_path = ";
  // The list form and the string form are both covered, and "/" counts as a separator like "\".
  // Two bad entries in one string give two warnings, in the order of the entries. A pattern in the
  // last part that names an ending, as *.jar or app-?.jar, is what the launcher expands as meant,
  // and a plain folder is no pattern, so the last row is silent.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"['%EXEDIR%\\lib\\*']",
       {"app.toml:3: application.class_path: '%EXEDIR%\\lib\\*' adds every name in the folder, '.' and '..' (the "
        "folder above) and files that are no jars among them: the launcher expands the wildcard itself, unlike "
        "java's 'lib\\*'; write '%EXEDIR%\\lib\\*.jar'"}},
      {"'%EXEDIR%\\mods\\*\\*.jar;%EXEDIR%/plugins/*'",
       {"app.toml:3: application.class_path: '%EXEDIR%\\mods\\*\\*.jar' never matches: the launcher expands a "
        "wildcard only in the last part of an entry; name the folders, with a wildcard for the files",
        "app.toml:3: application.class_path: '%EXEDIR%/plugins/*' adds every name in the folder, '.' and '..' (the "
        "folder above) and files that are no jars among them: the launcher expands the wildcard itself, unlike "
        "java's 'lib\\*'; write '%EXEDIR%/plugins/*.jar'"}},
      {"['%EXEDIR%\\lib\\*.jar', '%EXEDIR%\\lib\\app-?.jar', '%EXEDIR%\\classes']", {}},
  };
  for (const auto& [value, warnings] : cases) {
    ReadResult result = read(m + value + "\n");
    ASSERT_TRUE(result.plan.has_value()) << value;
    EXPECT_EQ(result.warnings, warnings) << value;
  }
}

// The launcher passes the arguments on as they are: a reference there reaches
// the application as written (a folder named "%EXEDIR%").
// [[jvm.when]]: options for a range of runtime versions, in the file's order,
// as jvm.options stores them ('%' of the VM's own doubled in the list form).
TEST(ConfigReader, OptionsByVersionAreStoredAsRangesInTheFilesOrder) {
  // The three tables cover a range open below, one open above and one closed on both sides. The
  // third gives its options as a string, the others as lists.
  ReadResult result = read(
      "[application]\nmain_class = \"M\"\n"
      "[[jvm.when]]\nmax_version = \"1.8\"\noptions = [\"-XX:+UseG1GC\"]\n"
      "[[jvm.when]]\nmin_version = \"9\"\noptions = ['--add-opens=java.base/java.lang=ALL-UNNAMED', '-Dt=My App', "
      "'-Xlog:gc:file=gc-%p.log']\n"
      "[[jvm.when]]\nmin_version = \"11\"\nmax_version = \"18\"\noptions = '-XX:ArchiveClassesAtExit=app.jsa'\n");
  ASSERT_TRUE(result.plan.has_value()) << result.errors.front();
  // One line for each table, with no line break after the last: minimum, tab, maximum, tab,
  // options. A bound not given is empty but keeps its tab, so the first line begins with one and
  // the second has two in a row. The options follow the rules of jvm.options: "-Dt=My App" is
  // quoted for its blank, the log option for its '%', which is doubled.
  EXPECT_EQ(result.plan->config.at(CFG_VM_OPTIONS_BY_VERSION),
            "\t1.8\t-XX:+UseG1GC\n"
            "9\t\t--add-opens=java.base/java.lang=ALL-UNNAMED \"-Dt=My App\" \"-Xlog:gc:file=gc-%%p.log\"\n"
            "11\t18\t-XX:ArchiveClassesAtExit=app.jsa");
  ASSERT_EQ(result.warnings.size(), 1u);
  // Both indexes count from 0: the second table and its third option.
  EXPECT_NE(result.warnings[0].find("jvm.when[1].options[2]: '-Xlog:gc:file=gc-%p.log' holds a '%'"), std::string::npos)
      << result.warnings[0];
}

TEST(ConfigReader, OptionsByVersionThatSayNothingClearAreRefused) {
  const std::string m = "[application]\nmain_class = \"M\"\n";
  // A table must say for which versions it holds and what it adds; if either is missing, the
  // message points at the table's own line. An empty list counts as given: it has its own error,
  // on the line of options, and not the one for no options as well. The unknown key beside it is
  // reported too, so one fault does not hide the other.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {m + "[jvm]\nwhen = 5\n",
       {"app.toml:4: jvm.when: expected tables [[jvm.when]] with min_version, max_version and options, found an "
        "integer"}},
      {m + "[[jvm.when]]\noptions = ['-Da']\n",
       {"app.toml:3: jvm.when[0]: gives neither min_version nor max_version; options for every runtime belong in "
        "jvm.options"}},
      {m + "[[jvm.when]]\nmin_version = '9'\n", {"app.toml:3: jvm.when[0]: gives no options"}},
      {m + "[[jvm.when]]\nmin_version = '9'\nversion = '9'\noptions = []\n",
       {"app.toml:5: jvm.when[0].version: unknown setting; [[jvm.when]] knows min_version, max_version, options",
        "app.toml:6: jvm.when[0].options: is an empty list; leave the setting out instead"}},
      {m + "[[jvm.when]]\nmin_version = 9\noptions = ['-Da']\n",
       {"app.toml:4: jvm.when[0].min_version: expected a string, found an integer"}},
  };
  for (const auto& [text, errors] : cases) {
    ReadResult result = read(text);
    EXPECT_FALSE(result.plan.has_value()) << text;
    EXPECT_EQ(result.errors, errors) << text;
  }
}

TEST(ConfigReader, ReferencesInTheArgumentsAreWarnedOf) {
  const std::string m = "[application]\nmain_class = \"M\"\narguments = ";
  // Begins with the quote that closes the reference named before it and stops within an example.
  // The rows put the reference on both sides of it.
  const std::string advice =
      "' reaches the application as it is written: the launcher expands references in VM options, paths and the "
      "environment, not in the arguments; for a folder, give start_directory or a VM option such as '-Dapp.dir=";
  // Only the reference is named in the message, not the entry around it. The list form gives the
  // index of the entry, the string form has none. In "50% of 80%" the text between the two '%' has
  // blanks, so it is taken for two shares and not for a variable.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"['-settings=%EXEDIR%\\settings', '--x']",
       {"app.toml:3: application.arguments[0]: '%EXEDIR%" + advice + "%EXEDIR%' that the application reads"}},
      {"'--home %APPDATA%\\App'",
       {"app.toml:3: application.arguments: '%APPDATA%" + advice + "%APPDATA%' that the application reads"}},
      // No reference: a share, lone percents, percents around blanks.
      {"['100%', '50% of 80%', '%', '%%']", {}},
  };
  for (const auto& [value, warnings] : cases) {
    ReadResult result = read(m + value + "\n");
    ASSERT_TRUE(result.plan.has_value()) << value;
    EXPECT_EQ(result.warnings, warnings) << value;
  }
}

// A relative class path entry resolves against the directory the user
// starts the application from: packed all the same, with a warning.
TEST(ConfigReader, RelativeClassPathEntriesAreWarnedOf) {
  const std::string m = "[application]\nmain_class = \"M\"\n";
  // The first relative entry is named and the rest are counted: in
  // 'a.jar;%APPDATA%\b.jar;..\c.jar' two are relative, so it is "1 more entry". An entry that
  // begins with a reference, a drive and a separator, or a separator is not relative. "C:odd.jar"
  // is, because no separator follows the drive, and so are "%%odd.jar" and "%odd.jar", which only
  // look like references. With a start_directory there is no warning.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {m + "class_path = ['lib\\*.jar']\n",
       {"app.toml:3: application.class_path: 'lib\\*.jar' is relative to the directory the application is started "
        "from, not to the executable; write '%EXEDIR%\\lib\\*.jar'"}},
      {m + "class_path = 'a.jar;%APPDATA%\\b.jar;..\\c.jar'\n",
       {"app.toml:3: application.class_path: 'a.jar' and 1 more entry are relative to the directory the application "
        "is started from, not to the executable; write '%EXEDIR%\\a.jar' and so on"}},
      {m + "class_path = ['%EXEDIR%\\lib\\*.jar', 'C:\\x.jar', 'd:/y.jar', '\\\\server\\share\\z.jar', '\\top.jar', "
           "'/top.jar']\n",
       {}},
      {m + "class_path = ['%%odd.jar', '%odd.jar', 'C:odd.jar']\n",
       {"app.toml:3: application.class_path: '%%odd.jar' and 2 more entries are relative to the directory the "
        "application is started from, not to the executable; write '%EXEDIR%\\%%odd.jar' and so on"}},
      // The launcher enters the start directory first: relative entries then have a fixed place.
      {m + "class_path = ['lib\\*.jar']\nstart_directory = 'app'\n", {}},
  };
  for (const auto& [text, warnings] : cases) {
    ReadResult result = read(text);
    // Warned of or not, the text must be packed.
    EXPECT_TRUE(result.plan.has_value()) << text << result.errors.front();
    EXPECT_EQ(result.warnings, warnings) << text;
  }
}

TEST(ConfigReader, CharactersOutsideAsciiAreRefusedOutsideStringsAndComments) {
  const char kMessage[] =
      ": TOML syntax: a character outside ASCII where only a string or a comment may have one (a key with such "
      "characters needs quotes: \"Grüße\" = ...)";
  // Columns count characters from 1. In main_class = "M" ü the value begins at column 14 and ends
  // at 16, so ü is at 18. Three quotes open the next value, and of the five after the letter two
  // belong to the text and three close it, which puts ü at 24. In the literal string the backslash
  // does not escape the quote, so the string ends there and ü is outside.
  const std::pair<std::string, std::string> refused[] = {
      {"[environment]\nÜ = \"x\"\n", "app.toml:2:1"},
      {"[application]\nmain_class = \"M\" ü\n", "app.toml:2:18"},
      {"[application]\nmain_class = \"\"\"a\"\"\"\"\" ü\n", "app.toml:2:24"},  // five quotes end it
      {"[application]\nmain_class = 'a\\' ü\n", "app.toml:2:19"},              // no escapes in literal strings
      {"[ü]\n", "app.toml:1:2"},
  };
  for (const auto& [text, where] : refused) {
    ReadResult result = read(text);
    ASSERT_EQ(result.errors.size(), 1u) << text;
    EXPECT_EQ(result.errors[0], where + kMessage) << text;
  }
  // The counterpart: characters outside ASCII after an escaped quote, on the first line of a
  // multi-line literal, after three quotes of which the first is escaped and so does not close the
  // string, in a quoted key and in comments. A scan that lost track of where a string ends would
  // refuse one of them.
  const char* accepted[] = {
      "# Grüße\n[application] # ü\nmain_class = \"ü\\\"ü\"\n",
      "[application]\nmain_class = '''ü\n''' # ü\n",
      "[application]\nmain_class = \"\"\"ü\\\"\"\"ü\"\"\"\n",
      "[environment]\n\"Ü\" = 'ü'\n[application]\nmain_class = \"M\"\n",
  };
  for (const char* text : accepted) {
    ReadResult result = read(text);
    EXPECT_TRUE(result.errors.empty()) << text << ": " << (result.errors.empty() ? "" : result.errors[0]);
  }
}

// Encodes one code point as UTF-8. U+00E9 gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9. It
// does not check its input: the callers leave out the surrogates and stay at or below U+10FFFF.
std::string utf8(char32_t c) {
  std::string out;
  // Returns at once, since an ASCII character has no trailing byte and the last line of the
  // function would add one.
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  // The lowest six bits are the last byte in the three longer forms, so the branches above leave
  // it to this line.
  return out + static_cast<char>(0x80 | (c & 0x3F));
}

// Every character in the places where the parser tests for whitespace after a
// broken value: the sanitizers of this build see any undefined behaviour.
TEST(ConfigReader, NoCharacterLeadsTheParserAstray) {
  std::size_t refused = 0, tried = 0;
  // Below U+10000 each character is tried. Above it the step is 257, which keeps the number of
  // runs down and still changes the lowest byte from one character to the next; a step of 256
  // would leave it the same.
  for (char32_t c = 0x80; c <= 0x10FFFF; c += (c < 0x10000 ? 1 : 0x101)) {
    // Surrogates have no UTF-8 form. As input they would be refused for their encoding before the
    // parser saw them.
    if (c >= 0xD800 && c < 0xE000) continue;
    ++tried;
    // The value breaks off at the quote after the 1, and the character comes where the parser goes
    // on from there. The text is wrong whatever the character is, so each one must be refused;
    // what is said about it does not matter here.
    ReadResult result = read("[runtime]\nmai= 1\"-D+" + utf8(c) + "+\n");
    refused += result.plan.has_value() ? 0 : 1;
  }
  EXPECT_EQ(refused, tried);
}

TEST(ConfigReader, ControlCharactersAndBrokenUtf8AreRefusedBeforeParsing) {
  // The first text is given with its length, as a literal would otherwise end at the first NUL: 14
  // and 17 characters for the two lines and 2 for the NULs make 33. The second is split after \x01
  // because "b" is a hex digit. In the Latin-1 row ü takes two bytes but one column, so the byte
  // 0xE9 is at column 12 and not 13. The last two rows are the two ends of the range set aside,
  // refused even in a comment.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("[application]\nmain_class = \"M\"\n\0\0jvm]\n", 33),
       "app.toml:3:1: TOML syntax: a control character (U+0000)"},
      {"[application]\nmain_class = \"a\x01"
       "b\"\n",
       "app.toml:2:16: TOML syntax: a control character (U+0001)"},
      {"# \x7F\n", "app.toml:1:3: TOML syntax: a control character (U+007F)"},
      {"[application]\nmain_class = \"\xC3\"\n",
       "app.toml:2:15: TOML syntax: the file is not UTF-8 text (byte 0xC3 starts no UTF-8 character; save the file as "
       "UTF-8)"},
      // Latin-1, after a character that is UTF-8: the column counts characters.
      {"[application]\nmain_class = \"M\"\n[messages]\ntitle = \"\xC3\xBC \xE9t\xE9\"\n",
       "app.toml:4:12: TOML syntax: the file is not UTF-8 text (byte 0xE9 starts no UTF-8 character; save the file as "
       "UTF-8)"},
      {"# \xED\xA0\x80 a surrogate\n",
       "app.toml:1:3: TOML syntax: the file is not UTF-8 text (byte 0xED starts no UTF-8 character; save the file as "
       "UTF-8)"},
      {"# \xF0\x9F\x98\n",
       "app.toml:1:3: TOML syntax: the file is not UTF-8 text (byte 0xF0 starts no UTF-8 "
       "character; save the file as UTF-8)"},  // cut at the line's end
      // The characters the reader sets aside for its workaround (see below).
      {"[application]\nmain_class = \"\xEE\x80\x80\"\n",
       "app.toml:2:15: TOML syntax: U+E000, a character of the private use area U+E000 to U+EBCB, which this tool "
       "sets aside"},
      {"# \xEE\xAF\x8B\n",
       "app.toml:1:3: TOML syntax: U+EBCB, a character of the private use area U+E000 to U+EBCB, which this tool sets "
       "aside"},
  };
  for (const auto& [text, message] : cases) {
    ReadResult result = read(text);
    ASSERT_EQ(result.errors.size(), 1u) << text;
    EXPECT_EQ(result.errors[0], message);
  }
  // Tabs and CR LF are control characters too, but the ones TOML allows.
  EXPECT_TRUE(read("[application]\r\nmain_class = \"M\"\t# tab and CR LF\r\n").errors.empty());
  // The private use area beyond the reader's part of it is text like any other.
  EXPECT_TRUE(read("# \xEE\xAF\x8C \xF3\xB0\x83\xBC\n[application]\nmain_class = \"M\"\n").errors.empty());
}

// Notepad writes UTF-8 with a byte order mark; it is skipped, and columns
// count from after it. Anywhere else it is a character like others.
TEST(ConfigReader, AByteOrderMarkAtTheStartIsSkipped) {
  ReadResult result = read("\xEF\xBB\xBF[application]\nmain_class = \"M\"\n");
  ASSERT_TRUE(result.plan.has_value()) << result.errors.front();
  EXPECT_EQ(result.plan->config.at(15), "M");
  const std::pair<std::string, std::string> refused[] = {
      {"\xEF\xBB\xBF[\xC3\xBC]\n", "app.toml:1:2: TOML syntax: a character outside ASCII"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF[application]\n", "app.toml:1:1: TOML syntax: a character outside ASCII"},
      {"[application]\n\xEF\xBB\xBFmain_class = \"M\"\n", "app.toml:2:1: TOML syntax: a character outside ASCII"},
  };
  for (const auto& [text, start] : refused) {
    ReadResult r = read(text);
    ASSERT_EQ(r.errors.size(), 1u) << text;
    // rfind with position 0 can only match at the start, so 0 means that the message begins with
    // the expected text.
    EXPECT_EQ(r.errors[0].rfind(start, 0), 0u) << r.errors[0];
  }
}

// The reader hides some characters from the parser by swapping them with
// private ones (see toml_workarounds.cpp); whichever of them a string holds,
// written as itself or as an escape of either length, the value is what was
// written: stored in Windows-1252 or refused, naming that very character.
TEST(ConfigReader, EveryCharacterComesOutAsWritten) {
  const std::pair<char32_t, char32_t> ranges[] = {{0xA0, 0x4A0},       {0x2C5D, 0x3058},   {0xFB25, 0xFEFF},
                                                  {0xE000, 0xEBCC},    {0xF00A0, 0xF00A2}, {0xFFEFE, 0xFFEFE},
                                                  {0x1000A1, 0x1000A1}};
  auto hex = [](char32_t c, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(c));
    return std::string(text);
  };
  std::size_t tried = 0;
  for (const auto& [first, last] : ranges) {
    for (char32_t c = first; c <= last; ++c) {
      std::string bad;
      // The expectation comes from the converter itself: this test asks whether the reader hands
      // on the character as written, not whether the code page is right. For a character without a
      // 1252 byte, bad holds the name that the message must give.
      std::optional<std::string> expected = utf8ToCp1252(utf8(c), &bad);
      // The long escape reaches each character. The short one has four digits and so ends at
      // U+FFFF. The character itself is left out for U+E000 to U+EBCB, which the reader refuses in
      // the text, while an escape for the same character is legal and must come through.
      std::vector<std::string> forms = {"\\U" + hex(c, 8)};
      if (c < 0x10000) forms.push_back("\\u" + hex(c, 4));
      if (c < 0xE000 || c > 0xEBCB) forms.push_back(utf8(c));  // the reader's own ones are refused as such
      for (const std::string& form : forms) {
        ++tried;
        ReadResult result = read("[application]\nmain_class = \"M" + form + "\"\n");
        // Stored as its one byte behind the "M", or refused with exactly one error that names it.
        // A swap that was not undone would put another character into the message or the value.
        if (expected) {
          ASSERT_TRUE(result.plan.has_value()) << form << ": " << result.errors.front();
          EXPECT_EQ(result.plan->config.at(15), "M" + *expected) << form;
        } else {
          ASSERT_EQ(result.errors.size(), 1u) << form;
          EXPECT_EQ(result.errors[0],
                    "app.toml:2: application.main_class: contains " + bad + ", which Windows-1252 cannot encode")
              << form;
        }
      }
    }
  }
  // Guards against loops that pass because they tried nothing. The ranges hold 6053 characters
  // below U+10000 and 5 above: with two escapes for each of the first, one for each of the others
  // and the 3038 that are also written as themselves, 15149 texts are read.
  EXPECT_GT(tried, 12000u);
  // Escapes count in basic strings only; a key comes out as written too.
  const std::pair<const char*, const char*> texts[] = {
      {R"(main_class = '\U000000E9')", R"(\U000000E9)"},
      {R"(main_class = '''\u00E9''')", R"(\u00E9)"},
      {R"(main_class = "\\U000000E9")", R"(\U000000E9)"},
      {R"(main_class = """\u00e9\\u00E9""")", "\xE9\\u00E9"},
  };
  // In single quotes the escape is plain text and is stored with its backslash. In double quotes
  // "\\U" is an escaped backslash and a letter, which must not be taken for an escape. The last
  // row has one of each side by side, and the real one has its digits in lower case.
  for (const auto& [line, stored] : texts) {
    ReadResult result = read(std::string("[application]\n") + line + "\n");
    ASSERT_TRUE(result.plan.has_value()) << line << ": " << result.errors.front();
    EXPECT_EQ(result.plan->config.at(15), stored) << line;
  }
  // é would fit into Windows-1252, so only the private character is at fault. The key is shown in
  // the message as the UTF-8 of what the escapes stand for, not as the escapes.
  ReadResult key = read("[application]\nmain_class = \"M\"\n[environment]\n\"\\u00E9\\U000F00E9\" = \"x\"\n");
  ASSERT_EQ(key.errors.size(), 1u);
  EXPECT_EQ(key.errors[0],
            "app.toml:4: environment.\xC3\xA9\xF3\xB0\x83\xA9: the name contains U+F00E9, which "
            "Windows-1252 cannot encode");
}

TEST(ConfigReader, SyntaxErrorsNameLineAndColumn) {
  const std::pair<const char*, const char*> cases[] = {
      {"[application]\nmain_class = \"M\n", "app.toml:2:"},
      {"[?runtime]\n", "app.toml:1:2: TOML syntax: "},  // once an assertion in the parser
      {"[application]\nmain_class = \"M\"\n[a.?b]\n", "app.toml:3:4: TOML syntax: "},
      // Characters that the parser's whitespace test cannot take, where it
      // looks for whitespace (once undefined behaviour, found by fuzzing).
      {"[runtime]\nmai= 1\"-Dx+++re:::2::::\xC6\xBB::::k[\n", "app.toml:2:"},
      {"[runtime]\nmai= 1\"-Dx+++\xEF\xB1\xBF+++++mesa+j/jar$$$rva+", "app.toml:2:"},  // U+FC7F
  };
  // The parser stops at the first fault, so there is one error, whatever else is wrong. Where a
  // row gives only "app.toml:2:", the column is left open.
  for (const auto& [text, start] : cases) {
    ReadResult result = read(text);
    ASSERT_EQ(result.errors.size(), 1u) << text;
    EXPECT_EQ(result.errors[0].rfind(start, 0), 0u) << result.errors[0];
    EXPECT_NE(result.errors[0].find("TOML syntax: "), std::string::npos) << result.errors[0];
  }
}

// With [manifest] code_page = "utf-8" every text is stored as its UTF-8
// bytes, whatever the file's order, and the launcher's limits count those
// bytes: 86 three-byte characters fill a 260-byte path buffer, 87 do not.
TEST(ConfigReader, Utf8CodePageStoresTextsAsUtf8AndCountsBytes) {
  const std::string utf8Manifest = "[manifest]\ncode_page = \"utf-8\"\n";
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // three characters, nine bytes
  const std::string smile = "\xF0\x9F\x99\x82";
  const std::string sigma = "\xCE\xB4";
  const std::string body = "[application]\nmain_class = \"a." + japanese + "\"\narguments = [\"" + smile + " x\", \"" +
                           sigma + "\"]\nclass_path = [\"lib\\\\" + japanese +
                           ".jar\"]\n"
                           "[environment]\n\"" +
                           sigma + "\" = \"\u03a9\"\n[runtime]\npaths = [\"jre-" + sigma + "\"]\n";
  // The manifest comes once before and once after the texts, so the code page has to be known
  // before the first of them is converted, wherever it stands in the file.
  for (const std::string& text : {utf8Manifest + body, body + utf8Manifest}) {
    ReadResult result = read(text);
    ASSERT_TRUE(result.plan.has_value()) << text << "\n" << result.errors.front();
    const std::map<int, std::string>& config = result.plan->config;
    EXPECT_EQ(config.at(CFG_MAIN_CLASS), "a." + japanese);
    // The quoting rules are the same as before: the first argument is quoted for its blank, and
    // the second stays bare, since a byte above 0x7F is no reason for quotes.
    EXPECT_EQ(config.at(CFG_APP_ARGUMENTS), "\"" + smile + " x\" " + sigma);
    EXPECT_EQ(config.at(CFG_CLASS_PATH), "lib\\" + japanese + ".jar");
    EXPECT_EQ(config.at(CFG_ENVIRONMENT), sigma + "=\xCE\xA9");
    EXPECT_EQ(config.at(CFG_RUNTIME_PATHS), "jre-" + sigma);
    EXPECT_EQ(result.plan->manifest.codePage, "utf-8");
  }
  // The same characters without the setting are refused as before; a
  // Windows-1252 character is then stored as its one byte, in UTF-8 as two.
  ReadResult narrow = read(body);
  EXPECT_EQ(narrow.errors.size(), 7u);  // main class, two arguments, class path, name, value, runtime path
  EXPECT_NE(std::find(narrow.errors.begin(), narrow.errors.end(),
                      "app.toml:2: application.main_class: contains U+65E5, which Windows-1252 cannot encode"),
            narrow.errors.end());
  const std::string title = "[application]\nmain_class = \"M\"\n[messages]\ntitle = \"\u00c4\"\n";
  // The same title is one byte in Windows-1252 and two in UTF-8, so the setting changes what is
  // stored even for a character that both can hold.
  EXPECT_EQ(read(title).plan->config.at(CFG_ERROR_TITLE), "\xC4");
  EXPECT_EQ(read(title + utf8Manifest).plan->config.at(CFG_ERROR_TITLE), "\xC3\x84");

  std::string fits, over;
  // The first three bytes of japanese are its first character. 86 of them make 258 bytes; the "x"
  // brings fits to 259, the most the launcher reads, and the "y" brings over to 260. In characters
  // the two are only 87 and 88 long, so a check that counted characters would let both pass.
  for (int i = 0; i < 86; ++i) fits += japanese.substr(0, 3);
  fits += "x";
  over = fits + "y";
  ReadResult atLimit = read(utf8Manifest + "[application]\nmain_class = \"" + fits + "\"\n");
  ASSERT_TRUE(atLimit.plan.has_value()) << atLimit.errors.front();
  EXPECT_EQ(atLimit.plan->config.at(CFG_MAIN_CLASS).size(), 259u);
  ReadResult beyond = read(utf8Manifest + "[application]\nmain_class = \"" + over + "\"\n");
  ASSERT_EQ(beyond.errors.size(), 1u);
  EXPECT_EQ(beyond.errors[0], "app.toml:4: application.main_class: 260 bytes in UTF-8; the launcher reads at most 259");
}

}  // namespace
}  // namespace qpack
