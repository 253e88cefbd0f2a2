// The single-instance guard: the named mutex and the running instance's
// window.
#include "shell/instance_guard.h"

#include <string>
#include <vector>

#include "launcher_test.h"
#include "platform/platform.h"
#include "report/debug_log.h"

namespace {

class InstanceGuard : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    ASSERT_EQ(1, openLogFor("--qvn-debug", "C:\\Apps\\tool.exe", 7));
  }
  void TearDown() override {
    closeDebugLog();
    LauncherTest::TearDown();
  }
  // The log after its header.
  static std::string lines() {
    std::string text = log();
    size_t header = text.find("CmdLine:");
    return text.substr(text.find('\n', header) + 1);
  }
};

// A missing name and an empty one are treated alike: the start goes on, and the platform is not
// even asked for a mutex.
TEST_F(InstanceGuard, NoMutexNameMeansNoGuard) {
  EXPECT_NE(0, claimInstanceMutex());
  configure({{CFG_INSTANCE_MUTEX, ""}});
  EXPECT_NE(0, claimInstanceMutex());
  EXPECT_TRUE(fake::mutexRequests().empty());
  EXPECT_EQ(0, fake::openHandleCount(fake::kMutexHandle));
  EXPECT_EQ("", lines());
}

TEST_F(InstanceGuard, FirstInstanceHoldsAnInheritableMutex) {
  configure({{CFG_INSTANCE_MUTEX, "QvnTool"}});
  EXPECT_NE(0, claimInstanceMutex());
  EXPECT_EQ(std::vector<std::string>{"QvnTool"}, fake::mutexRequests());
  EXPECT_TRUE(fake::mutexExists("QvnTool"));
  EXPECT_EQ(1, fake::openHandleCount(fake::kMutexHandle));
  EXPECT_EQ("Create mutex:\tQvnTool\n", lines());

  // A process started afterwards inherits it, so it outlives the launcher.
  fake::addFile("C:\\app.exe");
  char commandLine[] = "C:\\app.exe";
  plat::ProcessInfo child = {};
  ASSERT_TRUE(plat::createProcess(commandLine, 0, nullptr, nullptr, nullptr, &child));
  ASSERT_EQ(1u, fake::processCalls().back().inheritedHandles.size());
  EXPECT_TRUE(fake::handleIsInheritable(fake::processCalls().back().inheritedHandles[0]));
  plat::closeHandle(child.thread);
  plat::closeHandle(child.process);
}

TEST_F(InstanceGuard, AnExistingMutexTurnsTheStartBack) {
  configure({{CFG_INSTANCE_MUTEX, "QvnTool"}});
  fake::addForeignMutex("QvnTool");
  EXPECT_EQ(0, claimInstanceMutex());
  EXPECT_EQ(
      "Create mutex:\tQvnTool\n"
      "Error:\t\tInstance already exists.\n",
      lines());
}

// If the mutex cannot be created, the launch goes ahead without a guard, and the log shows only
// the attempt, with no error line.
TEST_F(InstanceGuard, OnlyAnExistingMutexOfTheSameNameStopsTheLaunch) {
  struct Case {
    const char* name;
    const char* foreign;   // held by another instance, null: none
    unsigned createError;  // the mutex cannot be created, 0: it can
  } cases[] = {
      {"QvnTool", "qvntool", 0},  // kernel object names are case-sensitive
      {"QvnTool", nullptr, 6},    // the name belongs to an object of another kind
      {"QvnTool", nullptr, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.createError));
    TearDown();
    SetUp();
    configure({{CFG_INSTANCE_MUTEX, c.name}});
    if (c.foreign != nullptr) fake::addForeignMutex(c.foreign);
    if (c.createError != 0) fake::failCreateMutex(c.createError);
    EXPECT_NE(0, claimInstanceMutex());
    EXPECT_EQ("Create mutex:\tQvnTool\n", lines());
  }
}

// A missing title finds nothing even though a window is there. An empty title that is configured
// behaves differently: it is contained in any title, so the topmost window matches.
TEST_F(InstanceGuard, WithoutATitleNoWindowIsLookedFor) {
  fake::addWindow("Tav", 4001, true);
  EXPECT_EQ(nullptr, locateInstanceWindow());
}

// The match is by substring and case-sensitive, so TAV and tav do not count for Tav. Visibility
// plays no part: the hidden window at index 1 is chosen ahead of the visible one below it.
TEST_F(InstanceGuard, TheFirstWindowFromTheTopWhoseTitleHoldsTheConfiguredOne) {
  struct Window {
    const char* title;
    bool visible;
  };
  struct Case {
    const char* wanted;
    std::vector<Window> windows;  // top of the Z order first
    int found;                    // index into windows, -1: none
  } cases[] = {
      {"Tav", {{"Editor", true}, {"Tav 2.6 - report.txt", true}}, 1},
      {"", {{"Editor", true}, {"Tav", true}}, 0},
      {"Tav", {{"Editor", true}, {"Tav - a.txt", true}, {"Tav - b.txt", true}}, 1},
      {"Tav", {{"Editor", true}, {"Tav - hidden", false}, {"Tav", true}}, 1},
      {"Tav", {{"TAV", true}, {"tav", true}}, -1},
      {"Tav", {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("wanted \"") + c.wanted + "\" among " + std::to_string(c.windows.size()));
    TearDown();
    SetUp();
    configure({{CFG_INSTANCE_TITLE, c.wanted}});
    std::vector<plat::Window> added;
    // Handles are collected in the order of the table, so that the expected index can be turned
    // into a window.
    for (const Window& w : c.windows) added.push_back(fake::addWindow(w.title, 4000, w.visible));
    EXPECT_EQ(c.found < 0 ? nullptr : added[c.found], locateInstanceWindow());
  }
}

TEST_F(InstanceGuard, TitlesAreComparedOnTheir126FirstCharacters) {
  configure({{CFG_INSTANCE_TITLE, "Tav"}});
  // After 124 characters, Tav would take positions 125 to 127, and only "Ta" lies within the first
  // 126. With 123 in front it ends exactly at 126 and is found.
  plat::Window beyond = fake::addWindow(std::string(124, 'x') + "Tavern", 4000, true);
  EXPECT_EQ(nullptr, locateInstanceWindow());
  plat::Window within = fake::addWindow(std::string(123, 'x') + "Tavern", 4000, true);
  EXPECT_EQ(within, locateInstanceWindow());
  // Removed so that the last search can succeed only through the retitled window, which now
  // matches at the same position.
  fake::removeWindow(within);
  fake::setWindowTitle(beyond, std::string(123, 'x') + "Tav");
  EXPECT_EQ(beyond, locateInstanceWindow());
}

}  // namespace
