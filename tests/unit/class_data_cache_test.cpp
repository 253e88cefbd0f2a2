// The class-data archive per user: the options of each runtime generation,
// the archive's name, the developer's own archive options, the folder, and
// the bound on the archives an application keeps.
#include "runtime/class_data_cache.h"

#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "launcher_test.h"
#include "shell/prepare_launch.h"
#include "shell/win_main.h"

namespace {

// SetUp puts kLocal into LOCALAPPDATA, and kFolder is the folder the cache is expected to form
// below it. Both are written out in full, so a change to one needs the same change to the other.
const char kLocal[] = "C:\\Users\\u\\AppData\\Local";
const char kFolder[] = "C:\\Users\\u\\AppData\\Local\\Quorvane\\class-data";

// The version is the launcher's normalized form, "1.", three digits of feature release, then the
// update. The rows sit on both sides of each border: 1.012 and 1.013, 1.018 and 1.019, 1.024 and
// 1.025. 1.100 must compare as a number above 25. A raw "17.0.9", a missing feature number and one
// too large for 32 bits all give kClassDataNone instead of a guess.
TEST(ClassDataGeneration, ByTheRuntimesFeatureRelease) {
  const struct {
    const char* version;
    ClassDataGeneration generation;
  } cases[] = {
      {"1.008.000_281", kClassDataNone},
      {"1.011.000_002", kClassDataNone},
      {"1.012.000", kClassDataNone},
      {"1.013.000", kClassDataAtExit},
      {"1.017.000_009", kClassDataAtExit},
      {"1.018.000_002", kClassDataAtExit},
      {"1.019.000", kClassDataAutoArchive},
      {"1.024.000_001", kClassDataAutoArchive},
      {"1.025.000", kClassDataAotCache},
      {"1.100.000", kClassDataAotCache},
      {"", kClassDataNone},
      {"1.", kClassDataNone},
      {"17.0.9", kClassDataNone},
      {"1.99999999999.000", kClassDataNone},
  };
  for (const auto& c : cases) EXPECT_EQ(c.generation, classDataGeneration(c.version)) << c.version;
}

// The exists flag picks between writing and mapping for the at-exit and AOT generations. For the
// auto archive both rows expect the same text, because that runtime creates or maps the file under
// one option. The blank in the path shows why the whole option is quoted, and the blank at the end
// lets the next VM option follow directly.
TEST(ClassDataOptions, EachGenerationFirstAndLaterStarts) {
  const char path[] = "C:\\Users\\A B\\x.jsa";
  const struct {
    ClassDataGeneration generation;
    bool exists;
    const char* options;
  } cases[] = {
      {kClassDataAtExit, false, "\"-XX:ArchiveClassesAtExit=C:\\Users\\A B\\x.jsa\" -Xlog:cds=off,cds+dynamic=off "},
      {kClassDataAtExit, true, "\"-XX:SharedArchiveFile=C:\\Users\\A B\\x.jsa\" -Xlog:cds=off,cds+dynamic=off "},
      {kClassDataAutoArchive, false,
       "\"-XX:SharedArchiveFile=C:\\Users\\A B\\x.jsa\" -XX:+AutoCreateSharedArchive -Xlog:cds=off,cds+dynamic=off "},
      {kClassDataAutoArchive, true,
       "\"-XX:SharedArchiveFile=C:\\Users\\A B\\x.jsa\" -XX:+AutoCreateSharedArchive -Xlog:cds=off,cds+dynamic=off "},
      {kClassDataAotCache, false, "\"-XX:AOTCacheOutput=C:\\Users\\A B\\x.jsa\" -Xlog:aot=off "},
      {kClassDataAotCache, true, "\"-XX:AOTCache=C:\\Users\\A B\\x.jsa\" -Xlog:aot=off "},
  };
  // One buffer serves all the rows, so each call has to replace the text of the call before it.
  char options[kClassDataOptionsSize];
  for (const auto& c : cases) {
    ASSERT_TRUE(classDataOptions(options, c.generation, path, c.exists));
    EXPECT_STREQ(c.options, options);
  }
  // The buffer still holds the last AOT row here, so the empty string shows that a refused
  // generation clears it and leaves no stale options to be prepended.
  EXPECT_FALSE(classDataOptions(options, kClassDataNone, path, true));
  EXPECT_STREQ("", options);
}

TEST(ClassDataOptions, APathOfTheLongestLengthStillFits) {
  // Three characters of drive and kPathSize - 4 more make kPathSize - 1, the longest path that
  // still leaves room for the terminator. The auto archive is used because its options are the
  // longest of the three generations.
  std::string path = "C:\\" + std::string(kPathSize - 4, 'a');
  char options[kClassDataOptionsSize];
  EXPECT_TRUE(classDataOptions(options, kClassDataAutoArchive, path.c_str(), true));
  // A true result alone would not show a cut, so the whole path is looked for in the options.
  EXPECT_NE(nullptr, std::strstr(options, path.c_str()));
}

TEST(ClassDataFileName, EveryPartOfTheKeyNamesAnotherArchive) {
  // Size 1000 and time 2000 stand for the executable's stamp; the rows below change one part of
  // this key at a time and compare with the name it gives.
  const ClassDataKey base = {"C:\\Apps\\Tool.exe", 1000, 2000, "C:\\jdk17", "1.017.000_009"};
  char name[kShortSize];
  ASSERT_TRUE(classDataFileName(name, base, kClassDataAtExit));
  const std::string baseName = name;
  // The name is eight hex digits, a hyphen, sixteen hex digits and the extension. The first group
  // depends on the executable's path alone, the second on the rest of the key too.
  EXPECT_TRUE(std::regex_match(baseName, std::regex("[0-9a-f]{8}-[0-9a-f]{16}\\.jsa"))) << baseName;
  // The eight digits and their hyphen: the prefix by which an application's archives are found
  // again when old ones are removed.
  const std::string application = baseName.substr(0, 9);

  struct Changed {
    const char* what;
    ClassDataKey key;
    bool sameApplication;
  };
  // In the row "home and version split otherwise" both keys join to the same text,
  // C:\jdk171.017.000_009, so the name differs only if the hash also marks where one field ends
  // and the next begins.
  const Changed cases[] = {
      {"executable's size", {"C:\\Apps\\Tool.exe", 1001, 2000, "C:\\jdk17", "1.017.000_009"}, true},
      {"executable's time", {"C:\\Apps\\Tool.exe", 1000, 2001, "C:\\jdk17", "1.017.000_009"}, true},
      {"runtime's home", {"C:\\Apps\\Tool.exe", 1000, 2000, "C:\\jdk17b", "1.017.000_009"}, true},
      {"runtime's version", {"C:\\Apps\\Tool.exe", 1000, 2000, "C:\\jdk17", "1.017.000_010"}, true},
      {"home and version split otherwise", {"C:\\Apps\\Tool.exe", 1000, 2000, "C:\\jdk171", ".017.000_009"}, true},
      {"executable's path", {"C:\\Apps2\\Tool.exe", 1000, 2000, "C:\\jdk17", "1.017.000_009"}, false},
  };
  // The set starts with the base name and insert reports a duplicate, so each changed key is
  // compared with the base and with the rows before it.
  std::set<std::string> names = {baseName};
  for (const Changed& c : cases) {
    ASSERT_TRUE(classDataFileName(name, c.key, kClassDataAtExit)) << c.what;
    EXPECT_TRUE(names.insert(name).second) << c.what << ": " << name;
    EXPECT_EQ(c.sameApplication, std::string(name).substr(0, 9) == application) << c.what;
  }

  // Windows names a file in any case: the application is the same.
  ClassDataKey otherCase = base;
  otherCase.exePath = "c:\\apps\\TOOL.EXE";
  ASSERT_TRUE(classDataFileName(name, otherCase, kClassDataAtExit));
  EXPECT_EQ(baseName, name);
  // An AOT cache is another kind of file; no archive for older runtimes.
  ASSERT_TRUE(classDataFileName(name, base, kClassDataAotCache));
  // Cutting four characters takes ".jsa" off. The digits stay the same, so the generation shows in
  // the extension and not in the hash.
  EXPECT_EQ(baseName.substr(0, baseName.size() - 4) + ".aot", name);
  EXPECT_FALSE(classDataFileName(name, base, kClassDataNone));
}

// An option counts by its name, whatever its value: AutoCreateSharedArchive matches with + and
// with -, and a leading quote does not hide it. "-Xshare" without its colon and "-Xlog:class+load"
// do not count, so ordinary logging options leave the cache on.
TEST(ClassDataOptionsOfTheDeveloper, AnyArchiveOrSharingOptionTakesThePlaceOfOurs) {
  const struct {
    const char* options;
    bool own;
  } cases[] = {
      {"", false},
      {"-Xmx512m -Dapp.data=C:\\data --add-opens=java.base/java.lang=ALL-UNNAMED ", false},
      {"-Xlog:class+load -Xshare ", false},
      {"-XX:SharedArchiveFile=C:\\a.jsa ", true},
      {"\"-XX:SharedArchiveFile=C:\\My App\\a.jsa\" ", true},
      {"-XX:ArchiveClassesAtExit=a.jsa ", true},
      {"-XX:+AutoCreateSharedArchive ", true},
      {"-XX:-AutoCreateSharedArchive ", true},
      {"-XX:AOTCache=app.aot ", true},
      {"-XX:AOTCacheOutput=app.aot ", true},
      {"-XX:AOTMode=off ", true},
      {"-XX:AOTConfiguration=app.aotconf ", true},
      {"-Xmx1g -Xshare:off ", true},
      {"-Xshare:auto ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.own, optionsNameClassData(c.options)) << c.options;
}

// The archive options as the preparation gives them, on the fake machine.
class ClassDataLaunch : public LauncherTest {
 protected:
  // Everything the cache needs is in place here, so a test can take away one condition and see its
  // effect. kFolder itself is not created: the first start has to do that.
  void SetUp() override {
    LauncherTest::SetUp();
    configure({{MSG_STARTUP_FAILED, "Start failed"},
               {CFG_RUNTIME_PATHS, "C:\\jre"},
               {CFG_VM_OPTIONS, "-Dx=1"},
               {CFG_MAIN_CLASS, "com.example.Main"},
               {CFG_SELF_ARCHIVE, "true"},
               {CFG_CLASS_DATA_CACHE, "true"}});
    installRuntime("C:\\jre");  // Java 17
    // The runtime's archive of its own classes, which the application's archive builds on; without
    // it a start gets no class-data options.
    fake::addFile("C:\\jre\\bin\\server\\classes.jsa");
    fake::addDirectory(kLocal);
    fake::setEnvVar("LOCALAPPDATA", kLocal);
  }
  void TearDown() override {
    closeDebugLog();
    LauncherTest::TearDown();
  }

  // The archive's path for the fake executable and runtime.
  static std::string archivePath(const char* version = "1.017.000_009", const char* home = "C:\\jre") {
    uint64_t size = 0;
    uint64_t time = 0;
    EXPECT_TRUE(plat::fileStamp("C:\\Apps\\tool.exe", &size, &time));
    char name[kShortSize];
    EXPECT_TRUE(
        classDataFileName(name, {"C:\\Apps\\tool.exe", size, time, home, version}, classDataGeneration(version)));
    return std::string(kFolder) + "\\" + name;
  }
  // One start in a fresh state, as a new process: its arguments.
  std::string start() {
    // The log is closed before gState is replaced, because gState holds the open stream and the
    // assignment would lose it.
    closeDebugLog();
    gState = LauncherState();
    // The log is appended to from start to start; this offset lets classDataLine read the last
    // start's part alone.
    startLog_ = log().size();
    EXPECT_EQ(kPrepareReady, prepareLaunch("--qvn-debug"));
    return gState.launcherArgs;
  }
  // The last start's line on its options, or why it gave none ("" for
  // none), its lines on the files it renamed or removed aside.
  std::string classDataLine() {
    // Closing the log first makes sure that what was written is in the file before it is read.
    closeDebugLog();
    std::string text = log().substr(startLog_);
    for (size_t at = text.find("Class data:\t"); at != std::string::npos; at = text.find("Class data:\t", at + 1)) {
      std::string line = text.substr(at, text.find('\n', at) - at);
      // Lines on renamed or removed files can come before the line on the options, so they are
      // passed over and the search goes on.
      if (line.find("\tremoving ") == std::string::npos && line.find("\tadopted ") == std::string::npos) return line;
    }
    return "";
  }
  size_t startLog_ = 0;
};

TEST_F(ClassDataLaunch, TheFirstStartWritesTheArchiveAndLaterStartsMapIt) {
  const std::string archive = archivePath();
  const std::string temporary = archive + ".1000.tmp";  // this launcher's process ID
  // The runtime is told to write to a temporary name with the process ID, so an archive half
  // written never stands under the final name.
  const std::string first = "\"-XX:ArchiveClassesAtExit=" + temporary + "\" -Xlog:cds=off,cds+dynamic=off ";
  EXPECT_EQ(first + "-Dx=1 -classpath \"C:\\Apps\\tool.exe\" com.example.Main", start());
  EXPECT_EQ("Class data:\t" + first, classDataLine());
  EXPECT_TRUE(fake::directoryExists(kFolder));
  EXPECT_FALSE(fake::fileExists(temporary));  // the runtime writes it at its end

  // The next start renames what the runtime wrote, and maps it.
  fake::addFile(temporary, std::string("\xA8\xAB\x0B\xF0", 4) + "archive");
  const std::string later = "\"-XX:SharedArchiveFile=" + archive + "\" -Xlog:cds=off,cds+dynamic=off ";
  EXPECT_EQ(later + "-Dx=1 -classpath \"C:\\Apps\\tool.exe\" com.example.Main", start());
  EXPECT_EQ("Class data:\t" + later, classDataLine());
  EXPECT_TRUE(fake::fileExists(archive));
  EXPECT_FALSE(fake::fileExists(temporary));
  EXPECT_NE(std::string::npos, log().find("Class data:\tadopted " + temporary + "\n"));
  // The temporary is gone by now, so this start shows that the archive is mapped because it exists
  // and not because it was just adopted.
  EXPECT_EQ(later + "-Dx=1 -classpath \"C:\\Apps\\tool.exe\" com.example.Main", start());

  // A new build of the executable names another archive, written anew.
  fake::addFile("C:\\Apps\\tool.exe", "a new build");
  EXPECT_NE(archive, archivePath());
  EXPECT_EQ(0u, start().find("\"-XX:ArchiveClassesAtExit=" + archivePath() + ".1000.tmp\""));
}

// Another launcher's temporary becomes the archive only when the runtime
// finished it: its header, written last, is there.
TEST_F(ClassDataLaunch, OnlyAFinishedTemporaryBecomesTheArchive) {
  const std::string archive = archivePath();
  // The first four bytes decide: the finished row has them written, the next has four zero bytes,
  // and the last two are too short to hold them. The size of the rest does not help, as the
  // hundred bytes of the second row show.
  const struct {
    const char* what;
    std::string content;
    bool adopted;
  } cases[] = {
      {"finished", std::string("\xA2\xAB\x0B\xF0", 4) + std::string(100, 'x'), true},
      {"header not written yet", std::string(4, '\0') + std::string(100, 'x'), false},
      {"shorter than a header", "ab", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a new setup the archive adopted in the first row would still be there, and the later
    // rows would map it instead of testing their own temporary.
    SetUp();
    fake::addDirectory(kFolder);
    // The process ID differs from this launcher's 1000, so adoption has to look for temporaries of
    // other launchers as well.
    const std::string other = archive + ".2222.tmp";
    fake::addFile(other, c.content);
    std::string args = start();
    EXPECT_EQ(0u, args.find(c.adopted ? "\"-XX:SharedArchiveFile=" + archive + "\""
                                      : "\"-XX:ArchiveClassesAtExit=" + archive + ".1000.tmp\""))
        << args;
    EXPECT_EQ(c.adopted, fake::fileExists(archive));
    // Adoption is a rename, so one of the two files exists afterwards and never both; a temporary
    // that is not adopted stays, since its runtime may still be writing it.
    EXPECT_NE(c.adopted, fake::fileExists(other));
    closeDebugLog();
  }
}

TEST_F(ClassDataLaunch, EachRuntimeGenerationGetsItsOptions) {
  // Java 13 and 25 write their file in one go at exit and get the temporary name. Java 21 manages
  // its archive itself under the final path, so nothing is added to it.
  const struct {
    const char* output;
    const char* version;
    const char* first;    // the option before the archive's path on a first start
    const char* written;  // after the archive's path: what the runtime writes at its end is a temporary first
  } cases[] = {
      {"openjdk version \"13.0.2\"\r\nOpenJDK 64-Bit Server VM\r\n", "1.013.000_002",
       "-XX:ArchiveClassesAtExit=", ".1000.tmp"},
      {"openjdk version \"21.0.2\" 2024-01-16\r\nOpenJDK 64-Bit Server VM\r\n", "1.021.000_002",
       "-XX:SharedArchiveFile=", ""},
      {"openjdk version \"25\" 2025-09-16\r\nOpenJDK 64-Bit Server VM\r\n", "1.025.000",
       "-XX:AOTCacheOutput=", ".1000.tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    installRuntime("C:\\jre", c.output);
    std::string args = start();
    EXPECT_EQ(0u, args.find(std::string("\"") + c.first + archivePath(c.version) + c.written + "\"")) << args;
  }
  installRuntime("C:\\jre", "java version \"1.8.0_281\"\r\nJava HotSpot(TM) 64-Bit Server VM\r\n");
  // Java 8 is below the first generation: the arguments are those of a launcher without the
  // setting, and the log gives the reason.
  EXPECT_EQ("-Dx=1 -classpath \"C:\\Apps\\tool.exe\" com.example.Main", start());
  EXPECT_EQ("Class data:\tnone, the runtime is older than Java 13", classDataLine());
}

// The check has to run on the options gathered from all three sources, not on the configured ones
// alone. The row by version names 13 and applies to the fixture's Java 17 too.
TEST_F(ClassDataLaunch, TheDevelopersOwnArchiveOptionsFromAnySourceWin) {
  const struct {
    const char* where;
    unsigned id;  // a configuration setting, or 0 for the options file
    const char* value;
  } cases[] = {
      {"configured options", CFG_VM_OPTIONS, "-XX:SharedArchiveFile=C:\\own.jsa"},
      {"options by version", CFG_VM_OPTIONS_BY_VERSION, "13\t\t-Xshare:off"},
      {"options file", 0, "-XX:+AutoCreateSharedArchive -XX:SharedArchiveFile=C:\\own.jsa\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    if (c.id != 0) configure({{c.id, c.value}});
    if (c.id == 0) fake::addFile("C:\\Apps\\tool.qvn.ini", c.value);
    std::string args = start();
    EXPECT_EQ(std::string::npos, args.find(kFolder)) << args;
    EXPECT_EQ("Class data:\tnone, the VM options choose their own", classDataLine());
    // There is no new setup between the rows, so each one undoes its source. An archive option
    // left from the row before would make the next row pass without its own being read.
    configure({{CFG_VM_OPTIONS, "-Dx=1"}});
    fake::removeResource(CFG_VM_OPTIONS_BY_VERSION);
    fake::removePath("C:\\Apps\\tool.qvn.ini");
  }
}

// Every reason for a plain start leaves the arguments as without the setting.
TEST_F(ClassDataLaunch, WhatTheCacheCannotUseMeansAPlainStart) {
  const std::string plain = "-Dx=1 -classpath \"C:\\Apps\\tool.exe\" com.example.Main";
  // Each row takes away one condition that SetUp had met. With the setting off or not "true" the
  // log stays silent; where the cache was asked for but cannot be used, a line tells why.
  const struct {
    const char* what;
    void (*arrange)();
    const char* line;  // the log's line; "" for none
  } cases[] = {
      {"setting off", [] { fake::removeResource(CFG_CLASS_DATA_CACHE); }, ""},
      {"setting not true",
       [] {
         configure({{CFG_CLASS_DATA_CACHE, "yes"}});
       },
       ""},
      {"no base archive", [] { fake::removePath("C:\\jre\\bin\\server\\classes.jsa"); },
       "Class data:\tnone, the runtime has no archive of its own classes (bin\\server\\classes.jsa)"},
      {"no local application data", [] { fake::removeEnvVar("LOCALAPPDATA"); },
       "Class data:\tnone, no folder for it in %LOCALAPPDATA%\\Quorvane"},
      {"a folder that cannot be written", [] { fake::makeUnwritable(kFolder); },
       "Class data:\tnone, its folder cannot be written"},
      {"a ';' in the folder's path",
       [] {
         // The runtime reads a ';' in an archive option as the border between two archive paths,
         // and quotes do not change that, so such a folder cannot be used.
         fake::addDirectory("C:\\Users\\a;b");
         fake::setEnvVar("LOCALAPPDATA", "C:\\Users\\a;b");
       },
       "Class data:\tnone, its folder's path holds a ';'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // The folder exists before the row's change, so the row with the unwritable folder fails on
    // the write and not on a missing folder.
    fake::addDirectory(kFolder);
    c.arrange();
    EXPECT_EQ(plain, start());
    EXPECT_EQ(c.line, classDataLine());
    closeDebugLog();
  }
  // A 32-bit runtime's client VM has its archive in bin\client.
  SetUp();
  // The server archive goes first, so that the client one alone can satisfy the check.
  fake::removePath("C:\\jre\\bin\\server\\classes.jsa");
  fake::addFile("C:\\jre\\bin\\client\\classes.jsa");
  EXPECT_EQ(0u, start().find("\"-XX:ArchiveClassesAtExit="));
}

TEST_F(ClassDataLaunch, ANewArchiveKeepsTheApplicationsNewestOthersOnly) {
  // The application's older archives (by last-write time), another
  // application's, and a file of another name.
  start();
  // The nine characters after the folder and its backslash: this application's part of the
  // archive's name.
  const std::string prefix = archivePath().substr(std::string(kFolder).size() + 1, 9);
  // Fixed digits serve as the other application, with a second choice in case the first happens to
  // be this application's own prefix.
  const std::string otherPrefix = prefix == "00000000-" ? "11111111-" : "00000000-";
  // The two newest by write time, 400 and 300, are kept, and 200, 100 and 50 go. Archives, AOT
  // caches and the ".jsa.config" file are counted together, so the extension gives no file a place
  // of its own.
  const struct {
    const char* name;
    uint64_t time;
    bool kept;
  } files[] = {
      {"0000000000000001.jsa", 50, false},         {"0000000000000002.jsa", 400, true},
      {"0000000000000003.aot", 300, true},         {"0000000000000004.jsa", 100, false},
      {"0000000000000005.jsa.config", 200, false},
  };
  for (const auto& f : files) {
    fake::addFile(std::string(kFolder) + "\\" + prefix + f.name, "x");
    fake::setFileWriteTime(std::string(kFolder) + "\\" + prefix + f.name, f.time);
    // Removal therefore has to cope with the read-only attribute, or the old archives would pile
    // up.
    fake::makeReadOnly(std::string(kFolder) + "\\" + prefix + f.name);  // as the runtime writes them
    fake::addFile(std::string(kFolder) + "\\" + otherPrefix + f.name, "x");
  }
  fake::addFile(std::string(kFolder) + "\\notes.txt");
  // The path is unchanged, so the prefix stays the same while the full name is new: this start
  // finds no archive of its own and clears up among the others.
  fake::addFile("C:\\Apps\\tool.exe", "a new build");
  start();
  for (const auto& f : files) {
    EXPECT_EQ(f.kept, fake::fileExists(std::string(kFolder) + "\\" + prefix + f.name)) << f.name;
    EXPECT_TRUE(fake::fileExists(std::string(kFolder) + "\\" + otherPrefix + f.name)) << f.name;
  }
  EXPECT_TRUE(fake::fileExists(std::string(kFolder) + "\\notes.txt"));
  closeDebugLog();
  EXPECT_NE(std::string::npos,
            log().find("Class data:\tremoving " + std::string(kFolder) + "\\" + prefix + "0000000000000004.jsa\n"));

  // A start that finds its archive looks at no other.
  fake::addFile(archivePath(), "archive");
  fake::addFile(std::string(kFolder) + "\\" + prefix + "0000000000000006.jsa", "x");
  // Time 1 makes this the oldest of three others, the first to go if the start removed anything.
  fake::setFileWriteTime(std::string(kFolder) + "\\" + prefix + "0000000000000006.jsa", 1);
  start();
  EXPECT_TRUE(fake::fileExists(std::string(kFolder) + "\\" + prefix + "0000000000000006.jsa"));
}

// A damaged archive crashes the runtime at every start: an end before the
// first window removes the archive that start mapped, and nothing else.
TEST_F(ClassDataLaunch, AnEndBeforeTheWindowRemovesTheArchiveItMapped) {
  // Three things have to come together for a removal: the start mapped the archive, the exit code
  // was not 0, and no window had appeared. Each row after the first lacks one of them.
  const struct {
    const char* name;
    bool archiveExists;
    unsigned exitCode;
    bool window;
    bool removed;
  } cases[] = {
      {"mapped, ended with 1 before a window", true, 1, false, true},
      {"mapped, a window first", true, 1, true, false},
      {"mapped, ended well", true, 0, false, false},
      {"first start, ended with 1", false, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    // The log is searched as a whole below, so each row needs an empty one: the removal line of
    // the first row would fail the second.
    SetUp();
    configure({{CFG_START_WATCH, "true"}});
    const std::string archive = archivePath();
    fake::addDirectory(kFolder);
    if (c.archiveExists) {
      fake::addFile(archive, "archive");
      fake::makeReadOnly(archive);
    }
    // It carries the archive's name as its beginning, so it also shows that the removal goes by
    // the exact path and not by a prefix.
    fake::addFile(archive + ".7.tmp", std::string(4, '\0') + "unfinished");  // not adopted
    fake::ProcessScript script;
    script.exitCode = c.exitCode;
    script.showsWindow = c.window;
    script.activePolls = 3;
    script.neverEnds = c.window;
    fake::scriptProgram("C:\\jre\\bin\\javaw.exe", script);
    // The whole launcher runs here, because the removal comes after the runtime was started and
    // watched, which prepareLaunch alone does not reach.
    WinMain(fake::moduleHandle(), nullptr, "--qvn-debug", plat::kShowDefault);
    closeDebugLog();
    // In the first-start row nothing was there to begin with and the scripted program writes no
    // archive, so none is expected either.
    EXPECT_EQ(c.archiveExists && !c.removed, fake::fileExists(archive));
    EXPECT_TRUE(fake::fileExists(archive + ".7.tmp"));
    EXPECT_EQ(c.removed, log().find("Class data:\tremoving " + archive +
                                    ": the application ended before its first window\n") != std::string::npos)
        << log();
  }
}

}  // namespace
