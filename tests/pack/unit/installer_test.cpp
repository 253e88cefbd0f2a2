/*
 * Checks how a TOML configuration with an [installer] table becomes a plan, and how that plan
 * becomes WiX source text and packed launcher images. The tests build their input by appending
 * lines to shared prefixes, pass it to the configuration reader, and look at the plan, the refusal
 * or the warnings that come back. Accepted plans go on to wixSource, productCode or
 * packOtherLaunchers, whose output is searched as text or parsed again as a PE image. Expected
 * messages carry line numbers, so they depend on the exact number of lines in those prefixes.
 * SHA-1, name-based GUIDs, case folding and file name patterns are tested directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands/prepared.h"
#include "config/config_table.h"
#include "configuration/config_reader.h"
#include "data/sha1.h"
#include "image/pe_image.h"
#include "installer/wix_source.h"
#include "test_support.h"
#include "text/toml_text.h"
#include "text/windows_names.h"

namespace qpack {
namespace {

// Reads the text as app.toml without naming a folder, so relative sources are resolved against the
// current one. The loader knows a single file, app.jar, and answers any other name with an error.
// A test that needs another loader or a folder has to call readConfiguration itself.
ReadResult read(const std::string& text) {
  FileLoader load = [](const std::string& name) -> LoadedFile {
    if (name == "app.jar") return {test::tinyJar(), ""};
    return {std::nullopt, "no such file"};
  };
  return readConfiguration(text, "app.toml", load, test::defaultIcon());
}

const std::string kApplication = "[application]\nmain_class = \"M\"\n";  // lines 1 and 2
const std::string kInstaller =
    "[installer]\nname = \"Show Args\"\nvendor = \"Example\"\nversion = \"1.2.3\"\n"
    "upgrade_code = \"{5b0e7d52-3f8a-4c61-9a2e-7d14c0b6e935}\"\n";  // lines 3 to 7

TEST(Installer, Sha1AndNameBasedGuidsAsTheStandardsGiveThem) {
  // Writes each digest byte as two lower-case digits, the high half first, so 0xda becomes "da".
  // The 20 bytes of a SHA-1 digest give 40 characters.
  auto hex = [](const std::string& text) {
    Sha1 sha;
    sha.add(text);
    std::string out;
    for (std::uint8_t byte : sha.finish()) {
      const char* digits = "0123456789abcdef";
      out += digits[byte >> 4];
      out += digits[byte & 15];
    }
    return out;
  };
  EXPECT_EQ(hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // A million bytes are exactly 15625 blocks of 64, so no message byte is left over and the
  // padding has to fill a final block of its own.
  EXPECT_EQ(hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f") << "many blocks";
  // 55 bytes are the most that fit in one block with the padding: 55, one marker byte and the
  // 8-byte length make 64. One byte more would need a second block.
  EXPECT_EQ(hex(std::string(55, 'x')).size(), 40u);
  // RFC 4122's DNS namespace; the value Python's uuid.uuid5 gives.
  EXPECT_EQ(nameBasedGuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "www.example.com"),
            "2ED6657D-E927-568B-95E1-2665A8AEA6A2");
}

TEST(Installer, TheTableIsReadWithItsDefaults) {
  // Neither scope, start_menu, desktop nor architecture is given here, so the flags checked below
  // are the reader's defaults: a per-user installation with a Start-menu shortcut and no desktop
  // one.
  ReadResult r = read(kApplication + kInstaller);
  ASSERT_TRUE(r.plan && r.plan->installer) << (r.errors.empty() ? "" : r.errors.front());
  const InstallerPlan& plan = *r.plan->installer;
  EXPECT_EQ(plan.name, "Show Args");
  EXPECT_EQ(plan.upgradeCode, "5B0E7D52-3F8A-4C61-9A2E-7D14C0B6E935") << "braces dropped, upper case";
  EXPECT_EQ(plan.version->text(), "1.2.3");
  EXPECT_FALSE(plan.perMachine);
  EXPECT_TRUE(plan.startMenu);
  EXPECT_FALSE(plan.desktop);
  EXPECT_EQ(r.plan->config.at(CFG_RUNTIME_PATHS), "%JAVA_HOME%;%PATH%") << "no runtime brought: the default search";
}

TEST(Installer, TheRuntimeItBringsIsSearchedFirst) {
  // The [runtime] table has to go in front of kInstaller, because runtime = "jre" is a key of
  // [installer] and must directly follow that table's lines. The second target stands in TOML's
  // single quotes, where a backslash is an ordinary character; in double quotes it would start an
  // escape.
  ReadResult r = read(kApplication + "[runtime]\npaths = [\"%JAVA_HOME%\"]\n" + kInstaller + "runtime = \"jre\"\n" +
                      "[[installer.files]]\nsource = \"libs/\"\n[[installer.files]]\nsource = \"a.txt\"\n"
                      "target = 'docs\\readme.txt'\n[[installer.files]]\nsource = \"dist\"\ntarget = \".\"\n");
  ASSERT_TRUE(r.plan && r.plan->installer) << (r.errors.empty() ? "" : r.errors.front());
  // Setting installer.runtime puts the installed runtime folder in front of the configured search
  // paths, with ';' between them. The configured %JAVA_HOME% is kept as the fallback rather than
  // replaced.
  EXPECT_EQ(r.plan->config.at(CFG_RUNTIME_PATHS), "%EXEDIR%\\runtime;%JAVA_HOME%");
  const InstallerPlan& plan = *r.plan->installer;
  ASSERT_EQ(plan.files.size(), 3u);
  EXPECT_EQ(plan.files[0].target, "libs") << "the source's own name";
  EXPECT_EQ(plan.files[1].target, "docs/readme.txt") << "either separator, '/' kept";
  EXPECT_EQ(plan.files[2].target, "") << "\".\": the folder's top";
}

// Sources lie in the configuration's folder, found there once by the reader;
// an absolute one stays where it is.
TEST(Installer, SourcesLieInTheConfigurationsFolder) {
  const std::filesystem::path folder = std::filesystem::u8path("build") / "conf";
  const std::filesystem::path absolute = std::filesystem::absolute("elsewhere");
  // This loader finds nothing, yet a plan is still expected. The sources of the installer are thus
  // only turned into paths at this stage, and their absence is no error of the reader.
  FileLoader none = [](const std::string&) -> LoadedFile { return {std::nullopt, "no such file"}; };
  // tomlString quotes the absolute path, since on Windows it holds backslashes that would be read
  // as escapes if pasted between plain double quotes. The last argument is the folder in which the
  // relative sources "jre" and "a.txt" are looked up.
  ReadResult r =
      readConfiguration(kApplication + kInstaller + "runtime = \"jre\"\n[[installer.files]]\nsource = \"a.txt\"\n" +
                            "[[installer.files]]\nsource = " + tomlString(absolute.u8string()) + "\n",
                        "app.toml", none, test::defaultIcon(), folder);
  ASSERT_TRUE(r.plan && r.plan->installer) << (r.errors.empty() ? "" : r.errors.front());
  const InstallerPlan& plan = *r.plan->installer;
  EXPECT_EQ(plan.runtime->path, (folder / "jre").u8string());
  ASSERT_EQ(plan.files.size(), 2u);
  EXPECT_EQ(plan.files[0].path, (folder / "a.txt").u8string());
  EXPECT_EQ(plan.files[1].path, absolute.u8string());
  // The helper passes no folder, and the path then starts with "." instead of being the bare name.
  // The expected value is built with the same path operator, so it has the separator of the
  // platform the test runs on.
  ReadResult here = read(kApplication + kInstaller + "[[installer.files]]\nsource = \"a.txt\"\n");
  ASSERT_TRUE(here.plan && here.plan->installer);
  EXPECT_EQ(here.plan->installer->files[0].path, (std::filesystem::path(".") / "a.txt").u8string())
      << "no folder: the current one";
}

// Every text here holds exactly one fault and must give no plan and one error. The expected
// message is only a part of that error, so a case may leave out the line number or the end of the
// wording when another case already covers it.
TEST(Installer, FaultsAreRefusedWithTheSettingAndLine) {
  const std::string k = kApplication + kInstaller;  // the next line is 8
  // The key is the configuration text, so two cases with the same text would collapse into one and
  // the second message would be dropped unnoticed. Lengths sit just past their limits: 252 letters
  // and ".exe" make 256 bytes where 255 are allowed, and a main class of 260 characters meets a
  // limit of 259. Targets clash without regard to case, also outside ASCII: source "b/A" takes the
  // target "A", which equals the earlier "a".
  const std::map<std::string, std::string> cases = {
      {k + "colour = 1\n", "app.toml:8: installer.colour: unknown setting; [installer] knows name, vendor"},
      {kApplication + "[installer]\nversion = \"1.2.3.4\"\n",
       "app.toml:4: installer.version: \"1.2.3.4\" has more than three numbers"},
      {kApplication + "[installer]\nversion = \"256.1\"\n",
       "app.toml:4: installer.version: \"256.1\" has 256 as its major number; Windows Installer compares at most 255 "
       "there"},
      {kApplication + "[installer]\nversion = \"1.0.65536\"\n", "has 65536 as its build number"},
      {kApplication + "[installer]\nversion = \"1.x\"\n", "is not a version of one to three numbers"},
      {kApplication + "[installer]\nupgrade_code = \"5B0E7D52-3F8A-4C61-9A2E\"\n",
       "app.toml:4: installer.upgrade_code: \"5B0E7D52-3F8A-4C61-9A2E\" is not a GUID"},
      {k + "scope = \"everyone\"\n", "app.toml:8: installer.scope: \"everyone\" is not one of \"user\", \"machine\""},
      {k + "executable = \"app\"\n", "installer.executable: is 'app', which does not end in .exe"},
      {k + "executable = \"con.exe\"\n", "which is taken by Windows as the device CON"},
      {kApplication + "[installer]\nname = \"a/b\"\n", "installer.name: is 'a/b', which holds a character Windows"},
      {kApplication + "[installer]\nname = \"Caf\\u0113\"\n",
       "which Windows-1252, the installer's code page, cannot encode"},
      {k + "help_link = \"ftp://x\"\n", "installer.help_link: \"ftp://x\" is no web address"},
      {k + "[[installer.files]]\nsource = \"a\"\ntarget = \"../up\"\n",
       "app.toml:10: installer.files[0].target: '../up' holds '..', which names no file of its own"},
      {k + "[[installer.files]]\nsource = \"a\"\ntarget = 'C:\\x'\n",
       "'C:\\x' is not relative to the application's folder"},
      {k + "[[installer.files]]\ntarget = \"a\"\n", "app.toml:8: installer.files[0]: gives no source"},
      {k + "[[installer.files]]\nsource = \"a\"\n[[installer.files]]\nsource = \"b/A\"\n",
       "app.toml:10: installer.files: the target 'A' is given twice"},
      {k + "runtime = \"jre\"\n[[installer.files]]\nsource = \"x\"\ntarget = \"runtime/x\"\n",
       "installer.files: the target 'runtime/x' lies in runtime/, which holds installer.runtime"},
      {k + "executable = \"App.exe\"\n[[installer.files]]\nsource = \"app.exe\"\n",
       "installer.files: the target 'app.exe' is the launcher's own name"},
      {k + "[[installer.file_types]]\nextension = \"a b\"\ndescription = \"x\"\n",
       "installer.file_types[0].extension: is not a file name extension"},
      {k + "[[installer.file_types]]\nextension = \"txt\"\n",
       "installer.file_types[0]: needs both extension and description"},
      {k + "[[installer.file_types]]\nextension = \".doc\"\ndescription = \"a\"\n[[installer.file_types]]\n"
           "extension = \"DOC\"\ndescription = \"b\"\n",
       "installer.file_types: the extension 'doc' is given twice"},
      // Names that would change a path, a key or the package.
      {kApplication + "[installer]\nvendor = 'Microsoft\\Windows\\CurrentVersion'\n",
       "installer.vendor: is 'Microsoft\\Windows\\CurrentVersion', which holds a character Windows does not take"},
      {kApplication + "[installer]\nvendor = \"..\"\n", "installer.vendor: is '..', which names no file of its own"},
      {kApplication + "[installer]\nname = \"App $(env.HOME)\"\n",
       "app.toml:4: installer.name: holds '$(', which the WiX tools read as a reference"},
      {kApplication + "[installer]\nvendor = \"$(sys.CURRENTDIR)\"\n", "installer.vendor: holds '$('"},
      {k + "executable = \"A$$b.exe\"\n", "installer.executable: holds '$$'"},
      {k + "[[installer.file_types]]\nextension = \"x\"\ndescription = \"!(loc.Name)\"\n",
       "installer.file_types[0].description: holds '!('"},
      {k + "help_link = \"https://x/$(var.A)\"\n", "installer.help_link: holds '$('"},
      {kApplication + "[installer]\nname = \"" + std::string(256, 'n') + "\"\n",
       "installer.name: is '" + std::string(256, 'n') +
           "', which is 256 bytes long in UTF-8; a file name takes at most 255"},
      {k + "executable = \"" + std::string(296, 'e') + ".exe\"\n", "which is 300 bytes long in UTF-8"},
      {kApplication + "[installer]\nname = \"con .app\"\n", "which is taken by Windows as the device CON"},
      {k + "executable = \"COM\u00b9.exe\"\n", "which is taken by Windows as the device COM\u00b9"},
      {k + "executable = \"conout$.exe\"\n", "which is taken by Windows as the device CONOUT$"},
      {k + "[[installer.files]]\nsource = \"a\"\ntarget = \"docs/CONIN$\"\n",
       "which is taken by Windows as the device CONIN$"},
      {k + "[[installer.files]]\nsource = \"a\"\ntarget = \"lpt\u00b3 .txt\"\n", "as the device LPT\u00b3"},
      {k + "[[installer.files]]\nsource = \"a\"\ntarget = \"\u00c9t\u00e9.txt\"\n[[installer.files]]\nsource = \"b\"\n"
           "target = \"\u00e9T\u00c9.TXT\"\n",
       "installer.files: the target '\u00e9T\u00c9.TXT' is given twice"},
      {k + "[[installer.files]]\nsource = \"a\"\ntarget = \"\u041f\u043b\u0430\u043d\"\n[[installer.files]]\n"
           "source = \"b\"\ntarget = \"\u043f\u041b\u0410\u041d\"\n",
       "is given twice"},
      // File types Windows runs itself, and the Java runtime's own.
      {k + "[[installer.file_types]]\nextension = \"EXE\"\ndescription = \"x\"\n",
       "app.toml:9: installer.file_types[0].extension: \"EXE\" is a type of files that Windows runs or opens itself"},
      {k + "[[installer.file_types]]\nextension = \".lnk\"\ndescription = \"x\"\n",
       "is a type of files that Windows runs"},
      {k + "[[installer.file_types]]\nextension = \"ps1\"\ndescription = \"x\"\n",
       "is a type of files that Windows runs"},
      {k + "[[installer.file_types]]\nextension = \"jar\"\ndescription = \"x\"\n",
       "installer.file_types[0].extension: \"jar\" is the Java runtime's own type"},
      {k + "[[installer.file_types]]\nextension = \"jar\"\ndescription = \"x\"\ntake_over_jar = false\n",
       "say so with take_over_jar = true"},
      {k + "[[installer.file_types]]\nextension = \"sad\"\ndescription = \"x\"\ntake_over_jar = true\n",
       "installer.file_types[0].take_over_jar: is for extension = \"jar\" only"},
      // Other launchers and the architecture.
      {k + "architecture = \"arm64\"\n",
       "app.toml:8: installer.architecture: \"arm64\" is not one of \"x86\", \"x64\""},
      {k + "[[installer.launchers]]\nconsole = true\n", "app.toml:8: installer.launchers[0]: gives no name"},
      {k + "[[installer.launchers]]\nname = \"Tool\"\nicon = \"t.ico\"\n",
       "app.toml:10: installer.launchers[0].icon: unknown setting; [[installer.launchers]] knows name, executable, "
       "main_class, console, start_menu, desktop"},
      {k + "[[installer.launchers]]\nname = \"Tool\"\nexecutable = \"tool\"\n",
       "installer.launchers[0].executable: is 'tool', which does not end in .exe"},
      {k + "[[installer.launchers]]\nname = \"Tool\"\nexecutable = \"nul.exe\"\n",
       "which is taken by Windows as the device NUL"},
      {k + "[[installer.launchers]]\nname = \"a:b\"\n",
       "installer.launchers[0].name: is 'a:b', which holds a character Windows does not take"},
      {k + "[[installer.launchers]]\nname = \"T $(var.X)\"\n", "installer.launchers[0].name: holds '$('"},
      {k + "[[installer.launchers]]\nname = \"" + std::string(252, 't') + "\"\n",
       "installer.launchers[0].name: gives the launcher's file name '" + std::string(252, 't') +
           ".exe', which is 256 bytes long in UTF-8; a file name takes at most 255; set executable"},
      {k + "[[installer.launchers]]\nname = \"Tool\"\nmain_class = \"\"\n",
       "installer.launchers[0].main_class: is empty"},
      {k + "[[installer.launchers]]\nname = \"Tool\"\nmain_class = \"" + std::string(260, 'm') + "\"\n",
       "installer.launchers[0].main_class: 260 characters; the launcher reads at most 259"},
      {k + "[[installer.launchers]]\nname = \"Tool\"\nconsole = \"yes\"\n",
       "installer.launchers[0].console: expected true or false, found a string"},
      {k + "[[installer.launchers]]\nname = \"SHOW ARGS\"\n",
       "app.toml:8: installer.launchers[0].name: 'SHOW ARGS' is also installer.name; the shortcuts of each launcher "
       "take "
       "its name"},
      {k + "[[installer.launchers]]\nname = \"Tool\"\n[[installer.launchers]]\nname = \"tool\"\nexecutable = "
           "\"t2.exe\"\n",
       "app.toml:10: installer.launchers[1].name: 'tool' is also installer.launchers[0].name"},
      {k + "[installer.launchers]\nname = \"Tool\"\n", "installer.launchers: expected tables [[installer.launchers]]"},
  };
  for (const auto& [text, message] : cases) {
    ReadResult r = read(text);
    EXPECT_FALSE(r.plan.has_value()) << text;
    // The count must be asserted before the error is looked at, because front() on an empty list
    // is undefined. The assertion leaves the whole test, so cases after a failing one are not run.
    // A count above one fails as well, which keeps one fault from causing follow-up errors.
    ASSERT_EQ(r.errors.size(), 1u) << text << (r.errors.empty() ? "" : r.errors.front());
    EXPECT_NE(r.errors.front().find(message), std::string::npos) << r.errors.front();
  }
}

// Another launcher takes its file name from its name and the application's
// main class when it gives none; it is a GUI one with a Start-menu shortcut
// unless it says otherwise.
TEST(Installer, OtherLaunchersAreReadWithTheirDefaults) {
  // architecture belongs to [installer] and so has to stand before the first
  // [[installer.launchers]] header. The first launcher gives only its name and shows the defaults;
  // the second sets each setting to something other than its default.
  ReadResult r = read(kApplication + kInstaller + "architecture = \"x64\"\n[[installer.launchers]]\nname = \"Tool\"\n" +
                      "[[installer.launchers]]\nname = \"Show Args CLI\"\nexecutable = \"sa.exe\"\n" +
                      "main_class = \"com.example.Cli\"\nconsole = true\nstart_menu = false\ndesktop = true\n");
  ASSERT_TRUE(r.plan && r.plan->installer) << (r.errors.empty() ? "" : r.errors.front());
  const InstallerPlan& plan = *r.plan->installer;
  EXPECT_TRUE(plan.x64);
  EXPECT_FALSE(read(kApplication + kInstaller).plan->installer->x64) << "32-bit unless asked";
  ASSERT_EQ(plan.launchers.size(), 2u);
  const InstallerLauncher& tool = plan.launchers[0];
  EXPECT_EQ(tool.executable, "Tool.exe");
  // An empty optional means that the launcher names no main class of its own. It is kept apart
  // from an empty string, which the reader refuses, and the application's class is filled in only
  // when the launcher is packed.
  EXPECT_FALSE(tool.mainClass.has_value());
  EXPECT_FALSE(tool.console);
  EXPECT_TRUE(tool.startMenu);
  EXPECT_FALSE(tool.desktop);
  EXPECT_EQ(tool.line, 9u);
  const InstallerLauncher& cli = plan.launchers[1];
  EXPECT_EQ(cli.name, "Show Args CLI");
  EXPECT_EQ(cli.executable, "sa.exe");
  EXPECT_EQ(cli.mainClass.value_or(""), "com.example.Cli");
  EXPECT_TRUE(cli.console);
  EXPECT_FALSE(cli.startMenu);
  EXPECT_TRUE(cli.desktop);
  EXPECT_EQ(r.plan->config.at(CFG_MAIN_CLASS), "M") << "the application's own main class is its own";
}

// File types of a single-instance application: a document opened while it
// runs reaches it only through the hand-off, so its absence is warned about.
TEST(Installer, FileTypesOfASingleInstanceApplicationWantTheHandOff) {
  const std::string types = "[[installer.file_types]]\nextension = \"showargs\"\ndescription = \"ShowArgs file\"\n";
  ReadResult without = read(kApplication + "[single_instance]\nmutex = \"m\"\n" + kInstaller + types);
  ASSERT_TRUE(without.plan) << (without.errors.empty() ? "" : without.errors.front());
  ASSERT_EQ(1u, without.warnings.size());
  // A position of 0 means the warning begins with this text. Comparing with npos would also accept
  // it somewhere in the middle.
  EXPECT_EQ(0u, without.warnings[0].find("app.toml:4: single_instance.mutex: with installer.file_types but without "
                                         "single_instance.hand_off_arguments"))
      << without.warnings[0];
  // Each of these texts takes away one of the three conditions for the warning: the first hands
  // its arguments over, the second is not single-instance, the third has no file types. None of
  // them may warn.
  for (const std::string& text :
       {kApplication + "[single_instance]\nmutex = \"m\"\nhand_off_arguments = true\n" + kInstaller + types,
        kApplication + kInstaller + types, kApplication + "[single_instance]\nmutex = \"m\"\n" + kInstaller}) {
    ReadResult r = read(text);
    ASSERT_TRUE(r.plan) << text;
    // Streaming front() is harmless here because GoogleTest evaluates the message only when the
    // check fails, and then the list is not empty.
    EXPECT_TRUE(r.warnings.empty()) << text << r.warnings.front();
  }
}

// Each other launcher is the application's configuration packed onto the
// built-in launcher of its kind and architecture, with its own main class;
// a console one without what only a window uses.
TEST(Installer, OtherLaunchersArePackedWithTheirOwnMainClassAndKind) {
  for (const bool x64 : {false, true}) {
    // The application sets a mutex, a window title and the hand-off, so the test can see what each
    // launcher takes over. The first launcher is a console one with its own main class; the second
    // gives only a name and must inherit everything.
    ReadResult r =
        read(kApplication + "[single_instance]\nmutex = \"m\"\nwindow_title = \"W\"\nhand_off_arguments = true\n" +
             kInstaller + (x64 ? "architecture = \"x64\"\n" : "") +
             "[[installer.launchers]]\nname = \"Tool\"\nmain_class = \"com.example.Tool\"\n"
             "console = true\n[[installer.launchers]]\nname = \"Other\"\n");
    ASSERT_TRUE(r.plan) << (r.errors.empty() ? "" : r.errors.front());
    std::vector<std::string> refusals;
    std::vector<PackedLauncher> packed = packOtherLaunchers(*r.plan, "", refusals);
    EXPECT_TRUE(refusals.empty()) << refusals.front();
    ASSERT_EQ(packed.size(), 2u);
    // Returns the raw bytes of one configuration resource, including a closing NUL. An absent
    // resource gives "(none)", so that it can be told from one that is there but empty.
    auto text = [](const ResourceMap& resources, int id) {
      auto found = resources.find({kRtRcData, static_cast<std::uint16_t>(id), kLanguageNeutralDefault});
      return found == resources.end() ? std::string("(none)") : std::string(found->second.begin(), found->second.end());
    };
    // One row for each launcher, in the order of their tables. The lengths are spelled out because
    // a string built from a plain literal would stop at the first NUL: "com.example.Tool" has 16
    // characters, and 17 takes in the stored NUL. The console launcher must carry no window title,
    // while the GUI one keeps the application's title and main class.
    const struct {
      std::uint16_t subsystem;
      std::string mainClass, title;
    } want[] = {{kSubsystemWindowsConsole, std::string("com.example.Tool\0", 17), "(none)"},
                {kSubsystemWindowsGui, std::string("M\0", 2), std::string("W\0", 2)}};
    for (std::size_t i = 0; i < packed.size(); ++i) {
      // The packed bytes are parsed again, so machine, subsystem and resources are checked in the
      // finished image and not in the values that went into it.
      PeImage image = parsePeImage(packed[i].packed, "launcher " + std::to_string(i));
      EXPECT_EQ(image.machine, x64 ? kMachineAmd64 : kMachineI386) << i;
      EXPECT_EQ(image.subsystem, want[i].subsystem) << i;
      ResourceMap resources = readResources(image, nullptr);
      EXPECT_EQ(text(resources, CFG_MAIN_CLASS), want[i].mainClass) << i;
      EXPECT_EQ(text(resources, CFG_INSTANCE_TITLE), want[i].title) << i;
      EXPECT_EQ(text(resources, CFG_HAND_OFF_ARGUMENTS), i == 0 ? "(none)" : std::string("true\0", 5)) << i;
      // The offset handed out with the packed bytes must be where the parsed image has its
      // checksum field; otherwise code that relies on it would write or read at the wrong place.
      EXPECT_EQ(packed[i].checksumOffset, image.checksumOffset()) << i;
    }
  }
}

// Without installer.version an MSI takes [version]'s product version (the
// file version when it gives none), when Windows Installer compares it whole.
TEST(Installer, TheVersionComesFromTheVersionTableWhenNotGiven) {
  // This prefix leaves out installer.version, unlike kInstaller, and still ends inside
  // [installer]. That lets one case add version there and show that it wins over the [version]
  // table.
  const std::string k = kApplication + "[installer]\nname = \"A\"\n";
  const std::pair<std::string, std::string> cases[] = {
      {k + "[version]\nfile_version = \"2.4.1\"\n", "2.4.1"},
      {k + "[version]\nfile_version = \"2.4\"\nproduct_version = \"3.1.0-beta\"\n", "3.1.0"},
      {k + "version = \"1.0.0\"\n[version]\nfile_version = \"2.0\"\n", "1.0.0"},
      {k + "[version]\nfile_version = \"1.2.3.0\"\n", "1.2.3"},
      {k + "[version]\nfile_version = \"1.2.3.4\"\n",
       "[version] gives 1.2.3.4, whose fourth number Windows Installer does not compare"},
      {k + "[version]\nfile_version = \"1.0\"\nproduct_version = \"300.1\"\n",
       "[version] gives 300.1.0.0, and Windows Installer compares at most 255 as the major and the minor number"},
      {k, ""},
  };
  for (const auto& [text, want] : cases) {
    ReadResult r = read(text);
    // Having no usable version does not stop the reader. The plan is there in all of these cases,
    // and carries the reason in versionFault for whoever needs a version later.
    ASSERT_TRUE(r.plan && r.plan->installer) << text << (r.errors.empty() ? "" : r.errors.front());
    const InstallerPlan& plan = *r.plan->installer;
    // A version is compared whole, a fault only over the length of the expected text. In the last
    // case the expected text is empty, so any fault passes, but a version that was made up would
    // not.
    EXPECT_EQ(plan.version ? plan.version->text() : plan.versionFault.substr(0, want.size()), want) << text;
  }
}

// A bad upgrade code's refusal offers a new one to paste, a new one each
// time, which the reader takes.
TEST(Installer, ABadUpgradeCodeIsAnsweredWithAFreshOne) {
  // Gives back the line the error offers for pasting, or an empty string when there is none. The
  // checks inside are EXPECT ones, since GoogleTest's ASSERT macros return without a value and
  // cannot be used in a function that returns a string.
  auto offered = [] {
    ReadResult r = read(kApplication + "[installer]\nupgrade_code = \"x\"\n");
    EXPECT_EQ(r.errors.size(), 1u);
    const std::string& error = r.errors.front();
    const std::string line = "\n    upgrade_code = \"";
    std::size_t at = error.find(line);
    EXPECT_NE(at, std::string::npos) << error;
    // Skips the line break and the four spaces of indentation, 5 characters, and takes everything
    // up to the end of the message. The offered line therefore has to be the last thing in the
    // error, or the pasted text would not be valid TOML.
    return at == std::string::npos ? std::string() : error.substr(at + 5);
  };
  const std::string first = offered(), second = offered();
  EXPECT_NE(first, second);
  ReadResult pasted = read(kApplication + "[installer]\n" + first + "\n");
  ASSERT_TRUE(pasted.plan && pasted.plan->installer) << first << (pasted.errors.empty() ? "" : pasted.errors[0]);
  const std::string& guid = pasted.plan->installer->upgradeCode;
  // The groups of a GUID have 8, 4, 4, 4 and 12 digits. The third group starts at 8 + 1 + 4 + 1 =
  // 14 and its first digit is the version; the fourth starts at 19 and its first digit holds the
  // variant. The check for A and B counts on the reader storing upper case.
  EXPECT_EQ(guid[14], '4') << "version 4, random: " << guid;
  EXPECT_NE(std::string("89AB").find(guid[19]), std::string::npos) << "RFC 4122's variant: " << guid;
}

TEST(Installer, TheJavaArchiveTypeIsTakenOverOnlyWhenAskedFor) {
  ReadResult r = read(kApplication + kInstaller +
                      "[[installer.file_types]]\nextension = \"JAR\"\ndescription = \"Java archive\"\n"
                      "take_over_jar = true\n");
  ASSERT_TRUE(r.plan && r.plan->installer) << (r.errors.empty() ? "" : r.errors.front());
  ASSERT_EQ(r.plan->installer->fileTypes.size(), 1u);
  // The extension is stored in lower case although the configuration writes JAR, so code that uses
  // the plan can compare it directly.
  EXPECT_EQ(r.plan->installer->fileTypes[0].extension, "jar");
}

// The product code follows the version and the scope; a file's component
// keeps its GUID from version to version, as Windows Installer's component
// rules want, and the same input gives the same source.
// Documents opened through a registered type may have any name: such a
// configuration speaks UTF-8 unless it chooses otherwise, and a choice of
// Windows-1252 is warned about at its line.
TEST(Installer, FileTypesChooseUtf8UnlessTheCodePageIsGiven) {
  const std::string kType = "[[installer.file_types]]\nextension = \"sh3d\"\ndescription = \"Home\"\n";
  // The title holds two characters outside ASCII, which makes the chosen code page visible in the
  // stored bytes: each takes two bytes in UTF-8 and one in Windows-1252.
  const std::string kTitle = "[messages]\ntitle = \"Grüße\"\n";
  struct Case {
    const char* name;
    std::string text;
    const char* codePage;
    const char* title;  // CFG_ERROR_TITLE's stored bytes
    std::vector<std::string> warnings;
  } cases[] = {
      {"file types, no choice", kApplication + kTitle + kInstaller + kType, "utf-8", "Grüße", {}},
      {"no file types, no choice",
       kApplication + kTitle + kInstaller,
       "windows-1252",
       "Gr\xFC\xDF"
       "e",
       {}},
      {"file types, utf-8 given",
       kApplication + kTitle + "[manifest]\ncode_page = \"utf-8\"\n" + kInstaller + kType,
       "utf-8",
       "Grüße",
       {}},
      {"file types, windows-1252 given",
       kApplication + kTitle + "[manifest]\ncode_page = \"windows-1252\"\n" + kInstaller + kType,
       "windows-1252",
       "Gr\xFC\xDF"
       "e",
       {"app.toml:6: manifest.code_page: \"windows-1252\" with installer.file_types: a document whose name holds a "
        "character outside that code page (\"План Ω.sh3d\") cannot be opened through its file type, the launcher "
        "refuses it; \"utf-8\" (Windows 10 version 1903 and later) passes every name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = read(c.text);
    ASSERT_TRUE(r.plan) << (r.errors.empty() ? "" : r.errors.front());
    EXPECT_EQ(r.plan->manifest.codePage, c.codePage);
    EXPECT_EQ(r.plan->config.at(CFG_ERROR_TITLE), c.title);
    // The whole lists are compared, so the cases with an empty list also prove that no other
    // warning appears.
    EXPECT_EQ(r.warnings, c.warnings);
  }
}

TEST(Installer, CodesFollowTheUpgradeCodeTheVersionAndThePlace) {
  // Builds a plan in which only the version and the scope vary, with name, vendor and upgrade code
  // fixed. Any difference between two results below thus comes from one of those two values. The
  // plan is returned as a copy because the read result ends with the call.
  auto plan = [](const std::string& version, const std::string& scope) {
    ReadResult r =
        read(kApplication + "[installer]\nname = \"Show Args\"\nvendor = \"Example\"\nversion = \"" + version +
             "\"\nupgrade_code = \"5B0E7D52-3F8A-4C61-9A2E-7D14C0B6E935\"\nscope = \"" + scope + "\"\n");
    return *r.plan->installer;
  };
  AppImage image;
  image.name = "Show Args";
  image.executable = "ShowArgs.exe";
  image.folders = {"lib"};
  // The image is described by hand and no file is read. The first path is the place inside the
  // application's folder; the source text must refer to it under the "files" folder given to
  // wixSource, as files/lib/a.jar, and not to /x/a.jar.
  image.files = {ImageFile{"lib/a.jar", "/x/a.jar", 1}};
  const std::string one = wixSource(plan("1.0.0", "user"), image, "files");
  // Two separate runs must agree to the last byte, which would fail if a random GUID, a time or an
  // unstable order got into the source.
  EXPECT_EQ(one, wixSource(plan("1.0.0", "user"), image, "files"));
  EXPECT_EQ(productCode(plan("1.0.0", "user")), "ADDD66E1-4B74-50CD-8569-3E5B9C32CF01") << "uuid5(upgrade code, ...)";
  EXPECT_NE(productCode(plan("1.0.0", "user")), productCode(plan("1.0.1", "user")));
  EXPECT_NE(productCode(plan("1.0.0", "user")), productCode(plan("1.0.0", "machine")));
  // Collects the GUID of each component under its Id. It relies on Guid being the attribute
  // written directly after Id. A GUID without braces is 36 characters long, 32 digits and 4
  // hyphens, so no closing quote has to be searched for.
  auto guids = [](const std::string& source) {
    std::map<std::string, std::string> found;
    const std::string open = "<Component Id=\"", guid = "\" Guid=\"";
    for (std::size_t at = source.find(open); at != std::string::npos; at = source.find(open, at + 1)) {
      std::size_t id = at + open.size(), end = source.find(guid, id);
      found[source.substr(id, end - id)] = source.substr(end + guid.size(), 36);
    }
    return found;
  };
  std::map<std::string, std::string> first = guids(one);
  EXPECT_EQ(first.size(), 5u) << one;  // the launcher, lib/a.jar, the two folders' removal, the shortcut
  // The maps are compared whole, so with a new version no component may change its GUID, and none
  // may be added, lost or renamed.
  EXPECT_EQ(first, guids(wixSource(plan("2.5.0", "user"), image, "files")));
  // The scope enters into the component GUIDs: the same launcher installed per machine counts as
  // another component than the one installed per user.
  EXPECT_NE(first.at("Launcher"), guids(wixSource(plan("1.0.0", "machine"), image, "files")).at("Launcher"));
  EXPECT_NE(one.find("InstallScope=\"perUser\""), std::string::npos);
  EXPECT_NE(one.find("<File Id=\"F1\" Name=\"a.jar\" Source=\"files/lib/a.jar\" KeyPath=\"yes\"/>"), std::string::npos);
}

// An x64 package: the 64-bit Program Files, every component a 64-bit one,
// another product than the 32-bit package of the same version. Each other
// launcher is a component of its own, keyed by its name (the same when the
// list is reordered), with the shortcuts it asks for, named after it.
TEST(Installer, TheSourceOfAnX64PackageWithOtherLaunchers) {
  const std::string launchers =
      "[[installer.launchers]]\nname = \"Tool\"\nconsole = true\ndesktop = true\n"
      "[[installer.launchers]]\nname = \"Other\"\nstart_menu = false\ndesktop = true\n";
  // The same two tables in reverse order. Ids are numbered by position and so change with the
  // order, but the GUIDs must not.
  const std::string swapped =
      "[[installer.launchers]]\nname = \"Other\"\nstart_menu = false\ndesktop = true\n"
      "[[installer.launchers]]\nname = \"Tool\"\nconsole = true\ndesktop = true\n";
  // Returns the source text and the product code for kInstaller with the extra settings. The
  // executables in others must be listed in the order of the launcher tables in extra, as both
  // describe the same launchers. The main launcher gets both shortcuts, through the default
  // start_menu and the desktop = true added here.
  auto source = [](const std::string& extra, std::vector<std::string> others) {
    ReadResult r = read(kApplication + kInstaller + "scope = \"machine\"\ndesktop = true\n" + extra);
    EXPECT_TRUE(r.plan && r.plan->installer) << (r.errors.empty() ? "" : r.errors.front());
    AppImage image;
    image.name = "Show Args";
    image.executable = "ShowArgs.exe";
    image.launchers = std::move(others);
    return std::make_pair(wixSource(*r.plan->installer, image, "files"), productCode(*r.plan->installer));
  };
  const auto [x64, x64Code] = source("architecture = \"x64\"\n" + launchers, {"Tool.exe", "Other.exe"});
  const auto [x86, x86Code] = source(launchers, {"Tool.exe", "Other.exe"});
  EXPECT_NE(x64Code, x86Code);
  EXPECT_NE(x64.find("<Directory Id=\"ProgramFiles64Folder\">"), std::string::npos) << x64;
  EXPECT_NE(x64.find("Platform=\"x64\""), std::string::npos);
  EXPECT_EQ(x86.find("ProgramFiles64Folder"), std::string::npos);
  EXPECT_EQ(x86.find("Win64"), std::string::npos);
  std::size_t components = 0, wide = 0;
  // The blank after Component keeps longer element names that begin the same way, such as
  // ComponentRef, out of the count. Only the text up to the closing '>' of each tag is searched
  // for Win64, so an attribute further on cannot be credited to this component.
  for (std::size_t at = x64.find("<Component "); at != std::string::npos; at = x64.find("<Component ", at + 1)) {
    ++components;
    if (x64.substr(at, x64.find('>', at) - at).find(" Win64=\"yes\"") != std::string::npos) ++wide;
  }
  EXPECT_EQ(components, 8u) << x64;  // three launchers, two Start-menu and three desktop shortcuts
  EXPECT_EQ(wide, components);
  // The application's own launcher has Ids without a number, and the other launchers are counted
  // from 2 in the order of their tables. Tool is therefore 2 and Other 3, in their files as well
  // as in their shortcuts.
  for (const char* want : {
           "<File Id=\"ApplicationExecutable2\" Name=\"Tool.exe\" Source=\"files/Tool.exe\"",
           "<File Id=\"ApplicationExecutable3\" Name=\"Other.exe\" Source=\"files/Other.exe\"",
           "<Shortcut Id=\"StartMenuShortcut2\" Name=\"Tool\" Target=\"[INSTALLDIR]Tool.exe\"",
           "<Shortcut Id=\"DesktopShortcut2\" Name=\"Tool\" Target=\"[INSTALLDIR]Tool.exe\"",
           "<Shortcut Id=\"DesktopShortcut3\" Name=\"Other\" Target=\"[INSTALLDIR]Other.exe\"",
       }) {
    EXPECT_NE(x64.find(want), std::string::npos) << "no " << want << " in\n" << x64;
  }
  EXPECT_EQ(x64.find("StartMenuShortcut3"), std::string::npos) << "Other asks for no Start-menu shortcut";
  // Finds the file by its name and goes back to the nearest Guid before it, which is that of the
  // component around the file. The name is matched with its closing quote, so Tool.exe is not
  // confused with the shortcut named Tool. The 6 is the length of Guid=" and 36 that of a GUID.
  auto guidOf = [](const std::string& text, const std::string& file) {
    std::size_t at = text.rfind("Guid=\"", text.find("Name=\"" + file + "\""));
    return text.substr(at + 6, 36);
  };
  const std::string reordered = source("architecture = \"x64\"\n" + swapped, {"Other.exe", "Tool.exe"}).first;
  EXPECT_EQ(guidOf(x64, "Tool.exe"), guidOf(reordered, "Tool.exe"));
  EXPECT_EQ(guidOf(x64, "Other.exe"), guidOf(reordered, "Other.exe"));
  EXPECT_NE(guidOf(x64, "Tool.exe"), guidOf(x86, "Tool.exe")) << "a 64-bit component is another one";
}

// What the WiX tools and Windows Installer would read as references is
// written so that the package holds it as given: '$' doubled for the
// preprocessor, brackets and braces escaped in the formatted columns (the
// registry's keys and values, the shortcut's target); an empty folder is
// made on its own.
TEST(Installer, TheSourceKeepsNamesAsGiven) {
  // Both scopes are run because the escaped values must be the same in each, while the components
  // that make empty folders differ.
  for (const std::string scope : {"user", "machine"}) {
    ReadResult r = read(kApplication +
                        "[installer]\nname = \"App [1] {x}\"\nvendor = \"Ven [%USERNAME%]\"\n"
                        "version = \"1.0.0\"\nupgrade_code = \"5B0E7D52-3F8A-4C61-9A2E-7D14C0B6E935\"\nscope = \"" +
                        scope +
                        "\"\nexecutable = \"App[ProductCode].exe\"\n[[installer.file_types]]\n"
                        "extension = \"ax\"\ndescription = \"A [Name]\"\n");
    ASSERT_TRUE(r.plan && r.plan->installer) << (r.errors.empty() ? "" : r.errors.front());
    AppImage image;
    image.name = "App [1] {x}";
    image.executable = "App[ProductCode].exe";
    // Folders get their Ids in this order: lib is D1, lib/empty D2 and logs D3. The only file lies
    // in lib, so D2 and D3 are the empty ones. A change of this order has to be followed in the
    // Ids checked below.
    image.folders = {"lib", "lib/empty", "logs"};
    image.files = {ImageFile{"lib/Main$1.class", "/x/Main$1.class", 1}};
    const std::string source = wixSource(*r.plan->installer, image, "files");
    // An opening bracket becomes [\[], which Windows Installer's formatted text turns back into a
    // plain one; unescaped, [ProductCode] would be replaced by the property's value. [INSTALLDIR]
    // stays as it is because it is meant to be replaced. The File element keeps
    // App[ProductCode].exe unchanged, since its Name is not a formatted column and escapes there
    // would become part of the file name.
    for (const char* want : {
             "Name=\"Main$$1.class\" Source=\"files/lib/Main$$1.class\"",
             "Key=\"Software\\Ven [\\[]%USERNAME%[\\]]\\App [\\[]1[\\]] [\\{]x[\\}]\"",
             "Value=\"&quot;[INSTALLDIR]App[\\[]ProductCode[\\]].exe&quot; &quot;%1&quot;\"",
             "Value=\"&quot;[INSTALLDIR]App[\\[]ProductCode[\\]].exe&quot;,0\"",
             "Value=\"A [\\[]Name[\\]]\"",
             "Target=\"[INSTALLDIR]App[\\[]ProductCode[\\]].exe\"",
             "<File Id=\"ApplicationExecutable\" Name=\"App[ProductCode].exe\"",
         }) {
      EXPECT_NE(source.find(want), std::string::npos) << scope << ": no " << want << " in\n" << source;
    }
    if (scope == "user") continue;  // per user each folder's clean-up component makes it
    // Per machine: the two empty folders, not lib, which holds a file.
    for (const char* folder : {"D2", "D3"}) {
      EXPECT_NE(source.find(std::string("<Component Id=\"Create") + folder + "\""), std::string::npos) << folder;
    }
    EXPECT_EQ(source.find("<Component Id=\"CreateD1\""), std::string::npos) << source;
  }
}

TEST(Installer, NamesCompareAsWindowsComparesThem) {
  // The pairs go beyond ASCII: U+00FF has its capital at U+0178, outside Latin-1, and the Greek
  // final sigma folds to the same capital as the ordinary one. Cyrillic, accented Greek and
  // Central European letters are covered too.
  const std::pair<const char*, const char*> same[] = {
      {"readme.TXT", "README.txt"},
      {"\u00e9t\u00e9", "\u00c9T\u00c9"},
      {"\u00ff", "\u0178"},
      {"\u0161\u0153\u017e", "\u0160\u0152\u017d"},
      {"\u03c0\u03bb\u03ac\u03bd\u03bf\u03c2", "\u03a0\u039b\u0386\u039d\u039f\u03a3"},
      {"\u043f\u043b\u0430\u043d \u0451", "\u041f\u041b\u0410\u041d \u0401"},
      {"\u0105\u0142", "\u0104\u0141"},
  };
  for (const auto& [a, b] : same) EXPECT_EQ(windowsFoldedCase(a), windowsFoldedCase(b)) << a << " " << b;
  // Folding maps one character to one character, so sharp s does not become "ss", and accents are
  // not removed. The signs U+00D7 and U+00F7 lie 0x20 apart, just as the Latin-1 letter pairs
  // around them do, yet are no pair. Cyrillic U+0410 only looks like a Latin A.
  const std::pair<const char*, const char*> different[] = {
      {"a", "b"}, {"\u00e9", "e"}, {"\u00df", "ss"}, {"\u00d7", "\u00f7"}, {"\u0410", "A"},
  };
  for (const auto& [a, b] : different) EXPECT_NE(windowsFoldedCase(a), windowsFoldedCase(b)) << a << " " << b;
  // FF never occurs in UTF-8, and C3 opens a two-byte character that is cut off here. Both pass
  // through unchanged while the letter before them is folded, so malformed names keep their length
  // and stay distinct. The result also shows that folding goes to upper case.
  EXPECT_EQ(windowsFoldedCase(std::string("a\xFF\xC3")), std::string("A\xFF\xC3")) << "bytes of no character kept";
}

// The file search's patterns, as the launcher's class path and the
// simulated machine's folder listings match them.
TEST(WindowsNames, PatternsMatchAsTheFileSearchMatches) {
  // The pattern must cover the whole name, so app.jar does not match app.jar2. A star may stand
  // for nothing, as *.jar matches .jar, while a question mark needs exactly one character, so
  // a?p.jar refuses ap.jar. The pattern *.* also matches README, which has no dot, as Windows file
  // searches have it.
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "app.jar", true},
      {"*.jar", "APP.JAR", true},
      {"*.jar", "app.jar.txt", false},
      {"*.*", "README", true},
      {"a?p.jar", "app.jar", true},
      {"a?p.jar", "ap.jar", false},
      {"*lib*.jar", "mylibs.jar", true},
      {"*.jar", ".jar", true},
      {"app.jar", "app.jar2", false},
      {"**x", "x", true},
      {"", "", true},
      {"", "a", false},
  };
  for (const auto& c : cases) {
    // Pattern and name are both folded before the call, so *.jar meets APP.JAR as *.JAR. Folding
    // only one side would make lower-case letters miss each other.
    EXPECT_EQ(c.matches, foldedNameMatches(windowsFoldedCase(c.pattern), windowsFoldedCase(c.name)))
        << c.pattern << " " << c.name;
  }
}

}  // namespace
}  // namespace qpack
