// Runtimes registered in the registry: the order of keys and views, the
// requirements, damaged entries and the limits of names and values.
#include "runtime/registry_search.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_test.h"
#include "platform/platform.h"
#include "report/debug_log.h"
#include "runtime/version_strings.h"

namespace {

// The trailing numbers give the order in which the search tries the keys, and the tests below
// speak of "key 1" or "key 3" in that sense. Keys 2, 4 and 6 are the kit keys, the ones still
// scanned when a JDK is required.
const char kJre[] = "SOFTWARE\\JavaSoft\\Java Runtime Environment";   // 1
const char kJdk[] = "SOFTWARE\\JavaSoft\\Java Development Kit";       // 2
const char kNewJre[] = "SOFTWARE\\JavaSoft\\JRE";                     // 3
const char kNewJdk[] = "SOFTWARE\\JavaSoft\\JDK";                     // 4
const char kIbmJre[] = "SOFTWARE\\IBM\\Java Runtime Environment";     // 5
const char kIbmJdk[] = "SOFTWARE\\IBM\\Java Development Kit";         // 6
const char kIbmJava2[] = "SOFTWARE\\IBM\\Java2 Runtime Environment";  // 7

// The masks share 0x20019 and differ by one added bit: 0x100 in kRead64 and 0x200 in
// kRead32From64. searchKeyOpens() tells the view from the exact mask, so a search that opened its
// keys with further rights would no longer match.
const unsigned kRead32 = 0x20019;
const unsigned kRead64 = 0x20119;
// A 64-bit process asks for the 32-bit view.
const unsigned kRead32From64 = 0x20219;

// A test arranges the fake registry and file system, sets the requirements in gState, runs
// registryJreSearch() and then compares gState, the recorded key opens and the log. Tests that
// loop over cases call fake::reset() and assign a new LauncherState first, because both the fake
// world and gState outlive a case.
class RegistrySearch : public LauncherTest {
 protected:
  // Covers every test of the fixture, including those whose bodies never look at the count of open
  // keys.
  void TearDown() override {
    EXPECT_EQ(0, fake::openRegKeyCount()) << "a registry key was left open";
    LauncherTest::TearDown();
  }
  // Returns the log's length after opening it, so that log().substr(from) holds just what the
  // search wrote and not the opening lines. The 7 is the length of "C:\Apps", the executable's
  // folder without its trailing backslash.
  static size_t startLog(const char* tail = "--qvn-debug") {
    EXPECT_EQ(1, openLogFor(tail, "C:\\Apps\\tool.exe", 7));
    return log().size();
  }
  // Chooses between the two systems a 32-bit process can run on; tests of the 64-bit process call
  // runOn(Machine::kProcess64) themselves.
  static void machine(bool wow64) { runOn(wow64 ? Machine::kWow64 : Machine::kWindows32); }
  // Sets the text and its comparable form together, as in "11" and "1.011.000". Without a minimum
  // the search opens no key at all, so this has to be called again after each new LauncherState.
  // The copy is unbounded: pass short literals only.
  static void requireMinimum(const char* min) {
    std::strcpy(gState.minVersionText, min);
    formatJavaVersion(gState.minVersion, min);
  }
  // A version subkey whose JavaHome names home, stored as a string value
  // with its terminating NUL.
  static void registerRuntime(const char* key, const char* version, const std::string& home, fake::RegView view) {
    // The NUL is added as a one-character string because appending the literal "\0" would add
    // nothing. An empty home is therefore stored as a single NUL byte. Only the registry entry is
    // made here; the files under home need installRuntime() or installKit().
    fake::addRegValue(plat::kLocalMachine, std::string(key) + "\\" + version, "JavaHome", home + std::string(1, '\0'),
                      view);
  }
  // A kit is a runtime with bin\javac.exe beside its launcher, which is the file the search looks
  // for when a JDK is required.
  static void installKit(const std::string& home) {
    installRuntime(home);
    fake::addFile(home + "\\bin\\javac.exe");
  }
  // The JavaSoft and IBM search keys opened, in order, each with "32" or
  // "64" for its view.
  static std::vector<std::string> searchKeyOpens() {
    std::vector<std::string> opens;
    for (const fake::RegOpen& open : fake::regOpens()) {
      bool searchKey = open.path.find("SOFTWARE\\JavaSoft\\") == 0 || open.path.find("SOFTWARE\\IBM\\") == 0;
      // Two backslashes mark a search key itself: "SOFTWARE\JavaSoft\JDK" has two, its version
      // subkey "SOFTWARE\JavaSoft\JDK\17" has three and is left out. Keys of other vendors already
      // fail the prefix test.
      if (!searchKey || std::count(open.path.begin(), open.path.end(), '\\') != 2) continue;
      bool view32 = open.access == kRead32 || open.access == kRead32From64;
      opens.push_back(std::string(open.access == kRead64 ? "64 " : view32 ? "32 " : "?? ") + open.path);
    }
    return opens;
  }
};

// No runtime is registered, so the search runs through its whole list. Seven keys in two views
// make 14 opens; requiring 64-bit leaves 7, requiring a kit leaves keys 2, 4 and 6 in two views,
// thus 6, and both together leave 3.
TEST_F(RegistrySearch, KeysAndViewsAreScannedInTheirOrder) {
  struct Case {
    const char* name;
    Machine machine;
    int requires64Bit;
    int requiresJdk;
    std::vector<std::string> opens;
  } cases[] = {
      {"64-bit Windows: both views per key, 64-bit first",
       Machine::kWow64,
       0,
       0,
       {std::string("64 ") + kJre, std::string("32 ") + kJre, std::string("64 ") + kJdk, std::string("32 ") + kJdk,
        std::string("64 ") + kNewJre, std::string("32 ") + kNewJre, std::string("64 ") + kNewJdk,
        std::string("32 ") + kNewJdk, std::string("64 ") + kIbmJre, std::string("32 ") + kIbmJre,
        std::string("64 ") + kIbmJdk, std::string("32 ") + kIbmJdk, std::string("64 ") + kIbmJava2,
        std::string("32 ") + kIbmJava2}},
      {"64-bit Windows, 64-bit required",
       Machine::kWow64,
       1,
       0,
       {std::string("64 ") + kJre, std::string("64 ") + kJdk, std::string("64 ") + kNewJre,
        std::string("64 ") + kNewJdk, std::string("64 ") + kIbmJre, std::string("64 ") + kIbmJdk,
        std::string("64 ") + kIbmJava2}},
      {"64-bit Windows, kit required",
       Machine::kWow64,
       0,
       1,
       {std::string("64 ") + kJdk, std::string("32 ") + kJdk, std::string("64 ") + kNewJdk,
        std::string("32 ") + kNewJdk, std::string("64 ") + kIbmJdk, std::string("32 ") + kIbmJdk}},
      {"64-bit Windows, 64-bit kit required",
       Machine::kWow64,
       1,
       1,
       {std::string("64 ") + kJdk, std::string("64 ") + kNewJdk, std::string("64 ") + kIbmJdk}},
      {"32-bit Windows: one view",
       Machine::kWindows32,
       0,
       0,
       {std::string("32 ") + kJre, std::string("32 ") + kJdk, std::string("32 ") + kNewJre,
        std::string("32 ") + kNewJdk, std::string("32 ") + kIbmJre, std::string("32 ") + kIbmJdk,
        std::string("32 ") + kIbmJava2}},
      {"32-bit Windows, 64-bit required: nothing", Machine::kWindows32, 1, 0, {}},
      // The x86-64 build sees the system as the product under WOW64 does:
      // the 64-bit view is its own, the 32-bit one it asks for.
      {"64-bit process: both views per key, 64-bit first",
       Machine::kProcess64,
       0,
       0,
       {std::string("64 ") + kJre, std::string("32 ") + kJre, std::string("64 ") + kJdk, std::string("32 ") + kJdk,
        std::string("64 ") + kNewJre, std::string("32 ") + kNewJre, std::string("64 ") + kNewJdk,
        std::string("32 ") + kNewJdk, std::string("64 ") + kIbmJre, std::string("32 ") + kIbmJre,
        std::string("64 ") + kIbmJdk, std::string("32 ") + kIbmJdk, std::string("64 ") + kIbmJava2,
        std::string("32 ") + kIbmJava2}},
      {"64-bit process, 64-bit kit required",
       Machine::kProcess64,
       1,
       1,
       {std::string("64 ") + kJdk, std::string("64 ") + kNewJdk, std::string("64 ") + kIbmJdk}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with no recorded opens; otherwise those of the case before would be counted
    // in searchKeyOpens().
    fake::reset();
    gState = LauncherState();
    runOn(c.machine);
    gState.requires64Bit = c.requires64Bit;
    gState.requiresJdk = c.requiresJdk;
    requireMinimum("11");
    // Every search key exists in both views, without subkeys.
    for (const char* key : {kJre, kJdk, kNewJre, kNewJdk, kIbmJre, kIbmJdk, kIbmJava2})
      fake::addRegKey(plat::kLocalMachine, key, fake::kBothViews);
    size_t from = startLog();
    EXPECT_EQ(0, registryJreSearch());
    EXPECT_EQ(c.opens, searchKeyOpens());
    // The expected log is derived from the same list as the opens: "64 SOFTWARE\..." gives "64"
    // from its first two characters and the path from the fourth on. For the case with no opens it
    // is empty and that comparison holds trivially, so there the check of the opens alone decides.
    std::string expectedLog;
    for (const std::string& open : c.opens)
      expectedLog += open.substr(0, 2) + "-bit search:\t" + open.substr(3) + "...\n";
    // The vendors' keys follow (VendorRegistry's tests).
    EXPECT_EQ(expectedLog, log().substr(from, expectedLog.size()));
    EXPECT_EQ(0, gState.runtimeFlags);
    // A key that exists but has no subkeys is not a damaged entry.
    EXPECT_EQ(0, gState.runtimeDamaged);
    EXPECT_EQ(0, fake::openRegKeyCount());
    // Each case opens a log of its own, so this one is closed before the next startLog().
    closeDebugLog();
  }
}

// Key 2 holds a newer 64-bit runtime, 21, in both cases. A search that went through all keys in
// the 64-bit view before turning to the 32-bit one would pick it in the first case; the expected
// result is 17.0.1 from key 1, whichever view holds it.
TEST_F(RegistrySearch, BothViewsOfAKeyComeBeforeTheNextKey) {
  struct Case {
    const char* name;
    fake::RegView firstKeyView;  // where key 1's runtime is registered
    // The flags are 1 for a runtime found in the 32-bit view and 257, that is 256 + 1, for one
    // found in the 64-bit view.
    int flags;
    const char* home;
    const char* used;
  } cases[] = {
      {"32-bit runtime under key 1", fake::kView32, 1, "C:\\jre32", "Runtime used:\t1.017.000_001 (32-bit)\n"},
      {"64-bit runtime under key 1", fake::kView64, 257, "C:\\jre64", "Runtime used:\t1.017.000_001 (64-bit)\n"},
  };
  for (Machine m : {Machine::kWow64, Machine::kProcess64}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + machineName(m));
      fake::reset();
      gState = LauncherState();
      runOn(m);
      requireMinimum("11");
      installRuntime("C:\\jre32");
      installRuntime("C:\\jre64");
      // The runtime of key 2 is fully installed, so it is passed over because of the order and not
      // because it is unusable.
      installRuntime("C:\\jdk64");
      registerRuntime(kJre, "17.0.1", c.home, c.firstKeyView);
      registerRuntime(kJdk, "21", "C:\\jdk64", fake::kView64);
      size_t from = startLog();
      ASSERT_EQ(1, registryJreSearch());
      EXPECT_EQ(c.flags, gState.runtimeFlags);
      EXPECT_STREQ(c.home, gState.runtimeHome);
      // After a registry match launcherPath holds the home folder, the same text as runtimeHome,
      // and not yet the path of javaw.exe.
      EXPECT_STREQ(c.home, gState.launcherPath);
      EXPECT_STREQ("1.017.000_001", gState.foundVersion);
      std::string lines = log().substr(from);
      // Comparing from the last "Runtime used:" to the end of the log also proves that nothing is
      // logged after it.
      EXPECT_EQ(c.used, lines.substr(lines.rfind("Runtime used:")));
      EXPECT_EQ(std::string::npos, lines.find(kJdk)) << "key 2 was scanned:\n" << lines;
      closeDebugLog();
    }
  }
}

// "--qvn-debug-all" adds the lines with the function names, which the plain "--qvn-debug" of the
// other tests does not show. Keys 1 to 3 do not exist here, yet each is logged in both views. The
// match in the 64-bit view of key 4 ends the search before that key's 32-bit view and before the
// newer version 21 under the IBM key.
TEST_F(RegistrySearch, LogLinesOfAMatchAndNothingAfterIt) {
  machine(true);
  requireMinimum("11");
  installRuntime("C:\\jdk17");
  registerRuntime(kNewJdk, "17.0.1", "C:\\jdk17", fake::kView64);
  registerRuntime(kIbmJdk, "21", "C:\\jdk17", fake::kBothViews);
  size_t from = startLog("--qvn-debug-all");
  ASSERT_EQ(1, registryJreSearch());
  EXPECT_EQ(
      "registryJreSearch()\n"
      "findRegistryJavaHome()\n"
      "64-bit search:\tSOFTWARE\\JavaSoft\\Java Runtime Environment...\n"
      "32-bit search:\tSOFTWARE\\JavaSoft\\Java Runtime Environment...\n"
      "64-bit search:\tSOFTWARE\\JavaSoft\\Java Development Kit...\n"
      "32-bit search:\tSOFTWARE\\JavaSoft\\Java Development Kit...\n"
      "64-bit search:\tSOFTWARE\\JavaSoft\\JRE...\n"
      "32-bit search:\tSOFTWARE\\JavaSoft\\JRE...\n"
      "64-bit search:\tSOFTWARE\\JavaSoft\\JDK...\n"
      "Check:\t\tSOFTWARE\\JavaSoft\\JDK\\17.0.1\n"
      "Version string: 1.017.000_001 / 64-Bit (OK)\n"
      "Check launcher:\tC:\\jdk17\\bin\\javaw.exe (OK)\n"
      "Match:\t\t1.017.000_001\n"
      "Runtime used:\t1.017.000_001 (64-bit)\n",
      log().substr(from));
  EXPECT_EQ(257, gState.runtimeFlags);
}

// The 32-bit runtime sits under key 1 and would win if its view were read; the match comes from
// key 6 instead. Its version, 11, equals the minimum, which shows that the minimum itself is
// accepted.
TEST_F(RegistrySearch, SixtyFourBitRequiredIgnoresThe32BitView) {
  machine(true);
  gState.requires64Bit = 1;
  requireMinimum("11");
  installRuntime("C:\\jre32");
  installRuntime("C:\\jdk64");
  registerRuntime(kJre, "17", "C:\\jre32", fake::kView32);
  registerRuntime(kIbmJdk, "11", "C:\\jdk64", fake::kView64);
  ASSERT_EQ(1, registryJreSearch());
  EXPECT_STREQ("C:\\jdk64", gState.runtimeHome);
  EXPECT_EQ(257, gState.runtimeFlags);
  EXPECT_STREQ("1.011.000", gState.foundVersion);
}

TEST_F(RegistrySearch, On32BitWindowsThe64BitViewIsNotThere) {
  struct Case {
    int requires64Bit;
    int found;
  } cases[] = {{0, 1}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requires64Bit ? "64-bit required" : "no bitness required");
    fake::reset();
    gState = LauncherState();
    machine(false);
    gState.requires64Bit = c.requires64Bit;
    requireMinimum("11");
    installRuntime("C:\\jre");
    registerRuntime(kNewJre, "17", "C:\\jre", fake::kView32);
    EXPECT_EQ(c.found, registryJreSearch());
    EXPECT_EQ(c.found, gState.runtimeFlags);
    // With 64-bit required on 32-bit Windows not one key is opened, neither the search keys nor
    // those of other vendors, and the loop below has nothing to check. In the other case the loop
    // shows that the 64-bit view is never asked for.
    if (c.requires64Bit) {
      EXPECT_TRUE(fake::regOpens().empty());
    }
    for (const fake::RegOpen& open : fake::regOpens()) EXPECT_FALSE(open.view64) << open.path;
  }
}

// The home under keys 1 and 3 does contain javac.exe, so only the choice of keys can exclude it.
// The kit under key 2 comes first and is the newer one, but has no compiler: it is marked as
// damaged and the search goes on to key 4.
TEST_F(RegistrySearch, KitRequiredSkipsRuntimeKeysAndNeedsTheCompiler) {
  machine(false);
  gState.requiresJdk = 1;
  requireMinimum("11");
  installKit("C:\\jre-with-javac");
  installRuntime("C:\\jdk-without-javac");
  installKit("C:\\jdk");
  registerRuntime(kJre, "17", "C:\\jre-with-javac", fake::kView32);     // key 1: not a kit key
  registerRuntime(kNewJre, "17", "C:\\jre-with-javac", fake::kView32);  // key 3
  registerRuntime(kJdk, "21", "C:\\jdk-without-javac", fake::kView32);
  registerRuntime(kNewJdk, "17", "C:\\jdk", fake::kView32);
  size_t from = startLog();
  ASSERT_EQ(1, registryJreSearch());
  EXPECT_STREQ("C:\\jdk", gState.runtimeHome);
  // The mark stays set although a later entry matched; success does not clear it.
  EXPECT_EQ(1, gState.runtimeDamaged);  // the kit without a compiler
  for (const fake::RegOpen& open : fake::regOpens()) {
    EXPECT_EQ(std::string::npos, open.path.find(kJre)) << open.path;
    EXPECT_EQ(std::string::npos, open.path.find(kNewJre)) << open.path;
  }
  EXPECT_EQ(
      "32-bit search:\tSOFTWARE\\JavaSoft\\Java Development Kit...\n"
      "Check:\t\tSOFTWARE\\JavaSoft\\Java Development Kit\\21\n"
      "Version string: 1.021.000 / 32-Bit (OK)\n"
      "Check launcher:\tC:\\jdk-without-javac\\bin\\javaw.exe (OK)\n"
      "Check javac:\tC:\\jdk-without-javac\\bin\\javac.exe (not found)\n"
      "Ignore:\t\t1.021.000\n"
      "32-bit search:\tSOFTWARE\\JavaSoft\\JDK...\n"
      "Check:\t\tSOFTWARE\\JavaSoft\\JDK\\17\n"
      "Version string: 1.017.000 / 32-Bit (OK)\n"
      "Check launcher:\tC:\\jdk\\bin\\javaw.exe (OK)\n"
      "Check javac:\tC:\\jdk\\bin\\javac.exe (OK)\n"
      "Match:\t\t1.017.000\n"
      "Runtime used:\t1.017.000 (32-bit)\n",
      log().substr(from));
}

// The search takes the first acceptable subkey in enumeration order, not the highest version:
// 11.0.2 wins over 17 and 17.0.1. When the home of 11.0.2 is missing, the next one, 17, is taken,
// and 17.0.1 is still not preferred.
TEST_F(RegistrySearch, FirstEnumeratedAcceptableSubkeyWins) {
  struct Case {
    const char* name;
    bool firstHomeExists;
    const char* chosen;
    int damaged;
  } cases[] = {
      {"lower version first", true, "C:\\jdk11", 0},
      {"its home is gone", false, "C:\\jdk17", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    gState = LauncherState();
    machine(false);
    requireMinimum("11");
    // The entry for 11.0.2 is registered below in both cases; only its files are missing in the
    // second, which is what sets the damaged mark to 1.
    if (c.firstHomeExists) installRuntime("C:\\jdk11");
    installRuntime("C:\\jdk17");
    installRuntime("C:\\jdk1701");
    registerRuntime(kNewJdk, "1.8.0_281", "C:\\jdk17", fake::kView32);  // too old: skipped, not damaged
    registerRuntime(kNewJdk, "11.0.2", "C:\\jdk11", fake::kView32);
    registerRuntime(kNewJdk, "17", "C:\\jdk17", fake::kView32);
    registerRuntime(kNewJdk, "17.0.1", "C:\\jdk1701", fake::kView32);
    ASSERT_EQ(1, registryJreSearch());
    EXPECT_STREQ(c.chosen, gState.runtimeHome);
    EXPECT_STREQ(c.chosen, gState.launcherPath);
    EXPECT_EQ(c.damaged, gState.runtimeDamaged);
  }
}

// Each case leaves one subkey, 17, whose version is accepted but whose home cannot be used. The
// version comes from the subkey's name, so the "Check:" and version lines appear even when the
// subkey cannot be opened. "Check launcher:" follows only when a home path was read.
TEST_F(RegistrySearch, DamagedEntriesAreSkippedAndRemembered) {
  struct Case {
    const char* name;
    void (*arrange)();
    const char* lines;  // after the "Check:" and version lines
  } cases[] = {
      {"home deleted", [] { registerRuntime(kNewJdk, "17", "C:\\deleted", fake::kView32); },
       "Check launcher:\tC:\\deleted\\bin\\javaw.exe (not found)\nIgnore:\t\t1.017.000\n"},
      {"home without launcher",
       [] {
         // The bin folder exists, so the missing javaw.exe alone makes this entry damaged.
         fake::addDirectory("C:\\empty\\bin");
         registerRuntime(kNewJdk, "17", "C:\\empty", fake::kView32);
       },
       "Check launcher:\tC:\\empty\\bin\\javaw.exe (not found)\nIgnore:\t\t1.017.000\n"},
      {"no JavaHome",
       [] { fake::addRegValue(plat::kLocalMachine, std::string(kNewJdk) + "\\17", "RuntimeLib", "C:\\x.dll"); },
       "Ignore:\t\t1.017.000\n"},
      {"empty JavaHome", [] { registerRuntime(kNewJdk, "17", "", fake::kView32); }, "Ignore:\t\t1.017.000\n"},
      {"subkey cannot be opened",
       [] {
         // The home named here is the one installed before arrange() runs, so the refused open is
         // the only obstacle.
         registerRuntime(kNewJdk, "17", "C:\\jdk17", fake::kView32);
         fake::denyRegKey(plat::kLocalMachine, std::string(kNewJdk) + "\\17");
       },
       "Ignore:\t\t1.017.000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    gState = LauncherState();
    machine(false);
    requireMinimum("11");
    installRuntime("C:\\jdk17");
    c.arrange();
    size_t from = startLog();
    EXPECT_EQ(0, registryJreSearch());
    EXPECT_EQ(1, gState.runtimeDamaged);
    EXPECT_EQ(0, gState.runtimeFlags);
    std::string lines = log().substr(from);
    std::string expected =
        std::string("Check:\t\tSOFTWARE\\JavaSoft\\JDK\\17\nVersion string: 1.017.000 / 32-Bit (OK)\n") + c.lines;
    // Searched for as one block, because lines for other keys stand before and after it.
    EXPECT_NE(std::string::npos, lines.find(expected)) << lines;
    EXPECT_EQ(std::string::npos, lines.find("Runtime used:"));
    EXPECT_EQ(0, fake::openRegKeyCount());
    closeDebugLog();
  }
}

// The home does not exist here either, yet no damage is noted: the version is tested first, and a
// rejected one ends the check before the home is looked at. That is why no "Check launcher:" line
// appears.
TEST_F(RegistrySearch, RejectedVersionIsNotDamage) {
  machine(false);
  requireMinimum("11");
  registerRuntime(kJre, "1.8.0_281", "C:\\deleted", fake::kView32);
  size_t from = startLog();
  EXPECT_EQ(0, registryJreSearch());
  EXPECT_EQ(0, gState.runtimeDamaged);
  // The comparison stops where the next key's search line begins; its position in the whole log
  // minus from gives the length of the first key's part.
  EXPECT_EQ(
      "32-bit search:\tSOFTWARE\\JavaSoft\\Java Runtime Environment...\n"
      "Check:\t\tSOFTWARE\\JavaSoft\\Java Runtime Environment\\1.8.0_281\n"
      "Version string: 1.008.000_281 / 32-Bit (Ignore)\n"
      "Ignore:\t\t1.008.000_281\n",
      log().substr(from, log().find("32-bit search:\tSOFTWARE\\JavaSoft\\Java Development Kit") - from));
}

// The name is put into the usual form unchecked, "Extra" becoming "1.Extra.000", and passes the
// minimum of 1.011.000. The entry fails only afterwards, since it has no JavaHome, and so counts
// as damaged rather than as a rejected version.
TEST_F(RegistrySearch, NonVersionSubkeyPassesTheVersionTestButIsDamaged) {
  machine(false);
  requireMinimum("11");
  fake::addRegKey(plat::kLocalMachine, std::string(kJre) + "\\Extra");
  size_t from = startLog();
  EXPECT_EQ(0, registryJreSearch());
  EXPECT_EQ(1, gState.runtimeDamaged);
  EXPECT_NE(std::string::npos, log().find("Check:\t\tSOFTWARE\\JavaSoft\\Java Runtime Environment\\Extra\n"
                                          "Version string: 1.Extra.000 / 32-Bit (OK)\n"
                                          "Ignore:\t\t1.Extra.000\n",
                                          from))
      << log().substr(from);
}

// All other requirements are set and a kit that fits them is installed and registered in both
// views, so the absent minimum is the only reason for finding nothing.
TEST_F(RegistrySearch, WithoutMinimumTheRegistryIsNeverOpened) {
  machine(true);
  std::strcpy(gState.maxVersionText, "17");
  formatJavaVersion(gState.maxVersion, "17");
  gState.requires64Bit = 1;
  gState.requiresJdk = 1;
  installKit("C:\\jdk");
  registerRuntime(kJdk, "17", "C:\\jdk", fake::kBothViews);
  EXPECT_EQ(0, registryJreSearch());
  EXPECT_TRUE(fake::regOpens().empty());
  EXPECT_EQ(0, gState.runtimeFlags);
  EXPECT_STREQ("", gState.launcherPath);
}

// A subkey name too long for the 260-byte enumeration buffer is no version;
// it is skipped and the enumeration goes on. A name that fits but makes the
// full key path too long is skipped the same way.
TEST_F(RegistrySearch, OverlongSubkeyNamesAreSkipped) {
  machine(false);
  requireMinimum("11");
  installRuntime("C:\\jdk17");
  // With its terminating NUL this name needs 261 bytes, one more than the buffer holds.
  const std::string tooLong = "17." + std::string(257, '1');  // 260 characters
  // "SOFTWARE\JavaSoft\JDK\" is 22 characters long, so the full path would come to 272.
  const std::string pathTooLong = std::string(250, '2');      // fits the name buffer, not the key path
  fake::addRegKey(plat::kLocalMachine, std::string(kNewJdk) + "\\" + tooLong);
  fake::addRegKey(plat::kLocalMachine, std::string(kNewJdk) + "\\" + pathTooLong);
  // Registered last, so the search has to get past both long names to reach it.
  registerRuntime(kNewJdk, "17", "C:\\jdk17", fake::kView32);
  size_t from = startLog();
  ASSERT_EQ(1, registryJreSearch());
  EXPECT_STREQ("C:\\jdk17", gState.runtimeHome);
  // Unlike an entry without a usable home, a skipped name leaves no damaged mark.
  EXPECT_EQ(0, gState.runtimeDamaged);
  std::string lines = log().substr(from);
  // The newline at the end of the pattern makes it match the subkey "17" alone and not a longer
  // name that starts with 17.
  size_t check = lines.find("Check:\t\tSOFTWARE\\JavaSoft\\JDK\\17\n");
  ASSERT_NE(std::string::npos, check) << lines;
  size_t search = lines.find("32-bit search:\tSOFTWARE\\JavaSoft\\JDK...\n");
  ASSERT_NE(std::string::npos, search);
  std::string skipped = lines.substr(search, check - search);
  // One "Ignore:" line for each of the two, and neither is checked.
  EXPECT_EQ(3u, static_cast<size_t>(std::count(skipped.begin(), skipped.end(), '\n'))) << skipped;
  EXPECT_EQ(std::string::npos, skipped.find("Check:"));
  EXPECT_NE(std::string::npos, skipped.find("\nIgnore:\t\t"));
  // The second search starts one character after the first hit, so it can only find another line.
  EXPECT_NE(std::string::npos, skipped.find("\nIgnore:\t\t", skipped.find("\nIgnore:\t\t") + 1));
}

// JavaHome data fill at most 260 bytes. A value that fills them without a NUL,
// or does not fit at all, counts as a damaged entry; nothing is read beyond.
TEST_F(RegistrySearch, JavaHomeAtTheLimitOfItsBuffer) {
  // The explicit length 9 keeps the NUL after the 8 characters of the path; without it the string
  // would end before the NUL. Another 251 NULs fill the value to exactly 260 bytes, of which the
  // path is what lies before the first NUL.
  const std::string padded = std::string("C:\\jdk17\0", 9) + std::string(260 - 9, '\0');
  struct Case {
    const char* name;
    std::string data;
    int found;
  } cases[] = {
      {"260 bytes with NUL padding", padded, 1},
      {"260 bytes without NUL", "C:\\" + std::string(257, 'h'), 0},
      {"300 bytes", "C:\\" + std::string(296, 'h') + std::string(1, '\0'), 0},
      {"261 bytes", "C:\\jdk17" + std::string(253, ' '), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    gState = LauncherState();
    machine(false);
    requireMinimum("11");
    installRuntime("C:\\jdk17");
    fake::addRegValue(plat::kLocalMachine, std::string(kNewJdk) + "\\17", "JavaHome", c.data);
    EXPECT_EQ(c.found, registryJreSearch());
    // Each case ends in exactly one of two ways: the runtime is found and nothing is marked, or
    // the entry is marked as damaged and runtimeHome stays empty.
    EXPECT_EQ(1 - c.found, gState.runtimeDamaged);
    EXPECT_STREQ(c.found ? "C:\\jdk17" : "", gState.runtimeHome);
    EXPECT_EQ(0, fake::openRegKeyCount());
  }
}

}  // namespace
