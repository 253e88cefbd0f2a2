// The command-line tail the entry point hands to WinMain.
#include <gtest/gtest.h>

#include "shell/command_line_tail.h"

namespace {

TEST(CommandLineTail, SkipsTheProgramNameAndTheBlanksAfterIt) {
  struct Case {
    const char* commandLine;
    const char* tail;
  } cases[] = {
      {"tool.exe", ""},
      {"tool.exe a b", "a b"},
      {"  \ttool.exe \t a  b ", "a  b "},
      {"\"C:\\Program Files\\tool.exe\" --qvn-debug x", "--qvn-debug x"},
      {"\"C:\\Program Files\\tool.exe\"x y", "x y"},  // the closing quote ends the name
      {"\"C:\\unterminated name", ""},
      {"tool.exe\t\"a b\"", "\"a b\""},
      {"", ""},
      // UTF-8 names (a launcher in UTF-8 mode): no byte of a character of two
      // or more bytes is a blank or a quote, U+00A0 (C2 A0) and U+3000 (E3 80
      // 80) included.
      {"\"Z:\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xCE\xA9\\q.exe\" \xF0\x9F\x99\x82 x", "\xF0\x9F\x99\x82 x"},
      {"\xCE\xB4\xC2\xA0tool.exe\xE3\x80\x80"
       "a b",
       "b"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.tail, commandLineTail(c.commandLine)) << c.commandLine;
}

}  // namespace
