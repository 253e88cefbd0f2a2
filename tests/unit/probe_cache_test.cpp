// The runtime search's remembered probes: a later start whose candidate's
// files are unchanged takes the answer from the cache; any change, a damaged
// or foreign file, another writer and the bound.
#include "runtime/probe_cache.h"

#include <functional>
#include <string>
#include <vector>

#include "launcher_test.h"
#include "platform/platform.h"
#include "report/debug_log.h"
#include "runtime/runtime_search.h"

namespace {

const char kExe[] = "C:\\Apps\\tool.exe";
const int kExeDir = 7;
const char kLocal[] = "C:\\Users\\u\\AppData\\Local";
const char kCache[] = "C:\\Users\\u\\AppData\\Local\\Quorvane\\runtimes.cache";
const char kOwnTemporary[] = "C:\\Users\\u\\AppData\\Local\\Quorvane\\runtimes.cache.1000.tmp";
const char kHome[] = "C:\\jdk17";
const char kJavaw[] = "C:\\jdk17\\bin\\javaw.exe";
const char kRelease[] = "C:\\jdk17\\release";
// The file's layout: a 16-byte header, then entries of 424 bytes.
const size_t kHeader = 16;
const size_t kEntry = 424;

const char kJava8Output[] =
    "java version \"1.8.0_281\"\n"
    "Java(TM) SE Runtime Environment (build 1.8.0_281-b09)\n"
    "Java HotSpot(TM) 64-Bit Server VM (build 25.281-b09, mixed mode)\n";
const char kHit[] = "Version string: 1.017.000_009 / 64-Bit (OK, remembered)\n";
const char kProbed[] = "Version string: 1.017.000_009 / 64-Bit (OK)\n";

class ProbeCache : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    fake::addDirectory(kLocal);
    fake::setEnvVar("LOCALAPPDATA", kLocal);
    installRuntime(kHome);
    fake::addFile(kRelease, "JAVA_VERSION=\"17.0.9\"\n");
    configure({{CFG_RUNTIME_PATHS, kHome}, {CFG_MIN_RUNTIME_VERSION, "11"}, {CFG_PROBE_CACHE, "true"}});
  }
  void TearDown() override {
    closeDebugLog();
    EXPECT_EQ(0, fake::openHandleCount());
    EXPECT_EQ(0, fake::openFileCount());
    LauncherTest::TearDown();
  }

  struct Start {
    bool found;
    int probes;       // "-version" runs
    std::string log;  // what this start logged
  };
  // One launcher's runtime search, in a fresh state as a new process has it,
  // in the world the earlier starts left.
  static Start start() {
    closeDebugLog();
    gState = LauncherState();
    size_t logged = log().size();
    EXPECT_EQ(1, openLogFor("--qvn-debug", kExe, kExeDir));
    size_t calls = fake::processCalls().size();
    Start s;
    s.found = jreSearch(kExe, kExeDir);
    s.probes = 0;
    for (size_t i = calls; i < fake::processCalls().size(); ++i) {
      if (fake::processCalls()[i].commandLine.find("-version") != std::string::npos) ++s.probes;
    }
    s.log = log().substr(logged);
    return s;
  }
  static bool has(const Start& s, const std::string& line) { return s.log.find(line) != std::string::npos; }
};

TEST_F(ProbeCache, StartsAfterTheFirstTakeTheRememberedAnswer) {
  Start first = start();
  EXPECT_TRUE(first.found);
  EXPECT_EQ(1, first.probes);
  EXPECT_TRUE(has(first, kProbed)) << first.log;
  EXPECT_EQ(kHeader + kEntry, fake::fileContent(kCache).size());
  EXPECT_FALSE(fake::fileExists(kOwnTemporary));
  for (int i = 0; i < 2; ++i) {
    uint64_t written = fake::fileWriteTime(kCache);
    Start later = start();
    EXPECT_TRUE(later.found);
    EXPECT_EQ(0, later.probes) << later.log;
    EXPECT_TRUE(has(later, kHit)) << later.log;
    EXPECT_FALSE(has(later, kProbed)) << later.log;
    // The launcher's check still runs, and a hit writes nothing.
    EXPECT_TRUE(has(later, "Check launcher:\tC:\\jdk17\\bin\\javaw.exe (OK)\n")) << later.log;
    EXPECT_EQ(written, fake::fileWriteTime(kCache));
    EXPECT_EQ(kRuntime64Bit, gState.runtimeFlags);
    EXPECT_STREQ("1.017.000_009", gState.foundVersion);
    EXPECT_STREQ(kHome, gState.runtimeHome);
  }
}

// Without the setting (the launcher's own build) nothing is read or written.
TEST_F(ProbeCache, IsOffUnlessConfigured) {
  for (const char* value : {"", "false", "TRUE"}) {
    fake::removePath(std::string(kLocal) + "\\Quorvane");
    configure({{CFG_PROBE_CACHE, value}});
    EXPECT_EQ(1, start().probes) << value;
    EXPECT_EQ(1, start().probes) << value;
    EXPECT_FALSE(fake::fileExists(kCache)) << value;
  }
}

// Every change of what identifies the runtime's files probes again; a
// runtime that no longer fits is refused, one that is gone is not started.
TEST_F(ProbeCache, AnyChangeOfTheFilesProbesAgain) {
  const struct {
    const char* change;
    std::function<void()> apply;
    int probes;
    bool found;
  } cases[] = {
      {"launcher written again", [] { fake::addFile(kJavaw); }, 1, true},
      {"launcher's time", [] { fake::setFileWriteTime(kJavaw, fake::fileWriteTime(kJavaw) + 1); }, 1, true},
      {"launcher's size, same time",
       [] {
         uint64_t t = fake::fileWriteTime(kJavaw);
         fake::addFile(kJavaw, "MZ");
         fake::setFileWriteTime(kJavaw, t);
       },
       1, true},
      {"release written again", [] { fake::addFile(kRelease, "JAVA_VERSION=\"17.0.9\"\n"); }, 1, true},
      {"release's size, same time",
       [] {
         uint64_t t = fake::fileWriteTime(kRelease);
         fake::addFile(kRelease, "JAVA_VERSION=\"17.0.10\"\n");
         fake::setFileWriteTime(kRelease, t);
       },
       1, true},
      {"release removed", [] { fake::removePath(kRelease); }, 1, true},
      {"release a folder now",
       [] {
         fake::removePath(kRelease);
         fake::addDirectory(kRelease);
       },
       1, true},
      {"replaced by a runtime that no longer fits", [] { installRuntime(kHome, kJava8Output); }, 1, false},
      {"launcher removed", [] { fake::removePath(kJavaw); }, 0, false},
      {"home removed", [] { fake::removePath(kHome); }, 0, false},
  };
  for (const auto& c : cases) {
    fake::removePath(std::string(kLocal) + "\\Quorvane");
    installRuntime(kHome);
    fake::removePath(kRelease);
    fake::addFile(kRelease, "JAVA_VERSION=\"17.0.9\"\n");
    ASSERT_EQ(1, start().probes) << c.change;
    ASSERT_EQ(0, start().probes) << c.change;
    c.apply();
    Start after = start();
    EXPECT_EQ(c.probes, after.probes) << c.change << "\n" << after.log;
    EXPECT_EQ(c.found, after.found) << c.change << "\n" << after.log;
    EXPECT_FALSE(has(after, "remembered")) << c.change << "\n" << after.log;
    if (c.probes == 1 && c.found) {
      EXPECT_EQ(0, start().probes) << c.change << ": the new answer is remembered";
    }
  }
  // The runtime that no longer fits is named in the message as probed.
  installRuntime(kHome, kJava8Output);
  start();
  Start again = start();
  EXPECT_EQ(0, again.probes);
  EXPECT_TRUE(has(again, "Version string: 1.008.000_281 / 64-Bit (Ignore, remembered)\n")) << again.log;
  EXPECT_NE(std::string::npos, std::string(gState.errorMessage).find("1.8.0_281")) << gState.errorMessage;
}

// A runtime without a release file is remembered as such; one that gets
// one is probed again.
TEST_F(ProbeCache, AReleaseFileThatAppearsProbesAgain) {
  fake::removePath(kRelease);
  EXPECT_EQ(1, start().probes);
  EXPECT_EQ(0, start().probes);
  fake::addFile(kRelease, "JAVA_VERSION=\"17.0.9\"\n");
  EXPECT_EQ(1, start().probes);
  EXPECT_EQ(0, start().probes);
}

// Only a launcher of a full path is remembered: a relative or rooted one
// names another file when the current directory changes.
TEST_F(ProbeCache, OnlyFullPathsAreRemembered) {
  const struct {
    const char* entry;
    const char* home;
    int secondProbes;
  } cases[] = {
      {"jre", "C:\\Apps\\jre", 0},  // joined with the executable's folder
      {"\\\\server\\share\\jre", "\\\\server\\share\\jre", 0},
      {"\\jre", "\\jre", 1},
      {"C:jre", "C:jre", 1},
  };
  for (const auto& c : cases) {
    fake::removePath(std::string(kLocal) + "\\Quorvane");
    installRuntime(c.home);
    configure({{CFG_RUNTIME_PATHS, c.entry}});
    EXPECT_EQ(1, start().probes) << c.entry;
    EXPECT_EQ(c.secondProbes, start().probes) << c.entry;
  }
}

// A file that is not whole, not ours or not readable answers nothing: the
// start probes, and the file is written anew when it can be.
TEST_F(ProbeCache, DamagedForeignOrUnreadableFilesAreIgnoredAndRewritten) {
  ASSERT_EQ(1, start().probes);
  const std::string good = fake::fileContent(kCache);
  ASSERT_EQ(kHeader + kEntry, good.size());
  auto flipped = [&](size_t at) {
    std::string s = good;
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
  };
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, kHeader)},
      {"cut short", good.substr(0, good.size() - 1)},
      {"a byte more", good + "x"},
      {"other magic", flipped(0)},
      {"other format", flipped(4)},
      {"count too high", flipped(8)},
      {"checksum", flipped(12)},
      {"path changed", flipped(kHeader + 3)},
      {"version changed", flipped(kHeader + 300)},
      {"bitness changed", flipped(kHeader + 292)},
      {"text", "C:\\jdk17\\bin\\javaw.exe 17.0.9 64\n"},
      {"longer than any of ours", std::string(kHeader + 17 * kEntry, 'Q')},
  };
  for (const auto& c : cases) {
    fake::addFile(kCache, c.content);
    Start s = start();
    EXPECT_EQ(1, s.probes) << c.what;
    EXPECT_TRUE(s.found) << c.what;
    EXPECT_EQ(good.size(), fake::fileContent(kCache).size()) << c.what << ": written anew";
    EXPECT_EQ(0, start().probes) << c.what;
  }
  fake::makeUnreadable(kCache);
  EXPECT_EQ(1, start().probes) << "unreadable";
  fake::removePath(kCache);
  fake::addDirectory(kCache);
  EXPECT_EQ(1, start().probes) << "a folder in its place";
  EXPECT_EQ(1, start().probes) << "a folder in its place";
  EXPECT_TRUE(fake::directoryExists(kCache));
  EXPECT_FALSE(fake::fileExists(kOwnTemporary));
}

// No place for the file never stops the start.
TEST_F(ProbeCache, WithoutAPlaceTheStartProbesAsBefore) {
  const struct {
    const char* what;
    std::function<void()> apply;
  } cases[] = {
      {"no LOCALAPPDATA", [] { fake::removeEnvVar("LOCALAPPDATA"); }},
      {"LOCALAPPDATA relative", [] { fake::setEnvVar("LOCALAPPDATA", "AppData"); }},
      {"folder cannot be made", [] { fake::makeUnwritable(kLocal); }},
      {"a file in the folder's place", [] { fake::addFile(std::string(kLocal) + "\\Quorvane"); }},
  };
  for (const auto& c : cases) {
    SetUp();
    c.apply();
    plat::setLastError(0);
    for (int i = 0; i < 2; ++i) {
      Start s = start();
      EXPECT_TRUE(s.found) << c.what;
      EXPECT_EQ(1, s.probes) << c.what;
    }
    EXPECT_FALSE(fake::fileExists(kCache)) << c.what;
  }
}

// Two launchers write each its own temporary and rename it: a temporary of
// another process is left alone, a stale one of this process's ID replaced,
// and a rename that fails leaves the file as it was and no temporary.
TEST_F(ProbeCache, WritersNeverShareATemporaryOrLeaveHalfAFile) {
  const std::string other = std::string(kLocal) + "\\Quorvane\\runtimes.cache.2468.tmp";
  fake::addFile(other, "half of another launcher's file");
  fake::addFile(kOwnTemporary, "what a process of the same ID left");
  EXPECT_EQ(1, start().probes);
  EXPECT_EQ("half of another launcher's file", fake::fileContent(other));
  EXPECT_FALSE(fake::fileExists(kOwnTemporary));
  EXPECT_EQ(0, start().probes);

  // Another launcher of another runtime renamed its file in between: both
  // answers are kept, the newest first.
  installRuntime("C:\\jdk21");
  configure({{CFG_RUNTIME_PATHS, "C:\\jdk21"}});
  EXPECT_EQ(1, start().probes);
  std::string both = fake::fileContent(kCache);
  ASSERT_EQ(kHeader + 2 * kEntry, both.size());
  EXPECT_EQ("C:\\jdk21\\bin\\javaw.exe", std::string(both.c_str() + kHeader));
  EXPECT_EQ(kJavaw, std::string(both.c_str() + kHeader + kEntry));
  configure({{CFG_RUNTIME_PATHS, kHome}});
  EXPECT_EQ(0, start().probes);

  // The file is held open by a reader: the rename fails; the answer of this
  // start is used, and the file stays whole as it was.
  fake::addFile(kJavaw);
  fake::makeUnwritable(kCache);
  Start held = start();
  EXPECT_TRUE(held.found);
  EXPECT_EQ(1, held.probes);
  EXPECT_EQ(both, fake::fileContent(kCache));
  EXPECT_FALSE(fake::fileExists(kOwnTemporary));
}

// The file holds the newest kMostRememberedRuntimes answers; one launcher's
// new answer replaces its old one rather than taking a second place.
TEST_F(ProbeCache, HoldsTheNewestAnswersUpToItsBound) {
  std::vector<std::string> homes;
  for (unsigned i = 0; i <= kMostRememberedRuntimes; ++i) {
    homes.push_back("C:\\jdk17-" + std::to_string(i));
    installRuntime(homes.back());
    configure({{CFG_RUNTIME_PATHS, homes.back()}});
    EXPECT_EQ(1, start().probes) << homes.back();
  }
  EXPECT_EQ(kHeader + kMostRememberedRuntimes * kEntry, fake::fileContent(kCache).size());
  for (unsigned i = 1; i <= kMostRememberedRuntimes; ++i) {
    configure({{CFG_RUNTIME_PATHS, homes[i]}});
    EXPECT_EQ(0, start().probes) << homes[i];
  }
  configure({{CFG_RUNTIME_PATHS, homes[0]}});
  EXPECT_EQ(1, start().probes) << "the oldest was dropped";
  fake::addFile(homes[0] + "\\bin\\javaw.exe");
  EXPECT_EQ(1, start().probes);
  EXPECT_EQ(kHeader + kMostRememberedRuntimes * kEntry, fake::fileContent(kCache).size());
  EXPECT_EQ(0, start().probes);
}

// The cache serves the path search only: the registry's runtimes are not
// probed (their version is the key's name), and the cache leaves the
// last-error code as it found it.
TEST_F(ProbeCache, LeavesTheLastErrorAndTheRegistryAsTheyWere) {
  start();
  closeDebugLog();
  gState = LauncherState();
  fake::removePath(kLocal);
  plat::setLastError(1234);
  int is64Bit = 0;
  char version[kShortSize] = {};
  RuntimeStamp stamp = {};
  EXPECT_FALSE(recallRuntimeAnswer(kHome, kJavaw, &stamp, version, &is64Bit));
  EXPECT_TRUE(stamp.taken);
  rememberRuntimeAnswer(kJavaw, stamp, "17.0.9", 1);
  EXPECT_EQ(1234u, plat::lastError());
}

}  // namespace
