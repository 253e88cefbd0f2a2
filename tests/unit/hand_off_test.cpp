// The hand-off of a second start's arguments: the line's form, the pipe's
// name, the second start that hands its tail on, and the running launcher
// that queues the lines for its application's input.
#include "shell/hand_off.h"

#include <string>
#include <vector>

#include "launcher_test.h"
#include "report/debug_log.h"
#include "shell/console_main.h"
#include "shell/hand_off_line.h"
#include "shell/instance_guard.h"
#include "shell/win_main.h"

namespace {

std::string encoded(const char* tail) {
  static char line[kHandOffLineSize];
  if (!encodeHandOffLine(line, tail)) return "<refused>";
  return line;
}

TEST(HandOffLine, KeepsEveryArgumentExact) {
  struct Case {
    const char* tail;
    const char* line;
  } cases[] = {
      {"", "\n"},
      {"   \t ", "\n"},
      {"a", "\"a\"\n"},
      {"a  \t b", "\"a\" \"b\"\n"},
      {"\"my file.txt\" x", "\"my file.txt\" \"x\"\n"},
      {"\"\"", "\"\"\n"},                  // an empty argument
      {"a \"\" b", "\"a\" \"\" \"b\"\n"},  // ... between two others
      {"\"tab\there\"", "\"tab\there\"\n"},
      {"C:\\dir\\file", "\"C:\\\\dir\\\\file\"\n"},  // backslashes before no quote stay
      {"\"C:\\dir\\\\\"", "\"C:\\\\dir\\\\\"\n"},    // 2n before a quote give n, and close
      {"a\\\"b", "\"a\\\"b\"\n"},                    // 2n+1 give n and a quote
      {"a\\\\\\\"b", "\"a\\\\\\\"b\"\n"},
      {"say\" hi \"there", "\"say hi there\"\n"},  // quotes group inside an argument
      {"\"unclosed arg", "\"unclosed arg\"\n"},
      {"line\nfeed\rreturn", "\"line\\nfeed\\rreturn\"\n"},
      // UTF-8 as it is: Greek, CJK, an emoji, U+00A0 (not a separator).
      {"\xCE\xA9mega \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x99\x82\xC2\xA0x",
       "\"\xCE\xA9mega\" \"\xE6\x97\xA5\xE6\x9C\xAC\" \"\xF0\x9F\x99\x82\xC2\xA0x\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, encoded(c.tail)) << c.tail;
}

// The line with its line feed and NUL fills the buffer at most: one byte
// more is refused, and nothing is left in the line.
TEST(HandOffLine, ALineThatDoesNotFitIsRefused) {
  // "x...x" quoted: length + 2 quotes + line feed + NUL.
  const size_t fits = kHandOffLineSize - 4;
  EXPECT_EQ(kHandOffLineSize - 1, encoded(std::string(fits, 'x').c_str()).size());
  EXPECT_EQ("<refused>", encoded(std::string(fits + 1, 'x').c_str()));
  // Escapes count twice.
  EXPECT_EQ("<refused>", encoded(std::string(fits / 2 + 1, '\\').c_str()));
  static char line[kHandOffLineSize];
  EXPECT_FALSE(encodeHandOffLine(line, std::string(kHandOffLineSize, 'y').c_str()));
  EXPECT_STREQ("", line);
}

TEST(HandOffPipeName, OnePerMutexUserAndSession) {
  struct Case {
    const char* mutex;
    const char* sid;
    unsigned session;
  } cases[] = {
      {"Vendor.App", "S-1-5-21-1000-2000-3000-1001", 1},
      {"Vendor.App", "S-1-5-21-1000-2000-3000-1002", 1},  // another user
      {"Vendor.App", "S-1-5-21-1000-2000-3000-1001", 2},  // the same user in another session
      {"Vendor.App2", "S-1-5-21-1000-2000-3000-1001", 1},
      {"Local\\Vendor.App", "S-1-5-21-1000-2000-3000-1001", 1},  // a backslash, which no pipe name holds
      {"Vendor App \xCE\xA9", "S-1-5-21-1000-2000-3000-1001", 1},
  };
  std::vector<std::string> names;
  for (const Case& c : cases) {
    char name[kPathSize];
    ASSERT_TRUE(handOffPipeName(name, c.mutex, c.sid, c.session)) << c.mutex;
    const std::string n = name;
    EXPECT_EQ(0u, n.find("\\\\.\\pipe\\Quorvane.")) << n;
    EXPECT_EQ(std::string::npos, n.find_first_of("\\/ \"", 9)) << n;  // nothing but the prefix's backslashes
    for (const std::string& other : names) EXPECT_NE(other, n);
    names.push_back(n);
  }
  char name[kPathSize];
  ASSERT_TRUE(handOffPipeName(name, "Vendor.App", "S-1-5-21-1000-2000-3000-1001", 7));
  EXPECT_EQ(0u, std::string(name).find("\\\\.\\pipe\\Quorvane.7.S-1-5-21-1000-2000-3000-1001.")) << name;
  EXPECT_EQ(16u, std::string(name).size() - std::string(name).rfind('.') - 1);  // the hash's hexadecimal digits
  // A Global\ mutex is one for every session: so is its pipe.
  char a[kPathSize], b[kPathSize];
  ASSERT_TRUE(handOffPipeName(a, "Global\\Vendor.App", "S-1-5-21-1", 1));
  ASSERT_TRUE(handOffPipeName(b, "global\\Vendor.App", "S-1-5-21-1", 2));
  EXPECT_EQ(0u, std::string(a).find("\\\\.\\pipe\\Quorvane.Global.S-1-5-21-1."));
  EXPECT_STRNE(a, b);  // the mutex's name is case-sensitive, its prefix not
  // The longest SID still gives a name within the system's 256 characters.
  std::string sid = "S-1-5";
  for (int i = 0; i < 15; ++i) sid += "-4294967295";
  ASSERT_TRUE(handOffPipeName(name, "Vendor.App", sid.c_str(), 4294967295u));
  EXPECT_LE(std::string(name).size(), 256u);
}

class HandOff : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    configure({{CFG_ERROR_TITLE, "Titel"},
               {MSG_STARTUP_FAILED, "Start failed"},
               {CFG_RUNTIME_PATHS, "C:\\jre"},
               {CFG_MAIN_CLASS, "com.example.Main"},
               {CFG_INSTANCE_MUTEX, "Vendor.App"},
               {CFG_HAND_OFF_ARGUMENTS, "true"}});
    installRuntime("C:\\jre");
    char name[kPathSize];
    ASSERT_TRUE(handOffPipeName(name, "Vendor.App", "S-1-5-21-1000-2000-3000-1001", 1));
    pipe_ = name;
  }
  int run(const std::string& commandLine) {
    fake::setCommandLine(commandLine);
    return WinMain(fake::moduleHandle(), nullptr, commandLineTail(commandLine), plat::kShowDefault);
  }
  static const char* commandLineTail(const std::string& line) { return line.c_str() + line.find(' ') + 1; }
  // The first start's guard alone, with its log.
  static void claimOnly() {
    gState.instanceHandOff = &kInstanceHandOff;
    ASSERT_EQ(1, openLogFor("--qvn-debug", "C:\\Apps\\tool.exe", 7));
    ASSERT_TRUE(claimInstanceMutex());
  }
  std::string pipe_;
};

// A second start sends its tail, the switches removed, and ends with 2
// once the running instance has answered; it starts nothing.
TEST_F(HandOff, ASecondStartHandsItsArgumentsOnAndEndsWithTwo) {
  fake::addForeignMutex("Vendor.App");
  for (char answer : {kHandOffTaken, kHandOffDropped}) {
    fake::addPipeServer(pipe_, plat::kPipeAnswered, answer);
    EXPECT_EQ(2, run("tool.exe --qvn-debug \"Dokument 1.txt\" \"\" C:\\x\\"));
    EXPECT_TRUE(childCalls().empty());
    EXPECT_TRUE(fake::listeningPipeName().empty());
  }
  EXPECT_EQ(std::vector<std::string>(2, "\"Dokument 1.txt\" \"\" \"C:\\\\x\\\\\"\n"), fake::messagesSent());
  EXPECT_NE(std::string::npos, log().find("Hand-off pipe:\t" + pipe_ + "\n"));
  EXPECT_NE(std::string::npos, log().find("Hand-off:\tThe running instance took the arguments.\n"));
  EXPECT_NE(std::string::npos, log().find("Hand-off:\tThe running instance dropped the arguments.\n"));
}

// Non-ASCII arguments go as UTF-8 from the wide command line, whatever the
// code page: the narrow line would have '?' in their place.
TEST_F(HandOff, TheArgumentsGoInUtf8FromTheWideCommandLine) {
  fake::addForeignMutex("Vendor.App");
  fake::addPipeServer(pipe_, plat::kPipeAnswered);
  fake::setCommandLineUtf8("\"C:\\Apps\\tool.exe\" \xCE\xA9.txt");
  fake::setCommandLineOutsideCodePage(true);
  EXPECT_EQ(2, WinMain(fake::moduleHandle(), nullptr, "?.txt", plat::kShowDefault));
  EXPECT_EQ(std::vector<std::string>{"\"\xCE\xA9.txt\"\n"}, fake::messagesSent());
}

// No instance takes them (its launcher crashed, its pipe went with it; or
// it does not answer in time): this start starts the application and
// listens in its place. A pipe that is not the user's gets nothing.
TEST_F(HandOff, WithoutAnInstanceThatAnswersTheStartGoesOn) {
  struct Case {
    bool server;
    plat::PipeSend outcome;
    int status;
    size_t children;
  } cases[] = {
      {false, plat::kPipeNoServer, 0, 1},
      {true, plat::kPipeNoAnswer, 0, 1},
      {true, plat::kPipeNotOurs, 2, 0},
  };
  for (const Case& c : cases) {
    fake::reset();
    SetUp();
    fake::addForeignMutex("Vendor.App");
    if (c.server) fake::addPipeServer(pipe_, c.outcome);
    // The child ends at once, so that the waiting launcher ends too.
    childEndsWith("C:\\jre\\bin\\javaw.exe", {0});
    EXPECT_EQ(c.status, run("tool.exe --qvn-debug a")) << c.outcome;
    EXPECT_EQ(c.children, childCalls().size()) << c.outcome;
    EXPECT_EQ(c.children == 1 ? pipe_ : "", fake::listeningPipeName()) << c.outcome;
  }
}

TEST_F(HandOff, ArgumentsTooLongToHandOnAreRefusedWithAMessage) {
  fake::addForeignMutex("Vendor.App");
  fake::addPipeServer(pipe_, plat::kPipeAnswered);
  EXPECT_EQ(1, run("tool.exe " + std::string(kHandOffLineSize, 'x')));
  EXPECT_TRUE(fake::messagesSent().empty());
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ(std::string("Start failed\n\n") + kHandOffTooLongReason, fake::messageBoxes()[0].text);
  EXPECT_TRUE(childCalls().empty());
}

// The first start listens, gives its child the input pipe's read end, and
// waits although it is not configured to; every line a later start sends
// reaches the application's input whole, in order, and is answered.
TEST_F(HandOff, TheFirstStartHandsTheLinesToItsApplicationsInput) {
  fake::ProcessScript script;
  script.neverEnds = true;
  fake::scriptProgram("C:\\jre\\bin\\javaw.exe", script);
  fake::setTickHook([](int tick) {
    if (tick == 1) {
      fake::connectClient("\"a b\" \"\xCE\xA9\"\n");
      fake::connectClient("\"second\"\n");
    }
    if (tick == 2) fake::connectClient("no line");
    if (tick == 3) fake::connectClient("two\nlines\n");
    if (tick == 5) fake::endProcess(fake::processCalls().back().processId, 4);
  });
  EXPECT_EQ(4, run("tool.exe --qvn-debug --qvn-dont-wait first"));
  ASSERT_EQ(1u, childCalls().size());
  EXPECT_EQ(pipe_, fake::listeningPipeName());
  ASSERT_NE(nullptr, childCalls()[0].stdInput);
  EXPECT_TRUE(fake::handleIsInheritable(childCalls()[0].stdInput));
  EXPECT_EQ("\"a b\" \"\xCE\xA9\"\n\"second\"\n", fake::childInput());
  EXPECT_EQ("1100", fake::pipeAnswers());
  // Each line taken lets the application raise its window itself.
  EXPECT_EQ(std::vector<unsigned>(2, childCalls()[0].processId), fake::foregroundAllowed());
  EXPECT_NE(std::string::npos, log().find("Hand-off:\t9 bytes for the application.\n"));
  EXPECT_NE(std::string::npos, log().find("Hand-off:\t7 bytes dropped (no room, or no line).\n"));
}

// An application that reads nothing: its input fills, the queue takes two
// whole lines' worth more, and then lines are dropped and answered so,
// without a wait. What the input takes later goes on where it stopped.
TEST_F(HandOff, AFloodIsQueuedThenDroppedWithoutWaiting) {
  claimOnly();
  ASSERT_NE(nullptr, gState.handOffPipe);
  fake::setChildInputRoom(10);
  // Four such lines fill the queue but for a few bytes.
  const std::string line = "\"" + std::string(kHandOffLineSize / 2 - 6, 'x') + "\"\n";
  for (int i = 0; i < 6; ++i) fake::connectClient(line);
  serveHandOff();
  EXPECT_EQ("111100", fake::pipeAnswers());
  EXPECT_EQ(line.substr(0, 10), fake::childInput());
  EXPECT_EQ(4 * line.size() - 10, gState.handOffQueued);
  fake::setChildInputRoom(-1);
  serveHandOff();
  EXPECT_EQ(4 * line.size(), fake::childInput().size());
  EXPECT_EQ(std::string(4, '1') + "00", fake::pipeAnswers());
  EXPECT_EQ(0u, gState.handOffQueued);
  fake::breakChildInput();
  fake::connectClient("\"late\"\n");
  serveHandOff();
  EXPECT_EQ(0u, gState.handOffQueued);
  closeDebugLog();
  EXPECT_NE(std::string::npos, log().find("Hand-off:\tThe application's input is closed; 7 bytes dropped.\n"));
}

// A pipe whose name someone else took: the start goes on without listening
// (and without the input pipe), as one without a hand-off.
TEST_F(HandOff, APipeNameTakenLeavesTheStartAsWithoutHandOff) {
  fake::failListenOnPipe(5);
  childEndsWith("C:\\jre\\bin\\javaw.exe", {0});
  EXPECT_EQ(0, run("tool.exe --qvn-debug"));
  EXPECT_EQ(nullptr, childCalls().at(0).stdInput);
  EXPECT_EQ(0, fake::loopRuns());
  EXPECT_NE(
      std::string::npos,
      log().find("Hand-off:\tThe pipe cannot be made (its name is taken); later starts' arguments are not taken.\n"));
}

// The console launcher has no hand-off, even with the resource made by
// hand: a second start ends with 2 as ever, sends nothing and listens on
// nothing; a first start gives its child no input pipe.
TEST_F(HandOff, TheConsoleLauncherHasNone) {
  fake::addForeignMutex("Vendor.App");
  fake::addPipeServer(pipe_, plat::kPipeAnswered);
  EXPECT_EQ(2u, consoleMain("a.txt"));
  EXPECT_TRUE(fake::messagesSent().empty());
  EXPECT_TRUE(fake::listeningPipeName().empty());
}

}  // namespace
