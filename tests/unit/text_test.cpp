// The bounded text helpers every fixed buffer is written through.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/text.h"

namespace {

// No size is passed in these calls, so the limit comes from the array's type; a plain char pointer
// would lose it.
TEST(BoundedText, CopyAndAppendCutAtTheBufferAndSaySo) {
  char buf[8];
  // Filling with x leaves no stray zero behind the text, so a copy that forgot its terminator
  // would fail the comparison.
  memset(buf, 'x', sizeof buf);
  EXPECT_TRUE(text::copy(buf, "abc"));
  EXPECT_STREQ("abc", buf);
  EXPECT_TRUE(text::append(buf, "defg"));  // exactly 7 characters + NUL
  EXPECT_STREQ("abcdefg", buf);
  // A full buffer stays as it was, terminator included; only the false result tells that the h was
  // dropped.
  EXPECT_FALSE(text::append(buf, "h"));
  EXPECT_STREQ("abcdefg", buf);
  EXPECT_FALSE(text::copy(buf, "0123456789"));
  EXPECT_STREQ("0123456", buf);
}

TEST(BoundedText, AppendPartTakesAtMostNCharacters) {
  char buf[16] = "C:";
  EXPECT_TRUE(text::appendPart(buf, "\\Apps\\tool.exe", 5));
  EXPECT_STREQ("C:\\Apps", buf);
  EXPECT_TRUE(text::appendPart(buf, "ab", 10));  // src ends first
  EXPECT_STREQ("C:\\Appsab", buf);
}

TEST(BoundedText, AppendFromInsideTheSameBuffer) {
  char buf[16] = "abc";
  // The first character written lands on the old terminator at index 3, so the source no longer
  // ends there. The count of 2 is what stops the copy.
  EXPECT_TRUE(text::appendPart(buf, buf, 2));
  EXPECT_STREQ("abcab", buf);
}

TEST(BoundedText, AppendIntWritesSignedDecimal) {
  struct Case {
    long long value;
    const char* expected;
  } cases[] = {{0, "0"}, {42, "42"}, {-1, "-1"}, {-2147483648LL, "-2147483648"}, {4294967295LL, "4294967295"}};
  for (const Case& c : cases) {
    // Zeroed first because the helper appends: it must find a terminated string to write behind.
    char buf[24] = {};
    EXPECT_TRUE(text::appendInt(buf, c.value));
    EXPECT_STREQ(c.expected, buf) << c.value;
  }
  char small[3] = {};
  // Three bytes hold two digits and the terminator. The leading digits stay, so the cut result
  // reads like a valid 12 and the return value must be checked.
  EXPECT_FALSE(text::appendInt(small, 123));
  EXPECT_STREQ("12", small);
}

// Exit codes as Windows tools write them: unsigned, a status with the top
// bit set with its hexadecimal form as well.
TEST(BoundedText, ExitCodesAreWrittenUnsignedAStatusInHexadecimalToo) {
  struct Case {
    unsigned code;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {259, "259"},
      {0x7FFFFFFFu, "2147483647"},
      {0x80000000u, "2147483648 (0x80000000)"},
      {0xC000013Au, "3221225786 (0xC000013A)"},
      {0xC0000005u, "3221225477 (0xC0000005)"},
      {0xFFFFFFFFu, "4294967295 (0xFFFFFFFF)"},
  };
  for (const Case& c : cases) {
    char buf[text::kExitCodeTextSize] = {};
    EXPECT_TRUE(text::appendExitCode(buf, c.code));
    EXPECT_STREQ(c.expected, buf) << c.code;
  }
  // The longest text has 23 characters: ten digits, a space and twelve for the bracketed form.
  // With one byte less than the constant, just the closing bracket is lost.
  char small[text::kExitCodeTextSize - 1] = {};
  EXPECT_FALSE(text::appendExitCode(small, 0xFFFFFFFFu));
  EXPECT_STREQ("4294967295 (0xFFFFFFFF", small);
}

TEST(BoundedText, JoinPathInsertsOneBackslash) {
  struct Case {
    const char* base;
    const char* component;
    const char* expected;
  } cases[] = {
      {"C:\\jre", "bin\\javaw.exe", "C:\\jre\\bin\\javaw.exe"},
      {"C:\\jre\\", "bin\\javaw.exe", "C:\\jre\\bin\\javaw.exe"},
      {"C:", "quorvane.log", "C:\\quorvane.log"},
      {"C:/jre/", "x", "C:/jre/\\x"},  // only the backslash counts
  };
  for (const Case& c : cases) {
    char buf[64] = {};
    text::copy(buf, c.base);
    EXPECT_TRUE(text::joinPath(buf, c.component));
    EXPECT_STREQ(c.expected, buf) << c.base;
  }
  char small[8] = "C:\\abc";
  // The base has 6 characters and the backslash fills the seventh place, so nothing of the
  // component fits. The separator is not taken back on failure.
  EXPECT_FALSE(text::joinPath(small, "de"));
  EXPECT_STREQ("C:\\abc\\", small);
}

TEST(BoundedText, ToIntReadsLikeAtoiWithoutOverflow) {
  struct Case {
    const char* input;
    int expected;
  } cases[] = {{"32", 32},
               {"  7", 7},
               {"\t-5x", -5},
               {"+12", 12},
               {"12abc", 12},
               {"abc", 0},
               {"", 0},
               {"- 3", 0},
               {"2147483647", 2147483647},
               {"99999999999", 2147483647},
               {"-99999999999", -2147483647 - 1}};
  // Leading blanks and one sign are accepted, then digits up to the first other character. A blank
  // after the sign therefore gives 0, and values out of range stop at the nearest int limit.
  for (const Case& c : cases) EXPECT_EQ(c.expected, text::toInt(c.input)) << '"' << c.input << '"';
}

TEST(BoundedText, ComparisonsAndSearches) {
  EXPECT_TRUE(text::equalIgnoringCase("\\BIN", "\\bin"));
  EXPECT_FALSE(text::equalIgnoringCase("\\bin2", "\\bin"));
  EXPECT_FALSE(text::equalIgnoringCase("\\bi", "\\bin"));
  EXPECT_TRUE(text::contains("x--qvn-debug-all", "--qvn-debug"));
  EXPECT_FALSE(text::contains("--QVN-DEBUG", "--qvn-debug"));
  EXPECT_TRUE(text::startsWith("HKEY_USERS\\x", "HKEY"));
  EXPECT_EQ(3u, text::lengthUpTo("abcdef", 3));
}

}  // namespace

namespace {

TEST(BoundedText, ListEntriesSkipEmptyOnes) {
  struct Case {
    const char* list;
    const char* entries;  // joined with '|'
  } cases[] = {{"a;b", "a|b"}, {";;a.jar;", "a.jar"}, {"", ""}, {";;;", ""}, {"x", "x"}, {"a;;b;", "a|b"}};
  for (const Case& c : cases) {
    char buffer[32] = {};
    // Entries come back as terminated strings through a cursor into writable memory, so the
    // literal is copied before it is walked.
    text::copy(buffer, c.list);
    std::string joined;
    char* cursor = buffer;
    // Null ends the walk, so a list of separators alone gives no entry at all rather than an empty
    // one.
    for (char* entry = text::nextListEntry(&cursor, ';'); entry != nullptr; entry = text::nextListEntry(&cursor, ';')) {
      if (!joined.empty()) joined += '|';
      joined += entry;
    }
    EXPECT_EQ(c.entries, joined) << '"' << c.list << '"';
  }
}

}  // namespace
