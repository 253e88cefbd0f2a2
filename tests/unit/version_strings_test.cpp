// Normalising version strings and judging a runtime's version and bitness.
#include "runtime/version_strings.h"

#include <cstring>
#include <string>

#include "launcher_test.h"
#include "report/debug_log.h"

namespace {

// Checks the text form into which version strings are brought so that plain string comparison can
// order them, and the acceptance test built on that form. Fields are padded to three characters
// and a missing leading "1." is added, so 9 becomes 1.009.000 and sorts below 1.011.000. Several
// tests keep the log open and move an offset past each case's lines, so that a line is checked
// against the case that wrote it.
const char kWarning[] = "Warning:\tformatJavaVersion() too many parts added.\n";

class VersionStrings : public LauncherTest {
 protected:
  // Opens the log and returns where the lines after its header begin.
  static size_t startLog() {
    // 7 is the length of C:\Apps, the folder part of the executable's path.
    EXPECT_EQ(1, openLogFor("--qvn-debug", "C:\\Apps\\tool.exe", 7));
    return log().size();
  }
  static size_t count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    // The search goes on one character after the last hit, so overlapping matches would count too.
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
  }
};

// 11.0.2 shows the steps: "1." is put in front, 11 becomes 011, 0 becomes 000 and 2 follows an
// underscore as 002. A field of three or more characters is kept whole, as 2+13 and 1000 are, and
// a fifth field is dropped with a warning.
TEST_F(VersionStrings, FormatJavaVersionNormalisesBothSchemes) {
  struct Case {
    const char* input;  // null: absent
    const char* output;
    bool warns;
  } cases[] = {
      {"1.8.0_281", "1.008.000_281", false},
      {"1.8.0", "1.008.000", false},
      {"1.8", "1.008.000", false},
      {"1", "1.000.000", false},
      {"1.6.0_45", "1.006.000_045", false},
      {"1.7.0_80", "1.007.000_080", false},
      {"9", "1.009.000", false},
      {"11", "1.011.000", false},
      {"1.11", "1.011.000", false},
      {"11.0.2", "1.011.000_002", false},
      {"17.0.1", "1.017.000_001", false},
      {"17.0.10", "1.017.000_010", false},
      {"21.0.2", "1.021.000_002", false},
      {"123", "1.123.000", false},
      {"01", "1.001.000", false},
      {"1_8", "1.008.000", false},
      {"1.8.", "1.008.000", false},
      {"1..8", "1.000.000", false},
      {".5", ".000.000.000", false},
      {"_5", ".000.000.000", false},
      {"1.8.0_281.5", "1.008.000_281", true},
      {"17.0.1.2", "1.017.000_001", true},
      {"1.2.3.4.5.6", "1.002.003_004", true},  // one warning, however many fields follow
      {"21.0.2+13", "1.021.000_2+13", false},
      {"22-ea", "1.22-ea.000", false},
      {"1.8.0_1000", "1.008.000_1000", false},
      {"Extra", "1.Extra.000", false},
      {"", "", false},
      {nullptr, "", false},
  };
  size_t from = startLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input != nullptr ? c.input : "(absent)");
    char dst[kShortSize];
    std::memset(dst, 'x', sizeof dst);  // whatever it held is replaced
    // Keeps the filler a terminated string, so a call that wrote nothing would fail the comparison
    // and not read past the array.
    dst[sizeof dst - 1] = '\0';
    formatJavaVersion(dst, c.input);
    EXPECT_STREQ(c.output, dst);
    std::string lines = log().substr(from);
    EXPECT_EQ(c.warns ? 1u : 0u, count(lines, kWarning)) << lines;
    from = log().size();
  }
}

TEST_F(VersionStrings, TooManyFieldsWithoutLogWritesNothing) {
  char dst[kShortSize] = {};
  formatJavaVersion(dst, "1.8.0_281.5");
  EXPECT_STREQ("1.008.000_281", dst);
  // The warning alone must not create a log file when logging is off.
  EXPECT_FALSE(fake::fileExists(kLogPath));
}

TEST_F(VersionStrings, VersionFieldLengthStopsAtEitherSeparator) {
  struct Case {
    const char* text;
    int length;
  } cases[] = {
      {nullptr, 0}, {"", 0},       {".8", 0},    {"_8", 0},   {"1", 1},   {"17", 2},
      {"1.8", 1},   {"17_0.1", 2}, {"8_1.2", 1}, {"2+13", 4}, {"abc", 3}, {"21.0.2+13", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(absent)");
    EXPECT_EQ(c.length, versionFieldLength(c.text));
  }
}

// A normalised form longer than the 128-byte buffer is cut at 127 characters;
// the bytes after the buffer stay untouched.
TEST_F(VersionStrings, LongInputIsCutAtTheBuffersEnd) {
  // The third case adds up as 10 characters of "1.008.000_" and 117 fives, together 127, which
  // leaves one byte for the terminator.
  struct Case {
    std::string input;
    std::string output;
  } cases[] = {
      {"1." + std::string(200, '9'), "1." + std::string(125, '9')},
      {std::string(200, '7'), "1." + std::string(125, '7')},
      {"1.8.0_" + std::string(130, '5'), "1.008.000_" + std::string(117, '5')},
      {"1." + std::string(122, '4') + ".1", "1." + std::string(122, '4') + ".00"},  // cut inside the padding
      {"1." + std::string(124, '3'), "1." + std::string(124, '3') + "."},           // only a filler's dot fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The 16 bytes behind the nominal buffer hold a known mark, so a write past its end shows.
    char guarded[kShortSize + 16];
    std::memset(guarded, '#', sizeof guarded);
    formatJavaVersion(guarded, c.input.c_str());
    EXPECT_EQ(c.output, std::string(guarded));
    EXPECT_EQ(127u, std::strlen(guarded));
    for (size_t i = kShortSize; i < sizeof guarded; ++i) ASSERT_EQ('#', guarded[i]) << "byte " << i;
  }
}

// A maximum of 11 becomes 1.011.000, and 11.0.2 becomes 1.011.000_002, which is longer and so
// sorts above it. An empty maximum has to mean "no bound", since as text it would sort below every
// version that is not empty.
TEST_F(VersionStrings, AcceptRuntimeVersionComparesTextAgainstInclusiveBounds) {
  struct Case {
    const char* min;  // as configured; "" when not
    const char* max;
    int requires64Bit;
    const char* version;  // before normalising
    int is64Bit;
    bool accepted;
  } cases[] = {
      {"", "", 0, "anything at all", 0, true},
      {"", "", 0, "", 1, true},
      {"11", "", 0, "11", 0, true},  // equal to the minimum
      {"11", "", 0, "11.0.2", 0, true},
      {"11", "", 0, "17.0.1", 1, true},
      {"11", "", 0, "1.8.0_281", 1, false},
      {"11", "", 0, "9", 1, false},
      {"", "11", 0, "11", 0, true},  // equal to the maximum
      {"", "11", 0, "11.0", 0, true},
      {"", "11", 0, "11.0.2", 0, false},  // a longer text with the same beginning is above
      {"", "11", 0, "11.0.0", 0, false},
      {"", "11", 0, "1.8.0_281", 0, true},
      {"", "1.8.0", 0, "1.8.0_281", 0, false},
      {"", "1.8.0", 0, "1.8.0", 0, true},
      {"1.8.0", "1.8.0_999", 0, "1.8.0_1000", 0, true},  // "1000" sorts below "999"
      {"1.8.0", "1.8.0_999", 0, "1.8.0_999", 0, true},
      {"1.8.0", "1.8.0_999", 0, "1.8.1", 0, false},
      {"1", "", 0, ".5", 0, false},     // no first field sorts below every "1..."
      {"11", "", 0, "Extra", 0, true},  // letters sort after digits
      {"", "", 1, "17.0.1", 0, false},
      {"", "", 1, "17.0.1", 1, true},
      {"11", "17", 1, "21.0.2", 1, false},
      {"11", "17", 1, "17", 1, true},
  };
  size_t from = startLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("min=") + c.min + " max=" + c.max + " version=" + c.version);
    // Both bounds go through the same normalising as the version; raw texts would not compare, as
    // "9" sorts after "11".
    formatJavaVersion(gState.minVersion, c.min);
    formatJavaVersion(gState.maxVersion, c.max);
    gState.requires64Bit = c.requires64Bit;
    char version[kShortSize] = {};
    formatJavaVersion(version, c.version);
    EXPECT_EQ(c.accepted ? 1 : 0, acceptRuntimeVersion(version, c.is64Bit));
    // The line shows the normalised version, not the text that was passed in.
    std::string expected = std::string("Version string: ") + version + " / " + (c.is64Bit ? "64" : "32") + "-Bit (" +
                           (c.accepted ? "OK" : "Ignore") + ")\n";
    // Comparing everything since the last case also proves that one call writes exactly one line.
    EXPECT_EQ(expected, log().substr(from));
    from = log().size();
  }
}

}  // namespace
