/*
 * Checks the conversion between UTF-8 and Windows-1252 both ways: a table of chosen texts with
 * their exact bytes or the exact reason for a refusal, then a sweep of the single bytes from 1 to
 * 255 through both functions.
 */
#include <gtest/gtest.h>

#include "text/codepage.h"

namespace qpack {
namespace {

TEST(Codepage, EncodesWindows1252AndRefusesWhatItLacks) {
  struct Case {
    const char* utf8;
    const char* bytes;  // nullptr: refused
    // What utf8ToCp1252 leaves in its second argument, compared to the letter but only in refused
    // rows; the empty text of an accepted row is not looked at.
    const char* bad;
  };
  const Case cases[] = {
      {"plain ASCII", "plain ASCII", ""},
      {"ben\xC3\xB6tigten", "ben\xF6tigten", ""},                // U+00F6
      {"\xE2\x82\xAC 5", "\x80 5", ""},                          // the euro sign is 0x80
      {"\xE2\x80\x9Cquoted\xE2\x80\x9D", "\x93quoted\x94", ""},  // curly quotes
      {"\xC2\x81", "\x81", ""},                                  // an undefined byte stands for itself
      {"\xE4\xB8\xAD", nullptr, "U+4E2D"},                       // a CJK character
      {"\xC2\x80", nullptr, "U+0080"},                           // a C1 control that 1252 maps elsewhere
      {"\xF0\x9F\x98\x80", nullptr, "U+1F600"},
      {"\xC3", nullptr, "malformed UTF-8"},
      {"\xC0\xAF", nullptr, "malformed UTF-8"},  // overlong
  };
  for (const Case& c : cases) {
    std::string bad;
    std::optional<std::string> got = utf8ToCp1252(c.utf8, &bad);
    if (c.bytes) {
      ASSERT_TRUE(got.has_value()) << c.utf8;
      EXPECT_EQ(*got, c.bytes);
      EXPECT_EQ(cp1252ToUtf8(*got), c.utf8) << "back to UTF-8";
    } else {
      EXPECT_FALSE(got.has_value()) << c.utf8;
      EXPECT_EQ(bad, c.bad);
    }
  }
}

TEST(Codepage, EveryByteHasACharacterThatEncodesBackToIt) {
  // Starts at 1, so the NUL byte is not covered. The bytes that 1252 leaves undefined must come
  // back too.
  for (int b = 1; b < 256; ++b) {
    std::string byte(1, static_cast<char>(b));
    std::string bad;
    std::optional<std::string> again = utf8ToCp1252(cp1252ToUtf8(byte), &bad);
    ASSERT_TRUE(again.has_value()) << b;
    EXPECT_EQ(*again, byte) << b;
  }
}

}  // namespace
}  // namespace qpack
