// Reading the configuration resources: texts, booleans, integers, absence.
#include "config/config_resources.h"

#include <cstring>

#include "launcher_test.h"
#include "platform/platform.h"
#include "report/debug_log.h"

namespace {

// Checks the resource readers for texts, booleans and integers against resources placed in the
// fake module. Absent, unreadable, over-long and unterminated values are told apart by the return
// value, the buffer, the last error and the log. The fixture sets the module handle before the
// reads, and openLog opens the log directly at the normal or detailed level, without switches on a
// command line.
class ConfigResources : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    gState.moduleHandle = fake::moduleHandle();
  }
  void openLog(bool detailed) {
    gState.logFile = plat::openAppendStream(kLogPath);
    gState.debugAll = detailed ? 1 : 0;
  }
};

TEST_F(ConfigResources, ReadsTheTextUpToItsNul) {
  configure({{CFG_ERROR_TITLE, "Das Programm kann nicht gestartet werden"}});
  char title[128];
  // Filled with x so that the text can end only at a NUL written by the read.
  memset(title, 'x', sizeof title);
  EXPECT_EQ(1, readConfigString<CFG_ERROR_TITLE>(title));
  EXPECT_STREQ("Das Programm kann nicht gestartet werden", title);
}

TEST_F(ConfigResources, WindowsCodePageBytesArriveUnchanged) {
  // The length 11 counts the ten letters and the NUL; without it the string would stop before the
  // NUL.
  fake::setResource(103, std::string("ben\xF6tigten\0", 11));
  char message[1024] = {};
  readConfigString<MSG_WRONG_RUNTIME_VERSION>(message);
  EXPECT_STREQ("ben\xF6tigten", message);
}

TEST_F(ConfigResources, AbsentEmptiesTheBufferAndClearsTheLastError) {
  char title[128] = "Quorvane";
  plat::setLastError(5);
  EXPECT_EQ(0, readConfigString<CFG_ERROR_TITLE>(title));
  EXPECT_STREQ("", title);
  EXPECT_EQ(0u, plat::lastError());
}

TEST_F(ConfigResources, OnlyTheNeutralLanguageCounts) {
  fake::setResource(10, std::string("German\0", 7), kConfigResourceType, 0x0407);
  char title[128] = {};
  EXPECT_EQ(0, readConfigString<CFG_ERROR_TITLE>(title));
  EXPECT_STREQ("", title);
}

TEST_F(ConfigResources, UnreadableLeavesBufferAndLastErrorAlone) {
  // An unreadable resource also returns 0, but the last error stays 1812 where absence clears it
  // to 0, so a caller can tell the two apart; the default in the buffer survives too.
  fake::setResourceUnreadable(10, 1812);
  char title[128] = "Quorvane";
  EXPECT_EQ(0, readConfigString<CFG_ERROR_TITLE>(title));
  EXPECT_STREQ("Quorvane", title);
  EXPECT_EQ(1812u, plat::lastError());
}

TEST_F(ConfigResources, AValueWithoutNulEndsAtTheResourceEnd) {
  fake::setResource(15, "com.example.Main");  // no terminating NUL
  char mainClass[260];
  memset(mainClass, 'x', sizeof mainClass);
  EXPECT_EQ(1, readConfigString<CFG_MAIN_CLASS>(mainClass));
  EXPECT_STREQ("com.example.Main", mainClass);
}

TEST_F(ConfigResources, AValueLongerThanItsBufferIsCutAndLogged) {
  openLog(false);
  configure({{CFG_INSTANCE_MUTEX, std::string(200, 'm')}});
  char name[128];
  EXPECT_EQ(1, readConfigString<CFG_INSTANCE_MUTEX>(name));
  // 127 characters and the NUL fill the 128 bytes; the cut value still counts as read, with 1
  // returned.
  EXPECT_EQ(std::string(127, 'm'), name);
  closeDebugLog();
  EXPECT_EQ("Warning:\tResource 23 cut to 127 characters.\n", log());
}

TEST_F(ConfigResources, BooleansAreTrueOnlyForExactlyTrue) {
  struct Case {
    const char* stored;  // null: no resource
    int expected;
  } cases[] = {{"true", 1},  {"True", 0},  {"TRUE", 0}, {"1", 0},     {"yes", 0},
               {"true ", 0}, {" true", 0}, {"", 0},     {nullptr, 0}, {"truefalse", 0}};
  for (const Case& c : cases) {
    fake::removeResource(4);
    if (c.stored != nullptr) configure({{CFG_SPLASH_ENABLED, c.stored}});
    EXPECT_EQ(c.expected, readConfigBool(CFG_SPLASH_ENABLED)) << (c.stored ? c.stored : "(absent)");
  }
}

TEST_F(ConfigResources, IntegersAreTheLeadingDecimalNumber) {
  struct Case {
    const char* stored;  // null: no resource
    int expected;
  } cases[] = {{"32", 32},      {"  64", 64}, {"-5", -5},
               {"128abc", 128}, {"abc", 0},   {"", 0},
               {nullptr, 0},    {"0x20", 0},  {"9999999999999999999", 2147483647}};
  for (const Case& c : cases) {
    fake::removeResource(20);
    if (c.stored != nullptr) configure({{CFG_PROCESS_PRIORITY, c.stored}});
    EXPECT_EQ(c.expected, readConfigInt(CFG_PROCESS_PRIORITY)) << (c.stored ? c.stored : "(absent)");
  }
}

TEST_F(ConfigResources, SmallValuesHoldNineteenCharacters) {
  // Booleans and integers are read into 20 bytes: a longer value is cut and
  // never matches "true" by accident.
  configure({{CFG_SPLASH_ENABLED, "true" + std::string(30, ' ')}, {CFG_PROCESS_PRIORITY, "1234567890123456789999"}});
  // Cut to 19 characters the value is "true" and 15 blanks, still no match.
  EXPECT_EQ(0, readConfigBool(CFG_SPLASH_ENABLED));
  // The 22 digits are cut to 1234567890123456789, which is still over the int range and so held at
  // its top.
  EXPECT_EQ(2147483647, readConfigInt(CFG_PROCESS_PRIORITY));
}

TEST_F(ConfigResources, DetailedLevelLogsEveryRead) {
  openLog(true);
  configure({{CFG_ERROR_TITLE, "Titel"}});
  char buffer[128];
  readConfigString<CFG_ERROR_TITLE>(buffer);
  readConfigString<CFG_MAX_RUNTIME_VERSION>(buffer);
  readConfigBool(CFG_SPLASH_ENABLED);
  closeDebugLog();
  EXPECT_EQ("Resource 10:\tTitel\nResource 3:\t<NULL>\nResource 4:\t<NULL>\n", log());
}

TEST_F(ConfigResources, NormalLevelAndClosedLogWriteNothing) {
  configure({{CFG_ERROR_TITLE, "Titel"}});
  char buffer[128];
  readConfigString<CFG_ERROR_TITLE>(buffer);  // no log open
  openLog(false);
  readConfigString<CFG_ERROR_TITLE>(buffer);
  readConfigString<CFG_MAX_RUNTIME_VERSION>(buffer);
  closeDebugLog();
  EXPECT_EQ("", log());
}

TEST_F(ConfigResources, NothingIsCached) {
  configure({{CFG_MIN_RUNTIME_VERSION, "11"}});
  char version[128];
  readConfigString<CFG_MIN_RUNTIME_VERSION>(version);
  // Replaces the resource between two reads; a kept copy would still give 11.
  configure({{CFG_MIN_RUNTIME_VERSION, "17"}});
  readConfigString<CFG_MIN_RUNTIME_VERSION>(version);
  EXPECT_STREQ("17", version);
}

}  // namespace
