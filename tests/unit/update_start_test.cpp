// The launcher's start of the update check: only with [update], detached,
// at most as often as update.check says, the stamp in the user folder, and
// every failure a log line that keeps the start going.
#include "shell/update_start.h"

#include <string>
#include <vector>

#include "launcher_test.h"
#include "platform/text.h"

namespace {

const char kLocal[] = "C:\\Users\\u\\AppData\\Local";
const char kStamp[] = "C:\\Users\\u\\AppData\\Local\\Quorvane\\Show-Args.update-check";
const uint64_t kHour = 36000000000ULL;

class UpdateStart : public LoggedLauncherTest {
 protected:
  void SetUp() override {
    LoggedLauncherTest::SetUp();
    fake::addDirectory(kLocal);
    fake::setEnvVar("LOCALAPPDATA", kLocal);
    fake::setExecutablePath("C:\\Apps\\Show\\show.exe");
  }
  static void withUpdate(const char* check) {
    configure({{CFG_UPDATE_FEED, "https://example.com/feed.json"},
               {CFG_UPDATE_CHECK, check},
               {CFG_UPDATE_APPLICATION, "Show/Args"}});
  }
};

TEST_F(UpdateStart, WithoutUpdateNothingIsStartedOrWritten) {
  startUpdateCheckIfDue();
  EXPECT_TRUE(fake::detachedStarts().empty());
  EXPECT_FALSE(fake::fileExists(kStamp));
  EXPECT_EQ(log().find("Update check"), std::string::npos);
}

TEST_F(UpdateStart, DailyStartsOncePerDayAndEveryStartAlways) {
  withUpdate("daily");
  const std::string command = "\"C:\\Apps\\Show\\quorvane-update.exe\" check \"C:\\Apps\\Show\\show.exe\"";
  startUpdateCheckIfDue();
  ASSERT_EQ(fake::detachedStarts(), std::vector<std::string>{command});
  ASSERT_TRUE(fake::fileExists(kStamp)) << log();
  EXPECT_NE(log().find("Update check:\tstarted " + command + "\n"), std::string::npos);
  // The stamp's time against the clock: an hour later not due, a day later due,
  // a stamp from the future (the clock set back) due.
  const uint64_t written = fake::fileWriteTime(kStamp);
  struct Case {
    uint64_t now;
    bool due;
  } cases[] = {{written + kHour, false},
               {written + 24 * kHour - 1, false},
               {written + 24 * kHour, true},
               {written - kHour, true}};
  for (const Case& c : cases) {
    fake::setFileWriteTime(kStamp, written);
    fake::setSystemTime(c.now);
    size_t before = fake::detachedStarts().size();
    startUpdateCheckIfDue();
    EXPECT_EQ(fake::detachedStarts().size(), before + (c.due ? 1 : 0)) << c.now - written;
  }
  EXPECT_NE(log().find("Update check:\tnot due (the last one started less than a day ago)\n"), std::string::npos);
  fake::setFileWriteTime(kStamp, written);
  fake::setSystemTime(written + kHour);
  withUpdate("every_start");
  size_t before = fake::detachedStarts().size();
  startUpdateCheckIfDue();
  EXPECT_EQ(fake::detachedStarts().size(), before + 1);
}

TEST_F(UpdateStart, FailuresOnlyLog) {
  withUpdate("every_start");
  fake::failDetachedStarts(2);
  startUpdateCheckIfDue();
  EXPECT_NE(log().find("Update check:\tnot started (quorvane-update.exe: error 2)\n"), std::string::npos) << log();
  EXPECT_FALSE(fake::fileExists(kStamp));  // tried again at the next start
  fake::setEnvVar("LOCALAPPDATA", "");
  startUpdateCheckIfDue();
  EXPECT_NE(log().find("Update check:\tnot started (no user folder for its stamp)\n"), std::string::npos);
  EXPECT_EQ(fake::detachedStarts().size(), 1u);
}

// A per-user MSI or folder installation with ready.txt, and a folder whose
// files' walk is under way, hand over to the applier with the launcher's
// own process ID, path and tail; a folder's version on trial starts, marked;
// anything else starts as it is.
TEST_F(UpdateStart, AReadyUpdateIsHandedOverWithTheTail) {
  const std::string kState = "C:\\Users\\u\\AppData\\Local\\Quorvane\\updates\\Show-Args\\";
  const std::string command =
      "\"C:\\Apps\\Show\\quorvane-update.exe\" apply 1000 \"C:\\Apps\\Show\\show.exe\" "
      "-x \"a b\"";
  using H = UpdateHandOver;
  struct Case {
    const char* what;
    const char* install;
    const char* stateFile;  // "" for none
    int failStart;          // the detached start's error, 0 for none
    H outcome;
    bool trial;
    const char* log;  // "" for no line
  } cases[] = {
      {"msi and ready", "msi", "ready.txt", 0, H::HandedOver, false, "Update:\t\thanded over to "},
      {"msi, nothing ready", "msi", "", 0, H::None, false, ""},
      {"msi ignores a folder's journal", "msi", "swapping.txt", 0, H::None, false, ""},
      {"a folder, ready", "folder", "ready.txt", 0, H::HandedOver, false, "Update:\t\thanded over to "},
      {"a folder's walk under way", "folder", "swapping.txt", 0, H::HandedOver, false, "Update:\t\thanded over to "},
      {"a folder's version on trial", "folder", "trial.txt", 0, H::None, true, "a new version on trial"},
      {"per machine", "machine", "ready.txt", 0, H::None, false, ""},
      {"the applier does not start", "msi", "ready.txt", 2, H::None, false,
       "Update:\t\tnot applied (quorvane-update.exe: error 2)\n"},
      {"nor for a walk under way, which refuses the start", "folder", "swapping.txt", 2, H::Refused, false,
       "Update:\t\tnot applied (quorvane-update.exe: error 2)\n"},
  };
  for (const Case& c : cases) {
    configure({{CFG_UPDATE_FEED, "https://example.com/feed.json"},
               {CFG_UPDATE_INSTALL, c.install},
               {CFG_UPDATE_APPLICATION, "Show/Args"}});
    gState.updateTrial = 0;
    text::clear(gState.failureReason);
    const std::string file = kState + c.stateFile;
    if (c.stateFile[0] != '\0') fake::addFile(file.c_str(), "1.1.0\n");
    if (c.failStart != 0) fake::failDetachedStarts(static_cast<unsigned>(c.failStart));
    size_t before = fake::detachedStarts().size();
    size_t logged = log().size();
    EXPECT_EQ(handOverReadyUpdate("-x \"a b\""), c.outcome) << c.what;
    EXPECT_EQ(gState.updateTrial != 0, c.trial) << c.what;
    EXPECT_EQ(gState.failureReason[0] != '\0', c.outcome == H::Refused) << c.what;
    std::vector<std::string> started(fake::detachedStarts().begin() + static_cast<long>(before),
                                     fake::detachedStarts().end());
    const bool tried = c.outcome == H::HandedOver || c.failStart != 0;
    EXPECT_EQ(started, tried ? std::vector<std::string>{command} : std::vector<std::string>{}) << c.what;
    std::string line = log().substr(logged);
    if (c.log[0] == '\0') {
      EXPECT_EQ(line.find("Update"), std::string::npos) << c.what << ": " << line;
    } else {
      EXPECT_NE(line.find(c.log), std::string::npos) << c.what << ": " << line;
    }
    if (c.stateFile[0] != '\0') fake::removePath(file.c_str());
  }
}

// The version on trial: taken back with the tail once, kept once; neither
// without a trial.
TEST_F(UpdateStart, ATrialIsTakenBackOrKeptOnce) {
  const std::string back = "\"C:\\Apps\\Show\\quorvane-update.exe\" back 1000 \"C:\\Apps\\Show\\show.exe\" -x";
  const std::string accept = "\"C:\\Apps\\Show\\quorvane-update.exe\" accept \"C:\\Apps\\Show\\show.exe\"";
  gState.updateTrial = 0;
  EXPECT_FALSE(handBackTrialUpdate("-x"));
  acceptTrialUpdate();
  EXPECT_TRUE(fake::detachedStarts().empty());
  gState.updateTrial = 1;
  EXPECT_TRUE(handBackTrialUpdate("-x"));
  EXPECT_FALSE(handBackTrialUpdate("-x"));
  gState.updateTrial = 1;
  acceptTrialUpdate();
  acceptTrialUpdate();
  EXPECT_EQ(fake::detachedStarts(), (std::vector<std::string>{back, accept}));
}

// A failed preparation is reported with the last-error code it left: the
// look for a version on trial (resources, the state folder) keeps it, with
// [update] and without.
TEST_F(UpdateStart, AFailedPreparationKeepsItsErrorCodeForTheReport) {
  for (bool update : {false, true}) {
    SCOPED_TRACE(update ? "with [update]" : "without");
    if (update) {
      configure({{CFG_UPDATE_FEED, "https://example.com/feed.json"},
                 {CFG_UPDATE_INSTALL, "folder"},
                 {CFG_UPDATE_APPLICATION, "Show/Args"}});
    }
    plat::setLastError(5);
    EXPECT_EQ(updateBeforeLaunch(false, "-x"), BeforeLaunch::Failed);
    EXPECT_EQ(plat::lastError(), 5u);
    EXPECT_TRUE(fake::detachedStarts().empty());
  }
}

}  // namespace
