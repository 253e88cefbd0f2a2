// Finding the launcher's switches in the command-line tail.
#include "state/switches.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string describe(const Switches& s) {
  std::string found;
  if (s.debug) found += "debug ";
  if (s.debugAll) found += "debug-all ";
  if (s.noSplash) found += "no-splash ";
  if (s.noSplashErr) found += "no-splash-err ";
  if (s.dontWait) found += "dont-wait ";
  return found;
}

TEST(Switches, AreCaseSensitiveSubstringsAnywhereInTheTail) {
  struct Case {
    const char* tail;
    const char* found;  // the switches set, in the record's order
  } cases[] = {
      {"", ""},
      {"report.txt --other", ""},
      {"--qvn-debug", "debug "},
      {"--qvn-debug-all", "debug debug-all "},  // the detailed level opens the log too
      {"x--qvn-debugy", "debug "},              // inside another argument
      {"\"a --qvn-dont-wait b\"", "dont-wait "},
      {"--QVN-DEBUG --Qvn-dont-wait", ""},
      {"--qvn-no-splash", "no-splash "},
      {"--qvn-no-splash-err", "no-splash-err "},  // keeps the splash on
      {"--qvn-no-splash-errors", "no-splash-err "},
      {"--qvn-no-splashy", "no-splash "},
      {"--qvn-no-splash-err --qvn-no-splash", "no-splash no-splash-err "},  // a later occurrence alone
      {"--qvn-no-splash--qvn-no-splash-err", "no-splash no-splash-err "},
      {"--qvn-no-splash-er", "no-splash "},
      {"--qvn-other --qvn-", ""},  // removed from the arguments, but no switch
      {"--qvn-debug --qvn-no-splash --qvn-dont-wait", "debug no-splash dont-wait "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.found, describe(findSwitches(c.tail))) << "tail: " << c.tail;
  }
}

}  // namespace
