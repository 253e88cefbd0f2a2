/*
 * Packs launchers from TOML configurations, inspects the executables and packs the resulting TOML
 * again, so that inspection is measured by whether it reproduces the same bytes. Text and side
 * files go through planOf to a PackPlan, packExecutable puts it into a launcher, and
 * inspectExecutable returns TOML, files and warnings. Tests that need an executable the reader
 * would not produce edit the plan's config after reading, or build the resources by hand.
 */
#include <gtest/gtest.h>

#include <map>

#include "config/config_table.h"
#include "configuration/config_reader.h"
#include "image/png.h"
#include "output/inspector.h"
#include "output/packer.h"
#include "output/toml_writer.h"
#include "test_support.h"
#include "text/toml_text.h"

namespace qpack {
namespace {

// The returned loader holds its own copy of the map, so it stays usable after the argument is
// gone, as with the temporary maps some tests pass. A name not in the map gives no data and an
// error text, which readConfiguration receives in place of a file.
FileLoader mapLoader(const std::map<std::string, Bytes>& files) {
  return [files](const std::string& name) -> LoadedFile {
    auto found = files.find(name);
    if (found == files.end()) return {std::nullopt, "no such file"};
    return {found->second, ""};
  };
}

// A configuration that cannot be read is recorded as a failure, but an empty plan is still
// returned, so the caller goes on and may report further failures. The first one, with the
// reader's error, is the one to look at.
PackPlan planOf(const std::string& text, const std::map<std::string, Bytes>& files) {
  ReadResult read = readConfiguration(text, "app.toml", mapLoader(files), test::defaultIcon());
  if (!read.plan) ADD_FAILURE() << text << "\n" << read.errors.front();
  return read.plan.value_or(PackPlan{});
}

// pack -> inspect -> pack gives the same bytes, with no warning.
void expectRoundTrip(const std::string& text, const std::map<std::string, Bytes>& files) {
  PackPlan plan = planOf(text, files);
  Bytes packed = packExecutable(test::builtInLauncher(plan.console), plan);
  Inspection inspection = inspectExecutable(parsePeImage(packed, "app.exe"), "app", test::defaultIcon());
  // GoogleTest evaluates the streamed message only when the check fails, that is when there is a
  // warning, so front() is not called on an empty list.
  EXPECT_TRUE(inspection.warnings.empty()) << text << "\nfirst warning: " << inspection.warnings.front();
  std::map<std::string, Bytes> extracted;
  // The second pack reads only what the inspection extracted, not the original files. The names
  // written in the TOML therefore have to match those in inspection.files, or planOf fails to load
  // them.
  for (const auto& [name, data] : inspection.files) extracted[name] = data.readAll(1 << 20);
  PackPlan inspected = planOf(inspection.toml, extracted);
  // The console setting chooses the launcher that is packed into, so a wrong value would change
  // the whole executable; checking it first gives a clearer message than the byte comparison.
  EXPECT_EQ(inspected.console, plan.console) << inspection.toml;
  Bytes again = packExecutable(test::builtInLauncher(inspected.console), inspected);
  EXPECT_EQ(again, packed) << text << "\n--- inspected as:\n" << inspection.toml;
}

TEST(Inspector, PackedExecutablesRoundTrip) {
  std::vector<IconImage> icon = test::defaultIcon();
  icon.resize(2);
  // These files are offered to all the configurations below; one that names none of them simply
  // leaves them unread.
  const std::map<std::string, Bytes> files = {{"app.ico", icoFile(icon)},
                                              {"splash.bmp", test::bmp24(5, 3, 4)},
                                              {"app.jar", test::tinyJar()},
                                              {"app.png", writePng(RgbaImage{300, 2, Bytes(300 * 2 * 4, 0x9C)})}};
  // The long configuration sets most settings at once, and the short ones cover choices that
  // exclude each other or the long one, such as an appended archive against a file, arguments as a
  // list against a string, or a console launcher. A new setting needs a line here to have its
  // round trip tested.
  const char* configurations[] = {
      "[application]\nmain_class = \"M\"\n",
      R"(icon = "app.ico"
[application]
main_class = "com.example.Main"
class_path = ["lib\\a.jar", "%EXEDIR%\\lib\\*.jar", "with blank.jar"]
arguments = '--title "Mine" --x'
start_directory = ".."
priority = "idle"
wait_for_exit = true
restart_on_failure = true
restart_exit_codes = [9, 4294967295, 75]
output_log = "%LOCALAPPDATA%\\App\\output.log"
[archive]
file = "app.jar"
[environment]
Z = "1"
"A B" = "%Z%=2"
"Ü" = "ü"
[runtime]
min_version = "1.8.0_281"
max_version = "21"
paths = ["jre", "%JAVA_HOME%"]
requires_jdk = true
requires_64bit = true
download_page = "https://example.com/java"
[jvm]
options = ["-Xss1m", "-Dx=%EXEDIR%"]
user_options_file = "C:\\Data\\app.qvn.ini"
initial_heap_mb = 64
initial_heap_percent = 10
max_heap_mb = 1024
max_heap_percent = 50
[[jvm.when]]
max_version = "1.8"
options = ["-XX:+UseG1GC", "-Dold=%EXEDIR%"]
[[jvm.when]]
min_version = "9"
max_version = "18"
options = '--add-opens java.base/java.lang=ALL-UNNAMED "-Dx=a b"'
[[jvm.when]]
min_version = "19"
options = ['-XX:SharedArchiveFile=%LOCALAPPDATA%\App\app.jsa', "-XX:+AutoCreateSharedArchive"]
[splash]
image = "splash.bmp"
seconds = 5
until_window = true
timeout_is_error = true
[single_instance]
mutex = "m"
window_title = "t"
[messages]
title = "Grüße – € \"quoted\" \\ back"
startup_failed = "Line 1\r\nLine 2\t\u0001\u007f"
no_runtime = "none"
wrong_runtime_version = "wrong"
runtime_damaged = "damaged"
help_page = "https://example.com/help"
[version]
file_version = "1.2"
product_version = "3.4.5.6"
company_name = "C"
file_description = "D"
internal_name = "I"
original_filename = "app.exe"
product_name = "P"
copyright = "© me"
trademarks = "T"
comments = "Ümlauts and € in the version block, which is UTF-16"
[manifest]
execution_level = "requireAdministrator"
dpi_awareness = "per-monitor"
)",
      "[application]\nmain_class = \"M\"\n[manifest]\nexecution_level = \"highestAvailable\"\n",
      // An icon made from a PNG comes back as the .ico of its images.
      "icon = \"app.png\"\n[application]\nmain_class = \"M\"\n",
      "[application]\nmain_class = \"M\"\n[version]\nfile_version = \"2.0\"\nproduct_version = \"2.0.0-SNAPSHOT\"\n",
      "[application]\nmain_class = \"M\"\narguments = [\"--name\", \"\", \"last\"]\n",
      "[application]\nmain_class = \"M\"\n[jvm]\n"
      "options = ['-XX:ErrorFile=%TEMP%\\e%p.log', '-Dx=100%%', '%%TEMP%%']\n",
      "[application]\nmain_class = \"M\"\n[manifest]\ndpi_awareness = \"system\"\n",
      "[application]\nmain_class = \"M\"\nstart_watch = false\n",
      "[application]\nmain_class = \"M\"\n[jvm]\nclass_data_cache = true\n",
      // Options and arguments as strings (they need quotes), a splash off.
      R"([archive]
path = "lib\\app.jar"
[jvm]
options = '"-Dtitle=My App" -Xmx1g'
[splash]
image = "splash.bmp"
enabled = false
)",
      "[archive]\nappended = true\n",
      // A command-line tool: the console launcher, which the inspection names.
      R"([application]
main_class = "M"
console = true
wait_for_exit = true
restart_on_failure = true
[single_instance]
mutex = "tool"
)",
      // UTF-8 texts come back as written, the code page with them.
      R"([application]
main_class = "app.Ω"
arguments = ["日本語 Ω", "🙂"]
[environment]
"δ" = "jre-δ"
[messages]
title = "Грешка 🙂"
[version]
file_version = "1.0"
product_name = "日本語"
[manifest]
code_page = "utf-8"
)",
  };
  for (const char* text : configurations) expectRoundTrip(text, files);
}

// The start watch is on unless the configuration turns it off: the
// inspection writes only its being off, which a GUI launcher without the
// resource (the launcher's own build) has, and packs to the same bytes.
TEST(Inspector, TheStartWatchIsWrittenOnlyWhenItIsOff) {
  // dropResource removes the stored setting after reading, which a configuration cannot do, since
  // the reader fills in the default. writesOff tells whether the TOML must then say start_watch =
  // false.
  const struct {
    const char* text;
    bool dropResource;
    bool writesOff;
  } cases[] = {
      {"[application]\nmain_class = \"M\"\n", false, false},
      {"[application]\nmain_class = \"M\"\nstart_watch = true\n", false, false},
      {"[application]\nmain_class = \"M\"\nstart_watch = false\n", false, true},
      {"[application]\nmain_class = \"M\"\n", true, true},
      {"[application]\nmain_class = \"M\"\nconsole = true\n", false, false},
  };
  for (const auto& c : cases) {
    PackPlan plan = planOf(c.text, {});
    // This has to come after planOf and before packing, so that the executable really lacks the
    // resource.
    if (c.dropResource) plan.config.erase(CFG_START_WATCH);
    Bytes packed = packExecutable(test::builtInLauncher(plan.console), plan);
    Inspection inspection = inspectExecutable(parsePeImage(packed, "app.exe"), "app", test::defaultIcon());
    // Comparing with an empty list, rather than testing empty(), makes a failure print the
    // warnings themselves.
    EXPECT_EQ(std::vector<std::string>{}, inspection.warnings) << c.text;
    EXPECT_EQ(c.writesOff, inspection.toml.find("start_watch = false\n") != std::string::npos)
        << c.text << inspection.toml;
    EXPECT_EQ(std::string::npos, inspection.toml.find("start_watch = true")) << inspection.toml;
    PackPlan again = planOf(inspection.toml, {});
    // The TOML is read again to see that it means the same: "true" is stored for a GUI launcher
    // with the watch on, and nothing for one with it off. A console launcher has no such resource
    // either, yet its TOML says nothing about it, hence the extra plan.console.
    EXPECT_EQ(c.writesOff || plan.console ? "" : "true",
              again.config.count(CFG_START_WATCH) ? again.config.at(CFG_START_WATCH) : "")
        << inspection.toml;
  }
}

// The probe cache is on unless the configuration turns it off, for both
// kinds of launcher: the inspection writes only its being off, which a
// launcher without the resource (the launcher's own build) has.
TEST(Inspector, TheProbeCacheIsWrittenOnlyWhenItIsOff) {
  // Same scheme as for the start watch, with one difference: a console launcher stores this
  // setting too. Dropping the resource there has to give probe_cache = false, as the last case
  // shows.
  const struct {
    const char* text;
    bool dropResource;
    bool writesOff;
  } cases[] = {
      {"[application]\nmain_class = \"M\"\n", false, false},
      {"[application]\nmain_class = \"M\"\n[runtime]\nprobe_cache = false\n", false, true},
      {"[application]\nmain_class = \"M\"\n", true, true},
      {"[application]\nmain_class = \"M\"\nconsole = true\n", false, false},
      {"[application]\nmain_class = \"M\"\nconsole = true\n", true, true},
  };
  for (const auto& c : cases) {
    PackPlan plan = planOf(c.text, {});
    if (c.dropResource) plan.config.erase(CFG_PROBE_CACHE);
    Bytes packed = packExecutable(test::builtInLauncher(plan.console), plan);
    Inspection inspection = inspectExecutable(parsePeImage(packed, "app.exe"), "app", test::defaultIcon());
    EXPECT_EQ(std::vector<std::string>{}, inspection.warnings) << c.text;
    EXPECT_EQ(c.writesOff, inspection.toml.find("probe_cache = false\n") != std::string::npos)
        << c.text << inspection.toml;
    EXPECT_EQ(std::string::npos, inspection.toml.find("probe_cache = true")) << inspection.toml;
    PackPlan again = planOf(inspection.toml, {});
    // No exception for console launchers here: a missing resource means off for both kinds, and so
    // the expected value follows from writesOff alone.
    EXPECT_EQ(c.writesOff ? "" : "true", again.config.count(CFG_PROBE_CACHE) ? again.config.at(CFG_PROBE_CACHE) : "")
        << inspection.toml;
  }
}

// The VM options and the arguments come back as a list when packing the
// list gives exactly the stored text, else as the string they are.
TEST(Inspector, QuotedEntriesComeBackAsAList) {
  // Lines of the configuration, and the line the inspection must write for them. A list is packed
  // with one blank between entries and quotes only where needed, so '"-Dtitle=My App" -Xmx1g'
  // equals the packed list and comes back as one. With two blanks, a leading blank, or quotes
  // around -Xss1m, the list would pack to other text, and the string is kept.
  const std::pair<std::string, std::string> cases[] = {
      {"[jvm]\noptions = ['-Dapp.dir=%EXEDIR%', '-Dt=My App', '-Dq=\"x\"', '-Dp=C:\\My Dir\\']",
       R"(options = ["-Dapp.dir=%EXEDIR%", "-Dt=My App", "-Dq=\"x\"", "-Dp=C:\\My Dir\\"])"},
      {"[jvm]\noptions = '\"-Dtitle=My App\" -Xmx1g'", R"(options = ["-Dtitle=My App", "-Xmx1g"])"},
      // Each of these would pack to another text as a list.
      {"[jvm]\noptions = '-Dapp.dir=%EXEDIR%'", R"(options = "-Dapp.dir=%EXEDIR%")"},
      {"[jvm]\noptions = '\"-Xss1m\"'", R"(options = "\"-Xss1m\"")"},
      {"[jvm]\noptions = '-Xss1m  -Xmx1g'", R"(options = "-Xss1m  -Xmx1g")"},
      {"[jvm]\noptions = '\"\"'", R"(options = "\"\"")"},
      {"[jvm]\noptions = ' -Xss1m'", R"(options = " -Xss1m")"},
      {"arguments = ['100%', 'a b', 'C:\\x\\']", R"(arguments = ["100%", "a b", "C:\\x\\"])"},
      {"arguments = '\"100%\"'", R"(arguments = "\"100%\"")"},
  };
  for (const auto& [lines, written] : cases) {
    std::string text = "[application]\nmain_class = \"M\"\n" + lines + "\n";
    // The bytes have to survive in either form; the check below then fixes which form is written.
    expectRoundTrip(text, {});
    Bytes packed = packExecutable(test::builtInLauncher(), planOf(text, {}));
    Inspection inspection = inspectExecutable(parsePeImage(packed, "app.exe"), "app", test::defaultIcon());
    // The newlines on both sides make this match a whole line, so a longer line that merely
    // contains the expected text does not pass.
    EXPECT_NE(inspection.toml.find("\n" + written + "\n"), std::string::npos) << lines << "\n" << inspection.toml;
  }
}

TEST(Inspector, WhatAConfigurationCannotSayIsReported) {
  // An executable made by other means: values this tool never writes.
  ResourceMap resources;
  // Stores a value as the launcher's settings are stored, as text with a terminating zero byte
  // under the neutral language. No reader checks it, so values that a configuration would refuse
  // can get in.
  auto rc = [&](std::uint16_t id, const std::string& value) {
    Bytes data(value.begin(), value.end());
    data.push_back(0);
    resources[{kRtRcData, id, kLanguageNeutralDefault}] = data;
  };
  // The IDs can be matched with the warnings expected below: 11 is wait_for_exit, 20 the priority,
  // 32 the restart exit codes, 6 the splash seconds, 19 the environment and 4 whether the splash
  // is on. 15 is the main class, the one valid value, which has to reach the TOML despite the
  // others.
  rc(15, "M");
  rc(11, "yes");
  rc(20, "31");
  rc(32, "9;x");
  rc(6, "abc");
  // Tabs separate the entries: one without an equals sign, then A twice, of which the first is
  // kept.
  rc(19, "NOEQUALS\tA=1\tA=2");
  rc(30, "x");
  rc(4, "true");
  // Language 0x0409 is the 1033 of the first warning. Settings are expected under 0x0400, so the
  // entry is left out because of where it is stored, whatever its value.
  resources[{kRtRcData, 10, 0x0409}] = {'t', 0};
  // A well-formed manifest, but not one of those the packer writes, so no manifest setting can
  // stand for it.
  const std::string foreignManifest = "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"/>";
  resources[{kRtManifest, 1, kLanguageNeutralDefault}] = Bytes(foreignManifest.begin(), foreignManifest.end());
  PeImage exe = parsePeImage(imageWithResources(test::builtInLauncher(), resources), "other.exe");
  Inspection inspection = inspectExecutable(exe, "other", test::defaultIcon());
  // The order counts: first what concerns the resources as a whole, then the settings one after
  // another. A warning added or moved in the inspector has to be placed here accordingly.
  const std::vector<std::string> expected = {
      "resource type 10 name 10 is stored under language 1033, not 0x0400: left out",
      "the manifest is not one quorvane-pack writes: packing writes the default one",
      "no icon group 1: packing adds the default icon",
      "application.priority: stored as \"31\", which is not idle (64), normal (32) or high (128): left out",
      "application.wait_for_exit: stored as \"yes\", which the launcher reads as false: left out",
      "application.restart_exit_codes: stored as \"9;x\", which is not a list of exit codes from 1 to 4294967295: "
      "left out",
      "environment: entry \"NOEQUALS\" is no NAME=value: left out",
      "environment: A is set twice: the second entry is left out",
      "splash.enabled: the splash is on, but there is no bitmap 1: left out",
      "splash.seconds: stored as \"abc\", which is not a number from 1 to 900: left out",
      "messages.startup_failed: not stored; packing stores its default text",
      "messages.no_runtime: not stored; packing stores its default text",
      "messages.wrong_runtime_version: not stored; packing stores its default text",
      "configuration resource 30 is not a setting: left out",
  };
  // Takes at most as many warnings as are expected; min keeps the end of the range inside the
  // vector when there are fewer, and the comparison then shows which are missing.
  std::vector<std::string> found(inspection.warnings.begin(),
                                 inspection.warnings.begin() + std::min(inspection.warnings.size(), expected.size()));
  EXPECT_EQ(found, expected);
  // Leaving so much out means that packing the TOML cannot give the same executable, so at least
  // one more warning has to follow. Its text is not fixed here.
  EXPECT_GT(inspection.warnings.size(), expected.size()) << "and the check that packing it again differs";
  EXPECT_NE(inspection.toml.find("[application]\nmain_class = \"M\"\n"), std::string::npos) << inspection.toml;
}

TEST(Inspector, TomlStringsEscapeWhatTomlNeedsEscaped) {
  EXPECT_EQ(tomlString("plain"), "\"plain\"");
  // Quote, backslash, tab, newline, carriage return, backspace and form feed have short escapes in
  // TOML.
  EXPECT_EQ(tomlString("a\"b\\c\td\ne\rf\bg\fh"), "\"a\\\"b\\\\c\\td\\ne\\rf\\bg\\fh\"");
  // Control characters without a short escape, and 0x7F, take the form of a backslash, u and four
  // hexadecimal digits.
  EXPECT_EQ(tomlString(std::string("\x01\x1F\x7F", 3)), "\"\\u0001\\u001F\\u007F\"");
  EXPECT_EQ(tomlString("\xC3\xBC"), "\"\xC3\xBC\"") << "UTF-8 stays as it is";
}

}  // namespace
}  // namespace qpack

namespace qpack {
namespace {

// What the executable's name gives the configuration: a header comment that
// TOML reads whatever the name holds, and side files named so that a TOML
// string can name them; and a configuration that would not read back is
// said so, for --inspect -o to write nothing.
TEST(Inspector, NamesAndStoredValuesThatCannotBeWrittenAsTheyAre) {
  PackPlan plan =
      planOf("[application]\nmain_class = \"M\"\n[archive]\nfile = \"app.jar\"\n", {{"app.jar", test::tinyJar()}});
  PeImage exe = parsePeImage(packExecutable(test::builtInLauncher(), plan), "we\nird \"q\" \xff.exe");
  Inspection odd = inspectExecutable(exe, "we\nird \"q\" \xff", test::defaultIcon());
  // The first line is a TOML comment, which a newline in the name would end, leaving the rest to
  // be read as configuration. So the newline becomes \x0A and the byte 0xFF, which is not valid
  // UTF-8, becomes \xFF, while quotes do no harm in a comment and stay.
  EXPECT_EQ(odd.toml.substr(0, odd.toml.find('\n')),
            "# The configuration of we\\x0Aird \"q\" \\xFF.exe, written by quorvane-pack --inspect.");
  // archiveFile is an index into odd.files, so it has to be present before the next line uses it.
  ASSERT_TRUE(odd.archiveFile);
  // In a file name the newline and the invalid byte turn into underscores instead of escapes. The
  // quotes stay, since a TOML string can escape them.
  EXPECT_EQ(odd.files[*odd.archiveFile].first, "we_ird \"q\" _.jar");
  EXPECT_TRUE(odd.warnings.empty()) << odd.warnings.front();
  EXPECT_TRUE(odd.readBackErrors.empty());

  // A value the reader refuses today (a launcher packed by hand or by an
  // earlier version).
  plan.config[CFG_START_DIR] = "C:\\data";
  Inspection stale = inspectExecutable(parsePeImage(packExecutable(test::builtInLauncher(), plan), "old.exe"), "old",
                                       test::defaultIcon());
  // The inspection still succeeds and returns its TOML; the reader's refusal of that TOML is kept
  // in readBackErrors, apart from the warnings.
  ASSERT_EQ(stale.readBackErrors.size(), 1u);
  EXPECT_NE(stale.readBackErrors[0].find("application.start_directory: 'C:\\data' is not relative"), std::string::npos)
      << stale.readBackErrors[0];
}

}  // namespace
}  // namespace qpack

namespace qpack {
namespace {

// The runtime search's defaults: a launcher that searches no folder reads
// back as paths = [], and one without a minimum whose archive's classes
// give one (an older tool's) is warned of, since packing it again adds it.
TEST(Inspector, TheRuntimeSearchsDefaultsAreWrittenOrWarnedOf) {
  const std::map<std::string, Bytes> files = {{"app.jar", test::runnableJar()}};
  // An empty list and a missing paths line are different settings, no folder searched against the
  // default ones, so both have to come back as themselves.
  expectRoundTrip("[archive]\nfile = \"app.jar\"\n[runtime]\npaths = []\n", files);
  expectRoundTrip("[archive]\nfile = \"app.jar\"\n", files);
  PackPlan plan = planOf("[archive]\nfile = \"app.jar\"\n", files);
  // The configuration names no minimum, so this value was derived from the classes in the jar. If
  // the reader stopped deriving it, erasing it below would prove nothing, hence the ASSERT.
  ASSERT_EQ(plan.config.at(CFG_MIN_RUNTIME_VERSION), "1.8");
  plan.config.erase(CFG_MIN_RUNTIME_VERSION);
  Inspection inspection = inspectExecutable(parsePeImage(packExecutable(test::builtInLauncher(), plan), "app.exe"),
                                            "app", test::defaultIcon());
  // Two warnings for one cause: the first explains the setting, the second comes from comparing
  // the resources after packing again. Language 1024 is 0x0400, under which settings are stored.
  const std::vector<std::string> expected = {
      "runtime.min_version: not stored; packing takes \"1.8\" from the archive's classes (M.class)",
      "packing adds resource type 10 name 2 language 1024"};
  EXPECT_EQ(inspection.warnings, expected);
  // The configuration left paths out, but the inspection spells out the default search.
  EXPECT_NE(inspection.toml.find("paths = [\"%JAVA_HOME%\", \"%PATH%\"]"), std::string::npos) << inspection.toml;
}

}  // namespace
}  // namespace qpack
