// Runtimes registered under vendors' keys, as today's installers write them:
// the layouts, roots and views, the requirements, versions of four parts and
// from release files, damaged entries, and the bound on the work.
#include "runtime/vendor_registry.h"

#include <cstring>
#include <string>
#include <vector>

#include "launcher_test.h"
#include "platform/platform.h"
#include "report/debug_log.h"
#include "runtime/registry_search.h"
#include "runtime/version_strings.h"

namespace {

// Puts vendors' registrations into a fake registry, runs the search over them and checks the home,
// version and flags it leaves in gState. The builders msi(), microsoft() and zulu() give each
// installer's layout as an Entry, and registerAll() writes the entries. A test sets the machine
// and the minimum version first, then installs runtimes and registers them, and searches last.
// Because the search leaves its results in gState, a test that searches more than once resets both
// the fakes and gState in between.
const char kAdoptium[] = "SOFTWARE\\Eclipse Adoptium";
const char kMicrosoft[] = "SOFTWARE\\Microsoft\\JDK";
const char kAdoptOpenJdk[] = "SOFTWARE\\AdoptOpenJDK";
const char kFoundation[] = "SOFTWARE\\Eclipse Foundation";
const char kZulu[] = "SOFTWARE\\Azul Systems\\Zulu";

// Stands for what a probed java prints. The quoted 21.0.2 on the first line is what becomes
// 1.021.000_002; the build number, 13, does not show in the result.
const char kJava21Output[] =
    "openjdk version \"21.0.2\" 2024-01-16\n"
    "OpenJDK Runtime Environment (build 21.0.2+13-58)\n"
    "OpenJDK 64-Bit Server VM (build 21.0.2+13-58, mixed mode, sharing)\n";

// One registration: a value under a key of a root, in a view.
struct Entry {
  plat::RegRoot root;
  // Relative to the root, without the root's name.
  std::string key;
  // Only the pointer is kept, so this has to be a literal or outlive the entry.
  const char* value;
  // Held without a terminator; registerAll() appends it.
  std::string data;
  fake::RegView view;
};

// What the MSI installers of Eclipse Adoptium and Microsoft write:
// <vendor>\JDK|JRE\<version>\<vm>\MSI, value Path.
Entry msi(const char* vendor, const char* kind, const char* version, const char* vm, const std::string& home,
          fake::RegView view = fake::kView64, plat::RegRoot root = plat::kLocalMachine) {
  // The version appears only as a part of the key, so the search has to take it from there.
  return {root, std::string(vendor) + "\\" + kind + "\\" + version + "\\" + vm + "\\MSI", "Path", home, view};
}

// What the Microsoft build of OpenJDK's installer writes: its key is a
// JDK's, <version>\<vm>\MSI below it.
Entry microsoft(const char* version, const std::string& home, plat::RegRoot root = plat::kLocalMachine) {
  // No JDK or JRE level lies between the vendor and the version, so msi() cannot build this key.
  return {root, std::string(kMicrosoft) + "\\" + version + "\\hotspot\\MSI", "Path", home, fake::kView64};
}

// What Azul's installer writes: <vendor>\<name>, value InstallationPath.
Entry zulu(const char* name, const std::string& home, fake::RegView view = fake::kView64) {
  // The name under the vendor is no version, which leaves the release file or a probe of the
  // runtime to tell it.
  return {plat::kLocalMachine, std::string(kZulu) + "\\" + name, "InstallationPath", home, view};
}

// Gives the tests their set-up helpers and ends each one with a check that the search closed every
// registry key it opened, whichever way it returned.
class VendorRegistry : public LauncherTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(0, fake::openRegKeyCount()) << "a registry key was left open";
    LauncherTest::TearDown();
  }
  // Sets the text and its normalised form together, since found versions are compared in the
  // normalised form and the two must agree.
  static void requireMinimum(const char* min) {
    std::strcpy(gState.minVersionText, min);
    formatJavaVersion(gState.minVersion, min);
  }
  // String data in the registry normally includes its terminating NUL, so one is appended here as
  // part of the data. The order of the entries matters, because subkeys are enumerated in the
  // order they were added.
  static void registerAll(const std::vector<Entry>& entries) {
    for (const Entry& e : entries) fake::addRegValue(e.root, e.key, e.value, e.data + std::string(1, '\0'), e.view);
  }
  // Returns the log's length after opening, so that a caller can cut off the opening lines and
  // look only at what the search wrote.
  static size_t startLog() {
    EXPECT_EQ(1, openLogFor("--qvn-debug", "C:\\Apps\\tool.exe", 7));
    return log().size();
  }
};

TEST_F(VendorRegistry, FormatVendorVersionComparesAsJavaDoes) {
  struct Case {
    const char* text;
    const char* normalised;
  } cases[] = {
      {"21.0.2.13", "1.021.000_002.013"},  // Eclipse Adoptium, Microsoft: four parts
      {"8.0.392.8", "1.008.000_392.008"}, {"21.0.2", "1.021.000_002"}, {"17", "1.017.000"},
      {"1.8.0_281", "1.008.000_281"},  // the old form is Java's own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[kShortSize] = {};
    formatVendorVersion(out, c.text);
    EXPECT_STREQ(c.normalised, out);
  }
  // As Java orders them: 21.0.2 < 21.0.2.13 < 21.0.3.
  char a[kShortSize], b[kShortSize], c[kShortSize];
  formatVendorVersion(a, "21.0.2");
  formatVendorVersion(b, "21.0.2.13");
  formatVendorVersion(c, "21.0.3.1");
  // The three-part form is a prefix of the four-part one, 1.021.000_002 against 1.021.000_002.013,
  // and strcmp puts the shorter first.
  EXPECT_LT(std::strcmp(a, b), 0);
  // Decided at the third part, 002 against 003, before the fourth parts, 013 and 001, are reached.
  EXPECT_LT(std::strcmp(b, c), 0);
}

TEST_F(VendorRegistry, ReadReleaseVersionTakesJavaVersionAtALineStart) {
  // The row without an end quote has another quote on the following line: the reader must stop at
  // the line's end instead of running on to that one. In each row that finds nothing the version
  // stays empty.
  struct Case {
    const char* name;
    const char* content;  // null: no release file
    bool found;
    const char* version;
  } cases[] = {
      {"Azul's release file", "IMPLEMENTOR=\"Azul Systems, Inc.\"\nJAVA_VERSION=\"17.0.9\"\nOS_ARCH=\"x86_64\"\n", true,
       "17.0.9"},
      {"first line, CR LF", "JAVA_VERSION=\"21.0.2\"\r\nOS_NAME=\"Windows\"\r\n", true, "21.0.2"},
      {"no release file", nullptr, false, ""},
      {"no JAVA_VERSION", "IMPLEMENTOR=\"x\"\n", false, ""},
      {"not at a line start", "XJAVA_VERSION=\"17\"\n", false, ""},
      {"no end quote on its line", "JAVA_VERSION=\"17\nOS=\"x\"\n", false, ""},
      {"empty", "JAVA_VERSION=\"\"\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the release file of the row before, which would otherwise answer for the row that
    // has none.
    fake::reset();
    fake::addDirectory("C:\\jdk");
    if (c.content != nullptr) fake::addFile("C:\\jdk\\release", c.content);
    char version[kShortSize] = {};
    EXPECT_EQ(c.found, readReleaseVersion("C:\\jdk", version, sizeof version));
    EXPECT_STREQ(c.version, version);
  }
}

TEST_F(VendorRegistry, LayoutsAsInstallersWriteThem) {
  struct Case {
    const char* name;
    // Decides which registry views exist: kWow64 is a 32-bit process on 64-bit Windows, where both
    // can be searched, while 32-bit Windows has one.
    Machine machine;
    const char* minimum;
    int requiresJdk;
    int requires64Bit;
    std::vector<Entry> entries;
    const char* home;  // "": nothing found
    const char* version;
    // The bitness follows the view in which the registration was found, so the same home counts as
    // 64-bit in one row and as 32-bit in another.
    int flags;
    // Set when a registered home does not exist. Versions that are too old and keys passed over
    // for a requirement leave it at 0.
    int damaged;
  } cases[] = {
      {"Eclipse Adoptium, machine-wide",
       Machine::kWow64,
       "17",
       0,
       0,
       {msi(kAdoptium, "JDK", "21.0.2.13", "hotspot", "C:\\temurin-21")},
       "C:\\temurin-21",
       "1.021.000_002.013",
       kRuntime64Bit,
       0},
      {"the Microsoft build of OpenJDK",
       Machine::kProcess64,
       "17",
       0,
       0,
       {microsoft("17.0.10.7", "C:\\ms-17")},
       "C:\\ms-17",
       "1.017.000_010.007",
       kRuntime64Bit,
       0},
      {"AdoptOpenJDK, a JRE with OpenJ9",
       Machine::kWow64,
       "11",
       0,
       0,
       {msi(kAdoptOpenJdk, "JRE", "11.0.11.9", "openj9", "C:\\adopt-11")},
       "C:\\adopt-11",
       "1.011.000_011.009",
       kRuntime64Bit,
       0},
      {"Eclipse Foundation, 32-bit view",
       Machine::kWow64,
       "11",
       0,
       0,
       {msi(kFoundation, "JDK", "11.0.22.7", "hotspot", "C:\\temurin-11-x86", fake::kView32)},
       "C:\\temurin-11-x86",
       "1.011.000_022.007",
       kRuntime32Bit,
       0},
      {"a per-user installation",
       Machine::kWow64,
       "17",
       0,
       0,
       {msi(kAdoptium, "JDK", "21.0.2.13", "hotspot", "C:\\Users\\u\\temurin-21", fake::kView64, plat::kCurrentUser)},
       "C:\\Users\\u\\temurin-21",
       "1.021.000_002.013",
       kRuntime64Bit,
       0},
      {"too old first, then one that fits",
       Machine::kWow64,
       "17",
       0,
       0,
       {msi(kAdoptium, "JDK", "11.0.22.7", "hotspot", "C:\\temurin-11"),
        msi(kAdoptium, "JDK", "21.0.2.13", "hotspot", "C:\\temurin-21")},
       "C:\\temurin-21",
       "1.021.000_002.013",
       kRuntime64Bit,
       0},
      {"a kit required: the JRE key is passed",
       Machine::kWow64,
       "11",
       1,
       0,
       {msi(kAdoptium, "JRE", "21.0.2.13", "hotspot", "C:\\temurin-21")},
       "",
       "",
       kNoRuntime,
       0},
      {"64-bit required: the 32-bit view is passed",
       Machine::kWow64,
       "11",
       0,
       1,
       {msi(kAdoptium, "JDK", "21.0.2.13", "hotspot", "C:\\temurin-21", fake::kView32)},
       "",
       "",
       kNoRuntime,
       0},
      {"a registered home that is gone",
       Machine::kWow64,
       "11",
       0,
       0,
       {msi(kAdoptium, "JDK", "21.0.2.13", "hotspot", "C:\\deleted")},
       "",
       "",
       kNoRuntime,
       1},
      {"Azul Zulu with a release file",
       Machine::kWow64,
       "17",
       0,
       0,
       {zulu("zulu-17", "C:\\zulu-17")},
       "C:\\zulu-17",
       "1.017.000_009",
       kRuntime64Bit,
       0},
      {"Azul Zulu without one: probed",
       Machine::kWow64,
       "17",
       0,
       0,
       {zulu("zulu-21", "C:\\zulu-21")},
       "C:\\zulu-21",
       "1.021.000_002",
       kRuntime64Bit,
       0},
      {"Azul Zulu, too old", Machine::kWow64, "21", 0, 0, {zulu("zulu-17", "C:\\zulu-17")}, "", "", kNoRuntime, 0},
      {"32-bit Windows: one view",
       Machine::kWindows32,
       "17",
       0,
       0,
       {msi(kAdoptium, "JDK", "21.0.2.13", "hotspot", "C:\\temurin-21", fake::kView32)},
       "C:\\temurin-21",
       "1.021.000_002.013",
       kRuntime32Bit,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    // The search writes its findings here, and a home left from the row before would hide that
    // this one found nothing.
    gState = LauncherState();
    runOn(c.machine);
    requireMinimum(c.minimum);
    gState.requiresJdk = c.requiresJdk;
    gState.requires64Bit = c.requires64Bit;
    // All these homes exist in every row, so when a row finds nothing the cause is its
    // registration or its requirements. C:\deleted is left out on purpose.
    for (const char* home : {"C:\\temurin-21", "C:\\ms-17", "C:\\adopt-11", "C:\\temurin-11-x86",
                             "C:\\Users\\u\\temurin-21", "C:\\temurin-11", "C:\\zulu-17"}) {
      installRuntime(home);
      // With a compiler in every one of these homes, the row that requires a kit can only be
      // turned down by its JRE key, not by the files.
      fake::addFile(std::string(home) + "\\bin\\javac.exe");
    }
    // Gets no release file, so its version has to come from the output of the program itself.
    installRuntime("C:\\zulu-21", kJava21Output);
    // The key zulu-17 names no full version; the 17.0.9 given here is what becomes 1.017.000_009.
    fake::addFile("C:\\zulu-17\\release", "IMPLEMENTOR=\"Azul Systems, Inc.\"\nJAVA_VERSION=\"17.0.9\"\n");
    registerAll(c.entries);
    startLog();
    EXPECT_EQ(c.home[0] != '\0' ? 1 : 0, findVendorJavaHome());
    EXPECT_STREQ(c.home, gState.runtimeHome);
    EXPECT_STREQ(c.version, gState.foundVersion);
    EXPECT_EQ(c.flags, gState.runtimeFlags);
    EXPECT_EQ(c.damaged, gState.runtimeDamaged);
    // Closed in each row, because the next one opens the log again.
    closeDebugLog();
  }
}

TEST_F(VendorRegistry, SearchedAfterTheJavaSoftKeysWithTheirLogLines) {
  runOn(Machine::kWow64);
  requireMinimum("17");
  // Installed but not registered in this first half, so the search must not come upon it.
  installRuntime("C:\\javasoft-17");
  installRuntime("C:\\temurin-21");
  // Both registrations lead to the same home, so only the version in the key can make the first
  // one too old.
  registerAll({msi(kAdoptium, "JDK", "11.0.22.7", "hotspot", "C:\\temurin-21"),
               msi(kAdoptium, "JDK", "21.0.2.13", "hotspot", "C:\\temurin-21")});
  size_t from = startLog();
  ASSERT_EQ(1, registryJreSearch());
  // At this point launcherPath holds the runtime's home, not yet the path of an executable.
  EXPECT_STREQ("C:\\temurin-21", gState.launcherPath);
  std::string lines = log().substr(from);
  const char* tail =
      "64-bit search:\tSOFTWARE\\Eclipse Adoptium...\n"
      "Check:\t\tSOFTWARE\\Eclipse Adoptium\\JDK\\11.0.22.7\n"
      "Version string: 1.011.000_022.007 / 64-Bit (Ignore)\n"
      "Ignore:\t\t1.011.000_022.007\n"
      "Check:\t\tSOFTWARE\\Eclipse Adoptium\\JDK\\21.0.2.13\n"
      "Version string: 1.021.000_002.013 / 64-Bit (OK)\n"
      "Check launcher:\tC:\\temurin-21\\bin\\javaw.exe (OK)\n"
      "Match:\t\t1.021.000_002.013\n"
      "Runtime used:\t1.021.000_002.013 (64-bit)\n";
  // Guards the subtraction below, which would wrap around if the log were shorter than the
  // expected text.
  ASSERT_GE(lines.size(), std::strlen(tail));
  EXPECT_EQ(tail, lines.substr(lines.size() - std::strlen(tail)));
  // The seven JavaSoft and IBM keys came first, in both views.
  EXPECT_LT(lines.find("32-bit search:\tSOFTWARE\\IBM\\Java2 Runtime Environment..."),
            lines.find("64-bit search:\tSOFTWARE\\Eclipse Adoptium..."));

  // A JavaSoft registration wins over the vendors'.
  fake::reset();
  gState = LauncherState();
  runOn(Machine::kWow64);
  requireMinimum("17");
  installRuntime("C:\\javasoft-17");
  installRuntime("C:\\temurin-21");
  // Version 17 is below the vendor's 21 and still has to win: the search takes the first
  // registration that fits, not the newest runtime.
  fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\JavaSoft\\JDK\\17", "JavaHome",
                    std::string("C:\\javasoft-17") + '\0', fake::kView64);
  registerAll({msi(kAdoptium, "JDK", "21.0.2.13", "hotspot", "C:\\temurin-21")});
  ASSERT_EQ(1, registryJreSearch());
  EXPECT_STREQ("C:\\javasoft-17", gState.launcherPath);
}

TEST_F(VendorRegistry, PerUserKeysComeAfterTheMachineWideOnesAndNameTheirRoot) {
  runOn(Machine::kWow64);
  requireMinimum("17");
  installRuntime("C:\\machine-21");
  installRuntime("C:\\user-21");
  // The per-user entry is registered first and belongs to another vendor than the machine-wide
  // one. Neither the order of registration nor that of the vendors may put it ahead.
  registerAll({msi(kAdoptium, "JDK", "21.0.1.12", "hotspot", "C:\\user-21", fake::kView64, plat::kCurrentUser),
               microsoft("21.0.2.13", "C:\\machine-21")});
  size_t from = startLog();
  ASSERT_EQ(1, findVendorJavaHome());
  EXPECT_STREQ("C:\\machine-21", gState.runtimeHome);
  // The search ends at its first match, so the per-user root must not even show up in the log.
  EXPECT_EQ(std::string::npos, log().substr(from).find("HKEY_CURRENT_USER")) << "per-user keys were searched first";

  fake::reset();
  gState = LauncherState();
  runOn(Machine::kWow64);
  requireMinimum("17");
  installRuntime("C:\\user-21");
  registerAll({msi(kAdoptium, "JDK", "21.0.1.12", "hotspot", "C:\\user-21", fake::kView64, plat::kCurrentUser)});
  from = startLog();
  ASSERT_EQ(1, findVendorJavaHome());
  // Per-user keys carry their root's name in the log, while machine-wide ones are written without
  // it, as the lines expected in the test above show.
  EXPECT_NE(std::string::npos,
            log().substr(from).find("Check:\t\tHKEY_CURRENT_USER\\SOFTWARE\\Eclipse Adoptium\\JDK\\21.0.1.12\n"));
}

TEST_F(VendorRegistry, AtMost64SubkeysOfAKeyAreLookedAt) {
  runOn(Machine::kWow64);
  requireMinimum("17");
  installRuntime("C:\\temurin-21");
  std::vector<Entry> entries;
  // Subkeys are enumerated in the order they were added: 64 too old ones
  // first, then the one that fits, which is beyond the bound.
  for (int i = 0; i < 64; ++i) {
    std::string version = "11.0." + std::to_string(i) + ".1";
    entries.push_back(msi(kAdoptium, "JDK", version.c_str(), "hotspot", "C:\\temurin-21"));
  }
  entries.push_back(msi(kAdoptium, "JDK", "21.0.2.13", "hotspot", "C:\\temurin-21"));
  registerAll(entries);
  // The fitting version is the 65th subkey. Subkeys that are too old use up the bound as well, so
  // it is never reached.
  EXPECT_EQ(0, findVendorJavaHome());
  // With one fewer too-old subkey the one that fits is the 64th.
  fake::reset();
  gState = LauncherState();
  runOn(Machine::kWow64);
  requireMinimum("17");
  installRuntime("C:\\temurin-21");
  // Leaves 63 old versions and the fitting one, 64 in all. Resetting the fakes emptied the
  // registry but not this list, which is registered anew.
  entries.erase(entries.begin());
  registerAll(entries);
  EXPECT_EQ(1, findVendorJavaHome());
}

}  // namespace
