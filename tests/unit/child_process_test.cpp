// Starting and releasing the child process.
#include "shell/child_process.h"

#include <string>

#include "launcher_test.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// Checks startChild and releaseChild against the fake platform: the command line and creation
// flags that reach process creation, the exit code, the last error, and what stays in
// gState.child. The fixture creates the Java program in the fake file system and writes its path
// straight into gState.launcherPath, so no preparation has to run first. A successful start is
// paired with releaseChild, which closes the process and thread handles.
class ChildProcess : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    fake::addFile("C:\\Program Files\\Java\\jre\\bin\\javaw.exe");
    text::copy(gState.launcherPath, "C:\\Program Files\\Java\\jre\\bin\\javaw.exe");
  }
};

TEST_F(ChildProcess, QuotesThePathAndKeepsTheBlankBeforeEmptyArguments) {
  // Starts at 99 so that the 0 expected below can only come from startChild.
  unsigned exitCode = 99;
  ASSERT_NE(0, startChild(&exitCode));
  EXPECT_EQ(0u, exitCode);
  ASSERT_EQ(1u, fake::processCalls().size());
  EXPECT_EQ("\"C:\\Program Files\\Java\\jre\\bin\\javaw.exe\" ", fake::processCalls()[0].commandLine);
  EXPECT_EQ(0u, fake::processCalls()[0].creationFlags);
  EXPECT_NE(0u, gState.child.processId);
  releaseChild();
  EXPECT_EQ(0, fake::openHandleCount(fake::kProcessHandle));
  EXPECT_EQ(0, fake::openHandleCount(fake::kThreadHandle));
}

TEST_F(ChildProcess, PassesThePriorityClassUnchecked) {
  for (unsigned priority : {32u, 64u, 128u, 12345u}) {
    gState.priorityClass = priority;
    unsigned exitCode = 0;
    ASSERT_NE(0, startChild(&exitCode));
    EXPECT_EQ(priority, fake::processCalls().back().creationFlags);
    releaseChild();
  }
}

TEST_F(ChildProcess, AFailedStartStoresAllBitsAndLeavesTheChildZeroed) {
  // With the program gone the start fails with 2, the system's code for a file not found, and the
  // null handles leave nothing to release.
  fake::removePath("C:\\Program Files\\Java\\jre\\bin\\javaw.exe");
  unsigned exitCode = 0;
  EXPECT_EQ(0, startChild(&exitCode));
  EXPECT_EQ(0xFFFFFFFFu, exitCode);
  EXPECT_EQ(2u, plat::lastError());
  EXPECT_EQ(nullptr, gState.child.process);
  EXPECT_EQ(nullptr, gState.child.thread);
  EXPECT_EQ(0u, gState.child.processId);
}

TEST_F(ChildProcess, ACommandLineOverTheSystemLimitIsRefusedNotCut) {
  // The path, its quotes and the blank take 42 characters; 32766 in all are
  // what the system starts, one more it refuses.
  std::string fits(32766 - 42, 'a');
  text::copy(gState.launcherArgs, fits.c_str());
  unsigned exitCode = 0;
  ASSERT_NE(0, startChild(&exitCode));
  EXPECT_EQ(32766u, fake::processCalls().back().commandLine.size());
  releaseChild();

  text::append(gState.launcherArgs, "b");
  EXPECT_EQ(0, startChild(&exitCode));
  EXPECT_EQ(0xFFFFFFFFu, exitCode);
  EXPECT_EQ(206u, plat::lastError());
  // The refused start adds no call: the one counted is the start that fitted.
  EXPECT_EQ(1u, fake::processCalls().size());
}

}  // namespace
