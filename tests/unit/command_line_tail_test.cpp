// The command-line tail the entry point hands to WinMain.
#include <gtest/gtest.h>

#include "shell/win_main.h"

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
  };
  for (const Case& c : cases) EXPECT_STREQ(c.tail, commandLineTail(c.commandLine)) << c.commandLine;
}

}  // namespace
