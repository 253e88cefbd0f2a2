// The message composed when no runtime fits.
#include "runtime/search_failure.h"

#include <cstring>
#include <string>

#include "launcher_test.h"
#include "runtime/version_strings.h"

namespace {

// Checks composeRuntimeError, which builds the text and the page shown to the user from the
// configured resources and the search results in gState. Each test configures the texts it wants
// by resource number, fills gState through searched(), calls composeRuntimeError and reads
// errorMessage and errorUrl back. With a minimum version set, the message is the wrong-version
// text plus the bounds; without one, it is the general no-runtime text.
const unsigned kDownloadPage = 21;
const unsigned kNoRuntime = 102;
const unsigned kWrongVersion = 103;
const unsigned kDamaged = 104;

const char kHelpPage[] = "https://example.com/help";
const char kJavaPage[] = "https://example.com/java";

class SearchFailure : public LauncherTest {
 protected:
  // The state as the search leaves it: the startup message and the help
  // page from the preparation, the bounds as configured and normalised.
  static void searched(const char* min, const char* max, int requires64Bit, int damaged) {
    // The old message and page go in first, so a test can tell replaced from kept: "Start failed"
    // must be gone in every outcome, while kHelpPage must survive when there is no minimum.
    std::strcpy(gState.errorMessage, "Start failed");
    std::strcpy(gState.errorUrl, kHelpPage);
    std::strcpy(gState.minVersionText, min);
    std::strcpy(gState.maxVersionText, max);
    // The state holds both spellings of the bounds; the rows expect the configured one, as in
    // "17.0.1 - 21".
    formatJavaVersion(gState.minVersion, min);
    formatJavaVersion(gState.maxVersion, max);
    gState.requires64Bit = requires64Bit;
    gState.runtimeDamaged = damaged;
  }
};

TEST_F(SearchFailure, MessageNamesTheNeededRuntime) {
  struct Case {
    const char* name;
    const char* min;
    const char* max;
    int requires64Bit;
    int damaged;
    const char* wrongVersion;  // null: not configured
    const char* damagedText;
    const char* downloadPage;
    const char* message;
    const char* url;
  } cases[] = {
      {"minimum only", "11", "", 0, 0, "Java 11 or later is needed:", "Broken Java.", kJavaPage,
       "Java 11 or later is needed: 11\nFound: no Java runtime.", kJavaPage},
      {"range, 64-bit", "1.8.0", "1.8.0_999", 1, 0, "Needed:", "Broken Java.", kJavaPage,
       "Needed: 1.8.0 - 1.8.0_999 (64-bit)\nFound: no Java runtime.", kJavaPage},
      {"range, 64-bit, damaged", "1.8.0", "1.8.0_999", 1, 1, "Needed:", "Broken Java.", kJavaPage,
       "Needed: 1.8.0 - 1.8.0_999 (64-bit)\nBroken Java.\nFound: no Java runtime.", kJavaPage},
      {"damaged without its text", "11", "", 0, 1, "Needed:", nullptr, kJavaPage, "Needed: 11\nFound: no Java runtime.",
       kJavaPage},
      {"damaged text but not damaged", "11", "", 0, 0, "Needed:", "Broken Java.", kJavaPage,
       "Needed: 11\nFound: no Java runtime.", kJavaPage},
      {"bounds as configured", "17.0.1", "21", 0, 0, "Needed:", nullptr, kJavaPage,
       "Needed: 17.0.1 - 21\nFound: no Java runtime.", kJavaPage},
      {"no minimum, a maximum", "", "17", 1, 1, "Needed:", "Broken Java.", kJavaPage,
       "No Java found.\nFound: no Java runtime.", kHelpPage},
      {"nothing configured", "", "", 0, 0, "Needed:", nullptr, kJavaPage, "No Java found.\nFound: no Java runtime.",
       kHelpPage},
      {"wrong-version text missing", "11", "", 0, 0, nullptr, nullptr, kJavaPage, " 11\nFound: no Java runtime.",
       kJavaPage},
      {"download page missing", "11", "", 0, 0, "Needed:", nullptr, nullptr, "Needed: 11\nFound: no Java runtime.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    gState = LauncherState();
    configure({{kNoRuntime, "No Java found."}});
    if (c.wrongVersion != nullptr) configure({{kWrongVersion, c.wrongVersion}});
    if (c.damagedText != nullptr) configure({{kDamaged, c.damagedText}});
    if (c.downloadPage != nullptr) configure({{kDownloadPage, c.downloadPage}});
    searched(c.min, c.max, c.requires64Bit, c.damaged);
    composeRuntimeError();
    EXPECT_STREQ(c.message, gState.errorMessage);
    EXPECT_STREQ(c.url, gState.errorUrl);
  }
}

TEST_F(SearchFailure, NoRuntimeTextMissingLeavesAnEmptyMessage) {
  searched("", "", 0, 0);
  composeRuntimeError();
  EXPECT_STREQ("Found: no Java runtime.", gState.errorMessage);
  EXPECT_STREQ(kHelpPage, gState.errorUrl);
}

// The found line comes after every configured text, and says when the
// search's list was cut.
TEST_F(SearchFailure, TheFoundLineFollowsTheConfiguredTexts) {
  configure({{kWrongVersion, "Needed:"}, {kDamaged, "Broken Java."}});
  searched("11", "", 0, 1);
  noteUnusableRuntime("1.8.0_281", "C:\\jre8", "too old");
  noteUnusableRuntime("1.8", nullptr, "too old");
  noteUnusableRuntime("1.8", nullptr, "too old");  // the other registry view: named once
  noteUnusableRuntime(nullptr, "C:\\jdk", "no bin\\javaw.exe");
  noteUnusableRuntime(nullptr, std::string(600, 'p').c_str(), "no bin\\javaw.exe");  // no room: left out
  composeRuntimeError();
  EXPECT_STREQ(
      "Needed: 11\nBroken Java.\nFound: Java 1.8.0_281 in C:\\jre8 (too old); Java 1.8 (registered, too old); "
      "C:\\jdk (no bin\\javaw.exe); ....",
      gState.errorMessage);
}

// A message that would outgrow errorMessage is cut at its last byte.
TEST_F(SearchFailure, OverlongMessageIsCutInsideItsBuffer) {
  const std::string wrong(1015, 'w');
  const std::string damaged(1000, 'd');
  configure({{kWrongVersion, wrong}, {kDamaged, damaged}, {kDownloadPage, kJavaPage}});
  searched("11", "17", 1, 1);
  composeRuntimeError();
  const std::string full = wrong + " 11 - 17 (64-bit)\n" + damaged + "\nFound: no Java runtime.";
  EXPECT_EQ(full.substr(0, kMessageSize - 1), std::string(gState.errorMessage));
  EXPECT_EQ(kMessageSize - 1, std::strlen(gState.errorMessage));
  EXPECT_STREQ(kJavaPage, gState.errorUrl);
}

}  // namespace
