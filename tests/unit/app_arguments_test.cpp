// The application's arguments: the configured defaults, then the user's tail
// without the launcher's "--qvn-" switches.
#include "cmdline/app_arguments.h"

#include "config/config_table.h"
#include "launcher_test.h"
#include "platform/text.h"

namespace {

const char kTarget[] = "-jar \"C:\\Apps\\tool.exe\"";

class AppArguments : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    text::copy(gState.launcherArgs, kTarget);
  }
  // What appendAppArguments added after the launch target.
  static std::string appended() {
    std::string args = gState.launcherArgs;
    EXPECT_EQ(0u, args.rfind(kTarget, 0)) << "the launch target was changed: " << args;
    return args.substr(sizeof kTarget - 1);
  }
};

TEST_F(AppArguments, SwitchesAreRemovedFromTheTail) {
  struct Case {
    const char* tail;
    const char* appended;
  } cases[] = {
      {"a --qvn-debug b", " a b"},
      {"--qvn-debug", ""},
      {"x --qvn-debug", " x "},
      {"--qvn-debug x", " x"},
      {"a --qvn-debug  b", " a  b"},
      {"a --qvn-debug ", " a "},
      {"--qvn-debug --qvn-no-splash report.txt", " report.txt"},
      {"x--qvn-y z", " xz"},
      {"a --qvn-debug\tb", " a "},
      // Only switches, separated by single blanks: nothing remains.
      {"--qvn-debug --qvn-no-splash --qvn-dont-wait", ""},
      // Two blanks between two switches: one of them remains.
      {"--qvn-debug  --qvn-no-splash", "  "},
      // A switch the launcher does not know is removed all the same.
      {"--qvn-other a", " a"},
      // Quotes are not special: the tail is passed on as it stands...
      {"\"a b\" 'c' \"", " \"a b\" 'c' \""},
      // ... and a switch inside quotes goes with the blank after it.
      {"\"x --qvn-debug y\" z", " \"x y\" z"},
      // The prefix is case-sensitive.
      {"--QVN-debug a", " --QVN-debug a"},
      {"a --Qvn-debug", " a --Qvn-debug"},
      // A tab is no separator for the switch, but is kept elsewhere.
      {"a\tb", " a\tb"},
      // UTF-8 bytes are never blanks: U+00A0 (C2 A0) keeps a switch in its word.
      {"\xE6\x97\xA5 --qvn-debug \xCE\xA9", " \xE6\x97\xA5 \xCE\xA9"},
      {"--qvn-debug\xC2\xA0\xF0\x9F\x99\x82 a", " a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    SetUp();
    appendAppArguments(gState.launcherArgs, c.tail);
    EXPECT_EQ(c.appended, appended());
  }
}

TEST_F(AppArguments, DefaultArgumentsComeFirstEachAfterABlank) {
  struct Case {
    const char* name;
    bool configured;
    const char* defaults;
    const char* tail;
    const char* appended;
  } cases[] = {
      {"neither", false, "", "", ""},
      {"only switches, no defaults", false, "", "--qvn-debug", ""},
      {"present but empty", true, "", "", " "},
      {"present but empty, with a tail", true, "", "u", "  u"},
      {"defaults only", true, "-mode fast", "", " -mode fast"},
      {"both", true, "-mode fast", "--qvn-debug file.txt", " -mode fast file.txt"},
      // The defaults are used as configured: no switch removal, no expansion.
      {"defaults keep their switches", true, "--qvn-x %PWD%", "", " --qvn-x %PWD%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.configured) configure({{CFG_APP_ARGUMENTS, c.defaults}});
    appendAppArguments(gState.launcherArgs, c.tail);
    EXPECT_EQ(c.appended, appended());
  }
}

TEST_F(AppArguments, ATailEndingInASwitchLeavesTheBlankBeforeIt) {
  configure({{CFG_APP_ARGUMENTS, "-d"}});
  appendAppArguments(gState.launcherArgs, "a b --qvn-dont-wait");
  EXPECT_EQ(std::string(kTarget) + " -d a b ", gState.launcherArgs);
}

TEST_F(AppArguments, ManySwitchesInALongTailAreAllRemoved) {
  std::string tail, expected;
  for (int i = 0; i < 500; ++i) {
    tail += "arg" + std::to_string(i) + " --qvn-s" + std::to_string(i) + " ";
    expected += "arg" + std::to_string(i) + " ";
  }
  tail += "end";
  expected += "end";
  appendAppArguments(gState.launcherArgs, tail.c_str());
  EXPECT_EQ(" " + expected, appended());
}

}  // namespace
