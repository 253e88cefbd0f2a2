// Tests of the fake platform's own behaviour where it is more than a lookup:
// wildcard searches, text-mode reads, registry views, scripted processes and
// pipes, and the message loop. The launcher's tests rely on these.
#include "fake/fake_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The fake's world is shared by the whole program and not owned by the fixture, so SetUp resets it
// before each test. Without that, files, open handles and recorded problems of one test would show
// up in the counts of the next.
class FakePlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

// All names a search reports, or the last error when it finds nothing.
struct SearchResult {
  std::vector<std::string> names;
  // Stays 0 when the search found something, so a table row with names expects 0 here.
  unsigned error = 0;
};

// Runs one search from first to last name. findFirst already delivers a name, hence the do-while:
// a plain while over findNext would drop it. The find is closed here, which lets the caller expect
// an open count of zero.
SearchResult searchAll(const char* pattern) {
  SearchResult result;
  char name[260];
  bool cut = false;
  plat::Find find = plat::findFirst(pattern, name, sizeof name, &cut);
  if (find == nullptr) {
    // Read straight after the failed call, before another platform call can replace the code.
    result.error = plat::lastError();
    return result;
  }
  do {
    result.names.push_back(name);
  } while (plat::findNext(find, name, sizeof name, &cut));
  EXPECT_EQ(plat::lastError(), 18u) << pattern;  // ERROR_NO_MORE_FILES
  plat::findClose(find);
  return result;
}

// Expected names are in order without regard to case, so "b.jar" stands before "Z.jar", where
// plain byte order would put every capital first. ElementsAreArray checks that order as well as
// the names.
TEST_F(FakePlatformTest, WildcardSearchMatchesNamesInThePatternsDirectory) {
  fake::addFile("C:\\Apps\\lib\\b.jar");
  fake::addFile("C:\\Apps\\lib\\A.jar");
  fake::addFile("C:\\Apps\\lib\\c.txt");
  fake::addFile("C:\\Apps\\lib\\readme");
  fake::addFile("C:\\Apps\\lib\\Z.jar");
  // A directory whose name fits the pattern is reported like a file, while inner.jar below it must
  // not appear, because a search does not descend.
  fake::addDirectory("C:\\Apps\\lib\\sub.jar");
  fake::addFile("C:\\Apps\\lib\\sub.jar\\inner.jar");
  fake::setCurrentDirectory("C:\\Apps");

  struct Case {
    const char* pattern;
    std::vector<std::string> names;
    unsigned error;
  };
  // An error of 2 means the directory exists but nothing in it fits; 3 means the part before the
  // last separator is missing or is a file, as with c.txt. "*.*" must also find "readme", which
  // has no dot. "Work" in the drive root comes from the world that reset() builds, not from this
  // test.
  const Case cases[] = {
      {"C:\\Apps\\lib\\*.jar", {"A.jar", "b.jar", "sub.jar", "Z.jar"}, 0},
      {"c:/apps/LIB/?.JAR", {"A.jar", "b.jar", "Z.jar"}, 0},
      {"lib\\*", {".", "..", "A.jar", "b.jar", "c.txt", "readme", "sub.jar", "Z.jar"}, 0},
      {"lib\\*.*", {".", "..", "A.jar", "b.jar", "c.txt", "readme", "sub.jar", "Z.jar"}, 0},
      {"lib\\.\\..\\lib\\c*", {"c.txt"}, 0},
      {"lib\\*.j?r", {"A.jar", "b.jar", "sub.jar", "Z.jar"}, 0},
      {"lib\\*b*", {"b.jar", "sub.jar"}, 0},
      {"lib\\README", {"readme"}, 0},
      {"C:\\*", {"Apps", "Work"}, 0},  // a drive root has no "." and ".."
      {"*.jar", {}, 2},                // relative to C:\Apps, which holds none
      {"lib\\*.zip", {}, 2},
      {"C:\\missing\\*.jar", {}, 3},
      {"lib\\c.txt\\*", {}, 3},
  };
  for (const Case& c : cases) {
    SearchResult result = searchAll(c.pattern);
    EXPECT_THAT(result.names, ElementsAreArray(c.names)) << c.pattern;
    EXPECT_EQ(result.error, c.error) << c.pattern;
  }
  EXPECT_EQ(fake::openFindCount(), 0);
  EXPECT_THAT(fake::problems(), IsEmpty());
}

// The five-byte buffer holds four characters and the NUL, so "abcdef.jar" arrives as "abcd" and
// "xy.jar" as "xy.j", each with the cut flag set. The pattern has no directory and so relies on
// C:\Work being current after a reset.
TEST_F(FakePlatformTest, SearchCutsNamesToTheBufferAndReportsMisuse) {
  fake::addFile("C:\\Work\\abcdef.jar");
  fake::addFile("C:\\Work\\xy.jar");
  char name[5];
  bool cut = false;
  plat::Find find = plat::findFirst("*.jar", name, sizeof name, &cut);
  ASSERT_NE(find, nullptr);
  EXPECT_STREQ(name, "abcd");
  EXPECT_TRUE(cut);
  ASSERT_TRUE(plat::findNext(find, name, sizeof name, &cut));
  EXPECT_STREQ(name, "xy.j");
  EXPECT_TRUE(cut);
  EXPECT_EQ(fake::openFindCount(), 1);
  plat::findClose(find);
  EXPECT_EQ(fake::openFindCount(), 0);
  EXPECT_THAT(fake::problems(), IsEmpty());
  // Closing the find again and then searching on with it are two separate misuses. Each adds one
  // entry to the problems, which were empty just before, so the count must be 2.
  plat::findClose(find);
  EXPECT_FALSE(plat::findNext(find, name, sizeof name, &cut));
  EXPECT_EQ(fake::problems().size(), 2u);
}

// Reads to the end in pieces of the given size, which must not exceed the 64 bytes of buf. A
// failed read of -1 also leaves the loop, but the check for 0 then fails the test, so an error
// cannot pass as the end of the file.
std::string readAll(plat::File file, unsigned chunk) {
  std::string text;
  char buf[64];
  for (;;) {
    int n = plat::readFile(file, buf, chunk);
    if (n <= 0) {
      EXPECT_EQ(n, 0);
      return text;
    }
    text.append(buf, static_cast<size_t>(n));
  }
}

TEST_F(FakePlatformTest, TextFilesReadInTextMode) {
  struct Case {
    std::string raw;
    std::string read;
  };
  // Only a CR directly before an LF is dropped, so "\r\r\n" becomes "\r\n" and a lone CR stays.
  // The byte 0x1a ends the text and hides what follows. Its literal is split in two because the
  // "a" and "f" of "after" would otherwise be read as more hex digits.
  const Case cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"lone\rcr\r", "lone\rcr\r"},
      {"cr\r\r\nlf", "cr\r\nlf"},
      {"before\x1a"
       "after\r\n",
       "before"},
      {"\x1a", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    fake::addFile("C:\\Apps\\tool.qvn.ini", c.raw);
    // With a chunk of 1 the CR and its LF are due in different reads, so the translation has to
    // work across calls. The result must be the same for every chunk size.
    for (unsigned chunk : {1u, 3u, 64u}) {
      plat::File file = plat::openTextFile("C:\\Apps\\tool.qvn.ini");
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(readAll(file, chunk), c.read) << "chunk " << chunk;
      plat::closeFile(file);
    }
  }
  EXPECT_EQ(fake::openFileCount(), 0);
}

TEST_F(FakePlatformTest, TextFileFailuresSetTheWindowsCodes) {
  fake::addFile("C:\\Apps\\locked.ini", "x");
  fake::makeUnreadable("C:\\Apps\\locked.ini");
  fake::addFile("C:\\Apps\\bad.ini", "x");
  fake::failReads("C:\\Apps\\bad.ini");

  struct Case {
    const char* path;
    unsigned error;
  };
  // The first two differ only in whether the parent directory exists: C:\Apps does, which gives 2,
  // and C:\Nowhere does not, which gives 3. An unreadable file and a directory opened as a file
  // both give 5.
  const Case cases[] = {
      {"C:\\Apps\\none.ini", 2}, {"C:\\Nowhere\\none.ini", 3}, {"C:\\Apps\\locked.ini", 5}, {"C:\\Apps", 5}};
  for (const Case& c : cases) {
    // Clears the code of the previous row. The last two rows both expect 5, so a call that set
    // nothing would otherwise pass.
    plat::setLastError(0);
    EXPECT_EQ(plat::openTextFile(c.path), nullptr) << c.path;
    EXPECT_EQ(plat::lastError(), c.error) << c.path;
  }
  plat::File file = plat::openTextFile("C:\\Apps\\bad.ini");
  ASSERT_NE(file, nullptr);
  char buf[8];
  EXPECT_EQ(plat::readFile(file, buf, sizeof buf), -1);
  plat::closeFile(file);
}

// The same key has the subkey "1.8" in the 32-bit view and "17" in the 64-bit view, so the name
// that is enumerated tells which view was opened.
TEST_F(FakePlatformTest, RegistryViewsFollowTheMachineAndTheAccessFlag) {
  const char* key = "SOFTWARE\\JavaSoft\\JRE";
  fake::addRegValue(plat::kLocalMachine, std::string(key) + "\\1.8", "JavaHome", "C:\\jre32", fake::kView32);
  fake::addRegValue(plat::kLocalMachine, std::string(key) + "\\17", "JavaHome", "C:\\jre64", fake::kView64);

  struct Case {
    bool wow64;
    unsigned access;
    const char* subkey;  // the one subkey that view holds
    bool view64;
  };
  const Case cases[] = {
      {false, plat::kKeyRead, "1.8", false},
      {false, plat::kKeyRead | plat::kKeyWow64_64Key, "1.8", false},  // one view on a 32-bit machine
      {true, plat::kKeyRead, "1.8", false},
      {true, plat::kKeyRead | plat::kKeyWow64_64Key, "17", true},
  };
  for (const Case& c : cases) {
    fake::setWow64(c.wow64);
    // The key is spelled in lower case here and in mixed case where it was added, so this also
    // checks that key names ignore case.
    plat::RegKey k = plat::regOpenKey(plat::kLocalMachine, "software\\javasoft\\jre", c.access);
    ASSERT_NE(k, nullptr);
    char name[260];
    ASSERT_EQ(plat::kRegSuccess, plat::regEnumSubkey(k, 0, name, sizeof name));
    EXPECT_STREQ(name, c.subkey);
    // Index 1 must already be past the end. Together with index 0 this proves that the view holds
    // exactly one subkey and that the two views are not merged.
    EXPECT_EQ(plat::kRegNoMoreItems, plat::regEnumSubkey(k, 1, name, sizeof name));
    EXPECT_EQ(fake::lastRegistryResult(), 259u);
    plat::regCloseKey(k);
    // The log of opens keeps the view really used, not the one asked for: in the second row the
    // 64-bit flag is given, yet view64 is false.
    EXPECT_EQ(fake::regOpens().back().view64, c.view64);
  }
  EXPECT_EQ(fake::openRegKeyCount(), 0);
  EXPECT_THAT(fake::problems(), IsEmpty());
}

TEST_F(FakePlatformTest, RegistryEnumeratesInInsertionOrderAndFailsWhenDataDoesNotFit) {
  // "zeta" goes in before "alpha", so an enumeration that sorted its names would fail at index 0.
  fake::addRegKey(plat::kLocalMachine, "K\\zeta");
  fake::addRegKey(plat::kLocalMachine, "K\\alpha");
  fake::addRegValue(plat::kLocalMachine, "K", "Value", std::string("abc", 3));  // no NUL
  // An arbitrary mark that must survive all the registry calls below, failed ones included. Their
  // results are read through lastRegistryResult instead.
  plat::setLastError(77);
  plat::RegKey k = plat::regOpenKey(plat::kLocalMachine, "K", plat::kKeyRead);
  ASSERT_NE(k, nullptr);

  char name[6] = "-----";
  EXPECT_EQ(plat::kRegSuccess, plat::regEnumSubkey(k, 0, name, 5));  // "zeta" and its NUL fit exactly
  EXPECT_STREQ(name, "zeta");
  EXPECT_EQ(plat::kRegMoreData, plat::regEnumSubkey(k, 1, name, 5));  // "alpha" does not
  EXPECT_EQ(fake::lastRegistryResult(), 234u);
  EXPECT_EQ(plat::kRegSuccess, plat::regEnumSubkey(k, 1, name, 6));
  EXPECT_STREQ(name, "alpha");

  // Filled with "x" so that the bytes written can be told from those left alone: three bytes of
  // data leave "abcx", which shows that no NUL is added to a value stored without one.
  char data[4] = {'x', 'x', 'x', 'x'};
  // The size goes in as the room in data and comes back as the length of the value. Two bytes are
  // too few for "abc", so the first query fails; with 4 it succeeds and returns 3.
  unsigned size = 2;
  EXPECT_FALSE(plat::regQueryValue(k, "value", data, &size));
  EXPECT_EQ(fake::lastRegistryResult(), 234u);
  size = 4;
  ASSERT_TRUE(plat::regQueryValue(k, "VALUE", data, &size));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::string(data, 4), "abcx");
  EXPECT_FALSE(plat::regQueryValue(k, "Missing", data, &size));
  EXPECT_EQ(fake::lastRegistryResult(), 2u);
  EXPECT_EQ(plat::lastError(), 77u);  // registry calls leave the last error alone

  EXPECT_EQ(plat::regOpenKey(plat::kLocalMachine, "K\\beta", plat::kKeyRead), nullptr);
  EXPECT_EQ(fake::lastRegistryResult(), 2u);
  plat::regCloseKey(k);
  // The second close of the same key is the one misuse this test expects to find recorded.
  plat::regCloseKey(k);
  EXPECT_EQ(fake::problems().size(), 1u);
}

// The probe's way of running a program: the write end goes to the child and
// the launcher keeps only the read end.
struct Probe {
  // The caller owns this end and, after a successful start, the process and thread handles in
  // info. It must close all three for the open handle count to return to zero.
  plat::Handle readEnd = nullptr;
  plat::ProcessInfo info = {};
  bool started = false;
};

Probe startWithPipe(const char* commandLine) {
  Probe probe;
  plat::Handle writeEnd = nullptr;
  EXPECT_TRUE(plat::createPipe(&probe.readEnd, &writeEnd, 0));
  // New pipe ends are inheritable, so without this the child would receive the read end too.
  EXPECT_TRUE(plat::makeNotInheritable(probe.readEnd));
  // createProcess takes a pointer to writable characters, so the command line is copied out of the
  // constant string first.
  std::string command = commandLine;
  probe.started = plat::createProcess(command.data(), plat::kCreateNoWindow, nullptr, writeEnd, writeEnd, &probe.info);
  // Must come before any reading. While this copy of the write end is open the pipe still has a
  // writer, and a reader would wait for more instead of seeing the pipe break when the child ends.
  plat::closeHandle(writeEnd);
  return probe;
}

// Collects output until a read fails, then hands back the error of that last read. The text alone
// does not tell a finished child from a read that would have blocked, so callers check the error
// or the count of blocked reads.
std::string drain(plat::Handle readEnd, unsigned* lastError) {
  std::string text;
  char buf[64];
  unsigned got = 0;
  while (plat::readHandle(readEnd, buf, sizeof buf, &got)) text.append(buf, got);
  *lastError = plat::lastError();
  return text;
}

TEST_F(FakePlatformTest, ScriptedOutputArrivesThroughThePipeInChunks) {
  fake::ProcessScript script;
  script.output = "java version \"1.8.0_281\"\n64-Bit Server VM\n";
  fake::scriptProgram("C:\\Program Files\\Java\\bin\\javaw.exe", script);
  fake::setPipeChunkSize(5);

  // The script was registered with backslashes and other capitals, so the program must be found by
  // its normalised path. The quotes keep the space in "program files" from ending the program
  // name.
  Probe probe = startWithPipe("\"c:/program files/java/BIN/javaw.exe\" -version");
  ASSERT_TRUE(probe.started);
  // The process handles are closed before the first read to show that the output in the pipe does
  // not depend on them.
  plat::closeHandle(probe.info.process);
  plat::closeHandle(probe.info.thread);
  unsigned available = 0;
  ASSERT_TRUE(plat::pipeBytesAvailable(probe.readEnd, &available));
  // Asking how much is available shows the whole output, although a single read hands out at most
  // the chunk size of 5, even into a buffer of 64.
  EXPECT_EQ(available, script.output.size());
  unsigned got = 0;
  char buf[64];
  ASSERT_TRUE(plat::readHandle(probe.readEnd, buf, sizeof buf, &got));
  EXPECT_EQ(got, 5u);
  unsigned error = 0;
  // drain reads into a buffer of its own, so the first five bytes in buf are intact whichever side
  // of the plus is evaluated first.
  EXPECT_EQ(std::string(buf, 5) + drain(probe.readEnd, &error), script.output);
  EXPECT_EQ(error, 109u);  // ERROR_BROKEN_PIPE: the child ended, the launcher closed its write end
  EXPECT_FALSE(plat::pipeBytesAvailable(probe.readEnd, &available));
  plat::closeHandle(probe.readEnd);

  const fake::ProcessCall& call = fake::processCalls().back();
  EXPECT_EQ(call.commandLine, "\"c:/program files/java/BIN/javaw.exe\" -version");
  EXPECT_EQ(call.creationFlags, plat::kCreateNoWindow);
  EXPECT_EQ(call.inheritedHandles, std::vector<plat::Handle>{call.stdOutput});
  EXPECT_EQ(fake::openHandleCount(), 0);
  EXPECT_THAT(fake::hangs(), IsEmpty());
  EXPECT_THAT(fake::problems(), IsEmpty());
}

// The child never ends and so keeps its write end open. After "partial" the pipe is empty but not
// broken, and the next read would wait for ever. The fake makes that read fail and counts it,
// which is how drain gets out of its loop.
TEST_F(FakePlatformTest, AReadThatWouldBlockIsRecordedNotWaitedFor) {
  fake::ProcessScript script;
  script.output = "partial";
  script.neverEnds = true;
  fake::scriptProgram("C:\\jre\\bin\\javaw.exe", script);

  Probe probe = startWithPipe("C:\\jre\\bin\\javaw.exe -version");
  ASSERT_TRUE(probe.started);
  unsigned error = 0;
  EXPECT_EQ(drain(probe.readEnd, &error), "partial");
  EXPECT_EQ(fake::blockedReads(), 1);
  EXPECT_EQ(fake::hangs().size(), 1u);
  // Starts at 99 so that the 0 checked below must have been written by the call: an empty pipe
  // with a living writer is a success with no bytes, not an error.
  unsigned available = 99;
  EXPECT_TRUE(plat::pipeBytesAvailable(probe.readEnd, &available));
  EXPECT_EQ(available, 0u);

  // Once the child is gone the pipe breaks.
  EXPECT_TRUE(plat::terminateProcess(probe.info.process, 1));
  // A process that has already ended cannot be terminated again; the call fails with 5.
  EXPECT_FALSE(plat::terminateProcess(probe.info.process, 1));
  EXPECT_EQ(plat::lastError(), 5u);
  EXPECT_EQ(drain(probe.readEnd, &error), "");
  EXPECT_EQ(error, 109u);
  // Still the one blocked read from before, since reading a broken pipe fails at once and does not
  // count as waiting.
  EXPECT_EQ(fake::blockedReads(), 1);
}

TEST_F(FakePlatformTest, AWriteEndThatIsNotInheritableNeverReachesTheChild) {
  // A write end passed without inheritance never reaches the child.
  fake::ProcessScript script;
  script.output = "lost";
  fake::scriptProgram("C:\\jre\\bin\\javaw.exe", script);
  plat::Handle readEnd = nullptr, writeEnd = nullptr;
  // Here the protection is put on the wrong end. The read end stays inheritable, so it is the only
  // handle the child gets, and its output goes nowhere.
  ASSERT_TRUE(plat::createPipe(&readEnd, &writeEnd, 0));
  ASSERT_TRUE(plat::makeNotInheritable(writeEnd));
  EXPECT_FALSE(fake::handleIsInheritable(writeEnd));
  EXPECT_TRUE(fake::handleIsInheritable(readEnd));
  std::string command = "C:\\jre\\bin\\javaw.exe";
  plat::ProcessInfo info = {};
  ASSERT_TRUE(plat::createProcess(command.data(), 0, nullptr, writeEnd, writeEnd, &info));
  EXPECT_EQ(fake::processCalls().back().inheritedHandles, std::vector<plat::Handle>{readEnd});
  plat::closeHandle(writeEnd);
  unsigned error = 0;
  // The process started, yet no writer is left once the launcher closes its own end. The first
  // read therefore reports a broken pipe without any text.
  EXPECT_EQ(drain(readEnd, &error), "");
  EXPECT_EQ(error, 109u);
}

TEST_F(FakePlatformTest, ProcessesStartEndAndShowWindowsAsScripted) {
  fake::ProcessScript app;
  app.exitCode = 3;
  app.activePolls = 2;
  app.showsWindow = true;
  app.windowAfterPolls = 1;
  app.windowTitle = "Main";
  fake::scriptProgram("C:\\jre\\bin\\javaw.exe", app);
  fake::ProcessScript bad;
  bad.startError = 193;  // not a valid Win32 application
  fake::scriptProgram("C:\\bad.exe", bad);
  // A file without a script still counts as a program: it starts, has ended by the first check and
  // exits with 0.
  fake::addFile("C:\\plain.exe");
  fake::setEnvVar("Path", "C:\\jre\\bin");

  struct Start {
    const char* commandLine;
    bool started;
    unsigned error;
  };
  // The three refusals are a missing file, an error set by the script and a directory named as the
  // program.
  const Start starts[] = {{"C:\\missing.exe -x", false, 2}, {"\"C:\\bad.exe\"", false, 193}, {"C:\\Work", false, 5}};
  for (const Start& s : starts) {
    std::string command = s.commandLine;
    plat::ProcessInfo info = {};
    EXPECT_EQ(plat::createProcess(command.data(), 0, nullptr, nullptr, nullptr, &info), s.started) << s.commandLine;
    EXPECT_EQ(plat::lastError(), s.error) << s.commandLine;
    EXPECT_EQ(info.process, nullptr);
  }

  std::string plain = "C:\\plain.exe";
  plat::ProcessInfo info = {};
  ASSERT_TRUE(plat::createProcess(plain.data(), 0, nullptr, nullptr, nullptr, &info));
  EXPECT_TRUE(plat::processHasEnded(info.process));
  unsigned code = 99;
  EXPECT_TRUE(plat::processExitCode(info.process, &code));
  EXPECT_EQ(code, 0u);
  // Closed before info is used again, because the next start overwrites both handles.
  plat::closeHandle(info.thread);
  plat::closeHandle(info.process);

  std::string command = "\"C:\\jre\\bin\\javaw.exe\" -cp x Main";
  ASSERT_TRUE(plat::createProcess(command.data(), 32, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(fake::processCalls().back().environment, (fake::Environment{{"Path", "C:\\jre\\bin"}}));
  EXPECT_EQ(fake::processCalls().back().currentDirectory, "C:\\Work");
  std::vector<unsigned> codes;
  std::vector<size_t> windows;
  for (int poll = 0; poll < 4; ++poll) {
    // Windows are counted before each poll. No poll has happened at the first count, so there is
    // no window yet; after one poll it shows. After the second poll activePolls is used up and the
    // process is over, so the third count is already 0 although the exit code 3 is only read
    // afterwards.
    windows.push_back(fake::topLevelWindows().size());
    ASSERT_TRUE(plat::processExitCode(info.process, &code));
    codes.push_back(code);
  }
  EXPECT_THAT(codes, ElementsAre(259u, 259u, 3u, 3u));
  EXPECT_THAT(windows, ElementsAre(0u, 1u, 0u, 0u));  // the window goes with its process
  EXPECT_TRUE(plat::processHasEnded(info.process));
  plat::closeHandle(info.thread);
  plat::closeHandle(info.process);
  plat::closeHandle(info.process);
  EXPECT_EQ(fake::openHandleCount(), 0);
  EXPECT_EQ(fake::problems().size(), 1u);  // the second close
}

// waitForProcess: a scripted process ends with its code at once, one that
// never ends waits for the tick hook to end it, and without a hook that
// would wait for ever the wait is recorded as a hang.
TEST_F(FakePlatformTest, WaitingForAProcessEndsItAsScriptedOrRecordsAHang) {
  fake::ProcessScript slow;
  slow.exitCode = 7;
  // Asking for the exit code would report a running process fifty times. The wait skips these
  // polls, and the first question after it already gets 7.
  slow.activePolls = 50;
  fake::scriptProgram("C:\\slow.exe", slow);
  fake::ProcessScript server;
  server.neverEnds = true;
  fake::scriptProgram("C:\\server.exe", server);
  unsigned code = 0;

  std::string command = "C:\\slow.exe";
  plat::ProcessInfo info = {};
  ASSERT_TRUE(plat::createProcess(command.data(), 0, nullptr, nullptr, nullptr, &info));
  EXPECT_TRUE(plat::waitForProcess(info.process));
  ASSERT_TRUE(plat::processExitCode(info.process, &code));
  EXPECT_EQ(code, 7u);

  command = "C:\\server.exe";
  plat::ProcessInfo serverInfo = {};
  ASSERT_TRUE(plat::createProcess(command.data(), 0, nullptr, nullptr, nullptr, &serverInfo));
  // The hook takes serverInfo by reference and ends the process by its id at tick 3. The wait has
  // to advance the ticks itself for this to happen, and the count of 3 shows that it stops as soon
  // as the process is gone.
  fake::setTickHook([&serverInfo](int tick) {
    if (tick == 3) fake::endProcess(serverInfo.processId, 0xC000013Au);
  });
  EXPECT_TRUE(plat::waitForProcess(serverInfo.process));
  EXPECT_EQ(fake::ticks(), 3);
  ASSERT_TRUE(plat::processExitCode(serverInfo.process, &code));
  EXPECT_EQ(code, 0xC000013Au);

  fake::setTickHook(nullptr);
  ASSERT_TRUE(plat::createProcess(command.data(), 0, nullptr, nullptr, nullptr, &serverInfo));
  EXPECT_FALSE(plat::waitForProcess(serverInfo.process));
  ASSERT_EQ(fake::hangs().size(), 1u);
  fake::reset();  // the hang was the point
}

// The timer procedure of the loop tests: counts ticks and quits at the third.
int gTicksSeen = 0;
// Kept in globals because a timer procedure is a plain function without a pointer to the caller's
// data. A test must clear them before it starts its loop.
std::vector<unsigned> gTickTimes;

void countingTick(plat::Window window, unsigned message, uintptr_t timerId, unsigned time) {
  EXPECT_EQ(message, 0x0113u);  // WM_TIMER
  EXPECT_EQ(timerId, 1u);
  gTickTimes.push_back(time);
  // The comparison is with exactly 3, so a count not set back to 0 would step past it and the loop
  // would never be told to quit. Killing the timer is separate from quitting and brings the live
  // timer count back to zero.
  if (++gTicksSeen == 3) {
    plat::killTimer(window, timerId);
    plat::postQuitMessage(0);
  }
}

TEST_F(FakePlatformTest, MessageLoopTicksTheTimerUntilQuit) {
  gTicksSeen = 0;
  gTickTimes.clear();
  std::vector<int> hookTicks;
  fake::setTickHook([&](int tick) { hookTicks.push_back(tick); });
  plat::Window window = plat::createSplashWindow(fake::moduleHandle());
  ASSERT_NE(window, nullptr);
  unsigned start = plat::tickCount();
  ASSERT_TRUE(plat::setTimer(window, 1, 100, countingTick));
  plat::runMessageLoop();
  // The fake clock moves by one timer period per tick, so the times are exact and no real time is
  // spent.
  EXPECT_THAT(gTickTimes, ElementsAre(start + 100, start + 200, start + 300));
  EXPECT_THAT(hookTicks, ElementsAre(1, 2, 3));
  // The loop takes the quit message out when it ends. If it stayed posted, the second loop below
  // would return before its first tick.
  EXPECT_FALSE(fake::quitPosted());
  EXPECT_EQ(fake::liveTimerCount(), 0);

  // A second pass: the tick numbers go on.
  gTicksSeen = 0;
  ASSERT_TRUE(plat::setTimer(window, 1, 100, countingTick));
  plat::runMessageLoop();
  EXPECT_THAT(hookTicks, ElementsAre(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(fake::loopRuns(), 2);
  EXPECT_THAT(fake::hangs(), IsEmpty());
}

// Neither kills its timer nor posts a quit, so only the tick limit can end a loop that runs on it.
void idleTick(plat::Window, unsigned, uintptr_t, unsigned) {}

TEST_F(FakePlatformTest, MessageLoopThatWouldHangIsRecordedAndReturns) {
  plat::runMessageLoop();  // no timer, no quit
  ASSERT_EQ(fake::hangs().size(), 1u);

  fake::setMaxTicks(50);
  ASSERT_TRUE(plat::setTimer(nullptr, 7, 100, idleTick));
  plat::runMessageLoop();
  EXPECT_EQ(fake::ticks(), 50);
  EXPECT_EQ(fake::hangs().size(), 2u);

  // A quit posted before the loop ends it at once, and the hook can post it.
  plat::postQuitMessage(4);
  // The idle timer is still alive, yet the tick count stays at 50: a pending quit is seen before
  // the next tick is run.
  plat::runMessageLoop();
  EXPECT_EQ(fake::ticks(), 50);
  // This loop runs ticks 51 and 52 and ends by its quit without a new hang. The limit of 50
  // therefore does not apply to the running total.
  fake::setTickHook([](int tick) {
    if (tick == 52) plat::postQuitMessage(0);
  });
  plat::runMessageLoop();
  EXPECT_EQ(fake::ticks(), 52);
  EXPECT_THAT(fake::quitCodes(), ElementsAre(4, 0));
  EXPECT_EQ(fake::hangs().size(), 2u);
}

}  // namespace
