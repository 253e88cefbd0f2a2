// The launch target: "-classpath" with the entries and the main class, or
// "-jar" with the archive; wildcard entries expanded through the platform.
#include "cmdline/class_path.h"

#include <string>
#include <vector>

#include "config/config_table.h"
#include "launcher_test.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "shell/child_process.h"
#include "shell/prepare_launch.h"

namespace {

const char kExePath[] = "C:\\Apps\\tool.exe";
// The length of "C:\Apps", without the backslash that follows it.
const int kExeDirLength = 7;
const char* const kAbsent = nullptr;

// Absent and empty are different settings: an empty main class still selects the "-classpath"
// form, an absent one selects "-jar".
struct Setting {
  unsigned id;
  const char* value;  // kAbsent: the resource is not there
};

class ClassPath : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    // These tests call appendClassLaunchTarget directly, without prepareLaunch before it, so the
    // module handle for the resources is set here.
    gState.moduleHandle = fake::moduleHandle();
  }
  void TearDown() override {
    closeDebugLog();
    EXPECT_EQ(0, fake::openFindCount());  // every search is closed
    LauncherTest::TearDown();
  }
  // An absent setting is skipped, not removed, so a value configured earlier would stay. Callers
  // that go through several rows run SetUp before each.
  static void apply(const std::vector<Setting>& settings) {
    for (const Setting& s : settings)
      if (s.value != kAbsent) configure({{s.id, s.value}});
  }
  static void addFiles(const std::vector<const char*>& paths) {
    for (const char* path : paths) {
      // The paths are the fake machine's full ones; an empty directory is needed where a wildcard
      // should find its folder but no file in it.
      std::string p = path;
      if (!p.empty() && p.back() == '\\')
        fake::addDirectory(p);
      else
        fake::addFile(p);
    }
  }
};

TEST_F(ClassPath, MainClassFormListsTheEntries) {
  // Relative patterns are searched below C:\Work, the fake's current directory, but a match is
  // written with the directory part of its pattern: lib\?.jar finds C:\Work\lib\x.jar and adds
  // lib\x.jar. A ';' is written between entries that were really added, so empty entries and
  // wildcards without a match leave no separator behind.
  struct Case {
    const char* name;
    const char* selfArchive;
    const char* archive;
    const char* mainClass;
    const char* classPath;
    std::vector<const char*> files;  // a trailing backslash makes a directory
    const char* args;
  } cases[] = {
      {"self archive and two entries",
       "true",
       kAbsent,
       "com.example.Main",
       "lib\\a.jar;lib\\b.jar",
       {},
       "-classpath \"C:\\Apps\\tool.exe;lib\\a.jar;lib\\b.jar\" com.example.Main"},
      {"archive path, no class path",
       "false",
       "app.jar",
       "com.example.Main",
       kAbsent,
       {},
       "-classpath \"app.jar\" com.example.Main"},
      {"self archive with a wildcard in the executable's directory",
       "true",
       "app.jar",
       "com.example.Main",
       "%EXEDIR%\\lib\\*.jar",
       {"C:\\Apps\\lib\\x.jar", "C:\\Apps\\lib\\y.jar", "C:\\Apps\\lib\\readme.txt"},
       "-classpath \"C:\\Apps\\tool.exe;C:\\Apps\\lib\\x.jar;C:\\Apps\\lib\\y.jar\" com.example.Main"},
      // The self archive ignores the archive path.
      {"self archive ignores the archive path",
       "true",
       "app.jar",
       "M",
       "a.jar",
       {},
       "-classpath \"C:\\Apps\\tool.exe;a.jar\" M"},
      {"self archive absent counts as false", kAbsent, "app.jar", "M", "a.jar", {}, "-classpath \"app.jar;a.jar\" M"},
      {"empty archive path", "false", "", "M", "a.jar;b.jar", {}, "-classpath \"a.jar;b.jar\" M"},
      // The archive path is written as configured, not expanded or joined.
      {"the archive path is not expanded",
       "false",
       "%EXEDIR%\\app.jar",
       "M",
       kAbsent,
       {},
       "-classpath \"%EXEDIR%\\app.jar\" M"},
      {"class path references are expanded",
       "true",
       kAbsent,
       "M",
       "%EXEDIR%\\lib\\a.jar",
       {},
       "-classpath \"C:\\Apps\\tool.exe;C:\\Apps\\lib\\a.jar\" M"},
      {"no entry: class path absent", "false", kAbsent, "M", kAbsent, {}, "-classpath \"\" M"},
      {"no entry: class path empty", "false", "", "M", "", {}, "-classpath \"\" M"},
      {"no entry: wildcard matching nothing", "false", "", "M", "lib\\*.jar", {"C:\\Work\\lib\\"}, "-classpath \"\" M"},
      {"empty entries are skipped", "false", kAbsent, "M", ";;a.jar;", {}, "-classpath \"a.jar\" M"},
      {"empty entries after the self archive",
       "true",
       kAbsent,
       "M",
       ";;a.jar;",
       {},
       "-classpath \"C:\\Apps\\tool.exe;a.jar\" M"},
      {"only separators", "true", kAbsent, "M", ";;;", {}, "-classpath \"C:\\Apps\\tool.exe\" M"},
      // Without a backslash the matches carry no directory part.
      {"wildcard without directory",
       "false",
       kAbsent,
       "M",
       "*.jar",
       {"C:\\Work\\b.jar", "C:\\Work\\a.jar"},
       "-classpath \"a.jar;b.jar\" M"},
      {"a slash is no separator",
       "false",
       kAbsent,
       "M",
       "lib/*.jar",
       {"C:\\Work\\lib\\c.jar"},
       "-classpath \"c.jar\" M"},
      // Directories come too, "." and ".." included, in the platform's order.
      {"all names of a directory",
       "false",
       kAbsent,
       "M",
       "lib\\*",
       {"C:\\Work\\lib\\z.jar", "C:\\Work\\lib\\classes\\", "C:\\Work\\lib\\A.jar"},
       "-classpath \"lib\\.;lib\\..;lib\\A.jar;lib\\classes;lib\\z.jar\" M"},
      {"'?' matches one character",
       "false",
       kAbsent,
       "M",
       "lib\\?.jar",
       {"C:\\Work\\lib\\x.jar", "C:\\Work\\lib\\ab.jar"},
       "-classpath \"lib\\x.jar\" M"},
      {"wildcard matching nothing last",
       "true",
       kAbsent,
       "M",
       "a.jar;lib\\*.none",
       {"C:\\Work\\lib\\"},
       "-classpath \"C:\\Apps\\tool.exe;a.jar\" M"},
      {"wildcard matching nothing first",
       "false",
       kAbsent,
       "M",
       "lib\\*.none;a.jar",
       {"C:\\Work\\lib\\"},
       "-classpath \"a.jar\" M"},
      {"wildcard in a missing directory",
       "true",
       kAbsent,
       "M",
       "missing\\*.jar",
       {},
       "-classpath \"C:\\Apps\\tool.exe\" M"},
      {"two wildcards",
       "false",
       kAbsent,
       "M",
       "a\\*.jar;b\\*.jar",
       {"C:\\Work\\a\\1.jar", "C:\\Work\\b\\2.jar", "C:\\Work\\b\\3.jar"},
       "-classpath \"a\\1.jar;b\\2.jar;b\\3.jar\" M"},
      // UTF-8 names: ';', '\\' and the wildcard are single bytes no character
      // of two or more bytes contains (U+FF1B, the fullwidth ';', is EF BC 9B).
      {"UTF-8 directories and names",
       "false",
       kAbsent,
       "M",
       "\xE6\x97\xA5\\*.jar;\xCE\xB4\xEF\xBC\x9B.jar",
       {"C:\\Work\\\xE6\x97\xA5\\\xCF\x89.jar"},
       "-classpath \"\xE6\x97\xA5\\\xCF\x89.jar;\xCE\xB4\xEF\xBC\x9B.jar\" M"},
      {"present but empty main class", "true", kAbsent, "", kAbsent, {}, "-classpath \"C:\\Apps\\tool.exe\" "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeDebugLog();
    // The new setup drops the settings, files and arguments of the row before. Without it an
    // absent setting would keep its old value, and the new target would be appended to the old
    // one.
    SetUp();
    // The main class is present in each row, if only as an empty string, and that is what selects
    // the "-classpath" form.
    apply({{CFG_SELF_ARCHIVE, c.selfArchive},
           {CFG_ARCHIVE_PATH, c.archive},
           {CFG_MAIN_CLASS, c.mainClass},
           {CFG_CLASS_PATH, c.classPath}});
    addFiles(c.files);
    gState.logFile = plat::openAppendStream(kLogPath);
    // The call has two results: the target is appended to the arguments, and the main class is
    // also stored by itself, which the checks below compare separately.
    appendClassLaunchTarget(gState.launcherArgs, gState.mainClass, kExePath, kExeDirLength);
    EXPECT_STREQ(c.args, gState.launcherArgs);
    EXPECT_STREQ(c.mainClass, gState.mainClass);
    // TearDown checks this once at the end; here a search left open is reported with the row that
    // caused it.
    EXPECT_EQ(0, fake::openFindCount());
  }
}

// No main class is configured, so the target is "-jar". The self archive uses the executable's
// path as it is. Otherwise the first exeDirLength characters, a backslash and the archive path are
// joined: 7 characters of C:\Apps\tool.exe and app.jar give C:\Apps\app.jar, and 2 characters of
// C:\tool.exe give C:\app.jar with a single backslash.
TEST_F(ClassPath, ArchiveFormNamesTheArchive) {
  struct Case {
    const char* name;
    const char* exePath;
    int exeDirLength;
    const char* selfArchive;
    const char* archive;
    const char* args;
  } cases[] = {
      {"self archive", kExePath, kExeDirLength, "true", kAbsent, "-jar \"C:\\Apps\\tool.exe\""},
      {"self archive ignores the archive path", kExePath, kExeDirLength, "true", "app.jar",
       "-jar \"C:\\Apps\\tool.exe\""},
      {"archive beside the executable", kExePath, kExeDirLength, "false", "app.jar", "-jar \"C:\\Apps\\app.jar\""},
      {"archive below the executable", kExePath, kExeDirLength, "false", "lib\\app.jar",
       "-jar \"C:\\Apps\\lib\\app.jar\""},
      {"the archive path is not expanded", kExePath, kExeDirLength, "false", "%EXEDIR%\\app.jar",
       "-jar \"C:\\Apps\\%EXEDIR%\\app.jar\""},
      {"executable in a drive root", "C:\\tool.exe", 2, "false", "app.jar", "-jar \"C:\\app.jar\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeDebugLog();
    SetUp();
    // The class path belongs to the other form: it is not even read.
    apply({{CFG_SELF_ARCHIVE, c.selfArchive}, {CFG_ARCHIVE_PATH, c.archive}, {CFG_CLASS_PATH, "x.jar;lib\\*"}});
    gState.logFile = plat::openAppendStream(kLogPath);
    // This makes the log name each resource that is read, so the missing "Resource 16:" below
    // proves that the class path was not looked up.
    gState.debugAll = 1;
    appendClassLaunchTarget(gState.launcherArgs, gState.mainClass, c.exePath, c.exeDirLength);
    EXPECT_STREQ(c.args, gState.launcherArgs);
    EXPECT_STREQ("", gState.mainClass);
    closeDebugLog();
    EXPECT_EQ(std::string::npos, log().find("Resource 16:")) << log();
    // The first letter is left out so that both "Add classpath:" and "Classpath not defined." are
    // found.
    EXPECT_EQ(std::string::npos, log().find("lasspath")) << log();
  }
}

// The log is compared as a whole, so the order of the steps is fixed too: the self-archive flag,
// the archive path, the main class, then the class path. The archive path is read even though the
// self archive wins. The expanded pattern comes before its matches, the empty entry between ";;"
// leaves no line, and the warning follows the entry it belongs to.
TEST_F(ClassPath, TheLogFollowsTheSteps) {
  configure({{CFG_SELF_ARCHIVE, "true"},
             {CFG_ARCHIVE_PATH, "app.jar"},
             {CFG_MAIN_CLASS, "com.example.Main"},
             {CFG_CLASS_PATH, "%EXEDIR%\\lib\\*.jar;;b.jar;lib\\*.none"}});
  fake::addFile("C:\\Apps\\lib\\x.jar");
  fake::addFile("C:\\Apps\\lib\\y.jar");
  gState.logFile = plat::openAppendStream(kLogPath);
  gState.debugAll = 1;
  appendClassLaunchTarget(gState.launcherArgs, gState.mainClass, kExePath, kExeDirLength);
  closeDebugLog();
  EXPECT_EQ(
      "Resource 17:\ttrue\n"
      "Resource 14:\tapp.jar\n"
      "Resource 15:\tcom.example.Main\n"
      "Main class:\tcom.example.Main\n"
      "Resource 16:\t%EXEDIR%\\lib\\*.jar;;b.jar;lib\\*.none\n"
      "Substitute:\tEXEDIR = C:\\Apps\n"
      "Add classpath:\tC:\\Apps\\lib\\*.jar\n"
      "      \"      :\tC:\\Apps\\lib\\x.jar\n"
      "      \"      :\tC:\\Apps\\lib\\y.jar\n"
      "Add classpath:\tb.jar\n"
      "Add classpath:\tlib\\*.none\n"
      "Warning:\tClass path wildcard matches nothing: lib\\*.none\n",
      log());
  EXPECT_STREQ("-classpath \"C:\\Apps\\tool.exe;C:\\Apps\\lib\\x.jar;C:\\Apps\\lib\\y.jar;b.jar\" com.example.Main",
               gState.launcherArgs);
}

// Without debugAll the log has no "Resource" lines, though the settings are read all the same. The
// empty quotes stay in the arguments because "-classpath" takes the next word as its value:
// without them the runtime would take the main class for the class path.
TEST_F(ClassPath, AMissingClassPathIsLoggedAfterTheMainClass) {
  configure({{CFG_MAIN_CLASS, "com.example.Main"}});
  gState.logFile = plat::openAppendStream(kLogPath);
  appendClassLaunchTarget(gState.launcherArgs, gState.mainClass, kExePath, kExeDirLength);
  closeDebugLog();
  EXPECT_EQ("Main class:\tcom.example.Main\nInfo:\t\tClasspath not defined.\n", log());
  EXPECT_STREQ("-classpath \"\" com.example.Main", gState.launcherArgs);
}

// A name longer than a path can be is of no use on a class path; the search
// goes on with the next match.
TEST_F(ClassPath, AMatchTooLongForAPathIsSkipped) {
  // 304 characters with the extension, more than the 260 of a Windows path.
  const std::string longName = std::string(300, 'n') + ".jar";
  configure({{CFG_MAIN_CLASS, "M"}, {CFG_CLASS_PATH, "lib\\*.jar"}});
  fake::addFile("C:\\Work\\lib\\a.jar");
  fake::addFile("C:\\Work\\lib\\" + longName);
  // The matches come in name order, so the long name lies between a.jar and z.jar; z.jar in the
  // result shows that the search was continued and not ended at the skipped match.
  fake::addFile("C:\\Work\\lib\\z.jar");
  gState.logFile = plat::openAppendStream(kLogPath);
  appendClassLaunchTarget(gState.launcherArgs, gState.mainClass, kExePath, kExeDirLength);
  closeDebugLog();
  EXPECT_STREQ("-classpath \"lib\\a.jar;lib\\z.jar\" M", gState.launcherArgs);
  // The warning is compared up to the first letters of the name, which is enough to tell the
  // skipped match from the other two.
  EXPECT_NE(std::string::npos, log().find("Warning:\tClass path match too long, skipped: lib\\nnn")) << log();
  EXPECT_EQ(0, fake::openFindCount());
}

// A wildcard that matches nothing adds nothing, and says so in the log; a
// wildcard in a folder part matches nothing either.
TEST_F(ClassPath, AWildcardThatMatchesNothingIsLogged) {
  configure({{CFG_MAIN_CLASS, "M"}, {CFG_CLASS_PATH, "lib\\*.jar;mods\\*\\*.jar;app.jar"}});
  fake::addFile("C:\\Work\\mods\\a\\a.jar");
  gState.logFile = plat::openAppendStream(kLogPath);
  appendClassLaunchTarget(gState.launcherArgs, gState.mainClass, kExePath, kExeDirLength);
  closeDebugLog();
  EXPECT_STREQ("-classpath \"app.jar\" M", gState.launcherArgs);
  EXPECT_NE(std::string::npos, log().find("Warning:\tClass path wildcard matches nothing: lib\\*.jar\n")) << log();
  EXPECT_NE(std::string::npos, log().find("Warning:\tClass path wildcard matches nothing: mods\\*\\*.jar\n")) << log();
}

TEST_F(ClassPath, TheTargetFollowsWhatIsAlreadyThere) {
  configure({{CFG_SELF_ARCHIVE, "true"}, {CFG_MAIN_CLASS, "M"}, {CFG_CLASS_PATH, "a.jar"}});
  // The blank at the end belongs to the text already there. The target adds none before itself, so
  // whatever is written before it has to end in one.
  text::copy(gState.launcherArgs, "-Xmx64m -Dx=1 ");
  appendClassLaunchTarget(gState.launcherArgs, gState.mainClass, kExePath, kExeDirLength);
  EXPECT_STREQ("-Xmx64m -Dx=1 -classpath \"C:\\Apps\\tool.exe;a.jar\" M", gState.launcherArgs);
}

// A class path too large for the arguments fills them; the preparation then
// refuses to start a cut command line.
class ArgumentsLimit : public LauncherTest {
 protected:
  // No VM options and no defaults for the application are configured, so the launch target makes
  // up the whole of the arguments and their length can be computed exactly.
  void SetUp() override {
    LauncherTest::SetUp();
    configure({{MSG_STARTUP_FAILED, "Start failed"}, {CFG_RUNTIME_PATHS, "C:\\jre"}, {CFG_MAIN_CLASS, "M"}});
    installRuntime("C:\\jre");
  }
  void TearDown() override {
    closeDebugLog();
    LauncherTest::TearDown();
  }
};

TEST_F(ArgumentsLimit, ArgumentsThatFillTheBufferFailThePreparation) {
  // The fixed text takes 15 characters, 12 before the class path and 3 after it. 32751 + 15 =
  // 32766 still starts. 32752 + 15 = 32767 fills the buffer and is refused although nothing was
  // lost, because a full buffer looks the same as a cut one. 40000 is cut to 32767. The border
  // also fits CreateProcess, whose limit of 32767 characters includes the terminator.
  struct Case {
    size_t classPathLength;
    size_t argsLength;  // "-classpath \"" + the class path + "\" M"
    int result;
  } cases[] = {
      {32751, 32766, kPrepareReady},
      {32752, 32767, kPrepareFailed},
      {40000, 32767, kPrepareFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classPathLength);
    closeDebugLog();
    // The arguments and the failure reason of the row before have to be gone, since both are
    // compared below.
    SetUp();
    configure({{CFG_CLASS_PATH, std::string(c.classPathLength, 'c')}});
    plat::setLastError(0);
    // The tail is a single switch, which is removed and adds nothing to the length; it is there to
    // open the log.
    EXPECT_EQ(c.result, prepareLaunch("--qvn-debug"));
    EXPECT_EQ(c.argsLength, std::string(gState.launcherArgs).size());
    closeDebugLog();
    bool refused = log().find("Error:\t\tLauncher args too long.\n") != std::string::npos;
    // The log line and the failure reason have to agree with the result in both directions:
    // present when the preparation fails, absent when it is ready.
    EXPECT_EQ(c.result == kPrepareFailed, refused) << log().substr(log().size() - 200);
    EXPECT_STREQ(c.result == kPrepareFailed ? kCommandLineTooLongReason : "", gState.failureReason);
  }
}

}  // namespace
