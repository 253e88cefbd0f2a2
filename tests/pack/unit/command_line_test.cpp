#include <gtest/gtest.h>

#include "command_line.h"

namespace qpack {
namespace {

const char kQuoteIf[] = " \t\"%";

// Each entry quoted and read back by the runtime's rules is itself.
TEST(CommandLine, AQuotedEntryIsReadBackAsOneArgument) {
  const std::pair<std::string, std::string> cases[] = {
      {"-Xss1m", "-Xss1m"},
      {R"(C:\dir\)", R"(C:\dir\)"},  // no quotes, so the backslash stays single
      {"two words", R"("two words")"},
      {"tab\there", "\"tab\there\""},
      {"%EXEDIR%", R"("%EXEDIR%")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(end\ )", R"("end\ ")"},
      {R"(C:\My Dir\)", R"("C:\My Dir\\")"},
      {R"(C:\My Dir\\)", R"("C:\My Dir\\\\")"},
      {R"(a\b c)", R"("a\b c")"},
      {"\"", R"("\"")"},
  };
  for (const auto& [entry, quoted] : cases) {
    EXPECT_EQ(commandLineEntry(entry, kQuoteIf), quoted) << entry;
    EXPECT_EQ(splitCommandLine(quoted), std::vector<std::string>{entry}) << quoted;
  }
}

TEST(CommandLine, ATextIsSplitAsTheRuntimeSplitsIt) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {" \t ", {}},
      {"a  b\tc ", {"a", "b", "c"}},
      {R"("a b"c d)", {"a bc", "d"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"(\\server\share)", {R"(\\server\share)"}},
      {R"(a\\\\"b c" d)", {R"(a\\b c)", "d"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"("")", {""}},
      {R"("a""b")", {R"(a"b)"}},
      {R"("open)", {"open"}},
  };
  for (const auto& [text, arguments] : cases) EXPECT_EQ(splitCommandLine(text), arguments) << text;
}

}  // namespace
}  // namespace qpack
