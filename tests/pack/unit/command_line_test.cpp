#include <gtest/gtest.h>

#include "text/command_line.h"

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

// Each '%' that opens no reference of its own option is doubled; the
// launcher's references and its "%%" stay as they are.
TEST(CommandLine, APercentOfTheOptionsOwnIsDoubled) {
  const std::pair<const char*, const char*> cases[] = {
      {"-Xss2m", "-Xss2m"},
      {"-Dapp.dir=%EXEDIR%", "-Dapp.dir=%EXEDIR%"},
      {R"(-XX:ErrorFile=%TEMP%\hs_err_pid%p.log)", R"(-XX:ErrorFile=%TEMP%\hs_err_pid%%p.log)"},
      {"-Xlog:gc:file=gc-%p-%t.log", "-Xlog:gc:file=gc-%%p-%%t.log"},
      {"-Xlog:gc:file=gc%p%t.log", "-Xlog:gc:file=gc%%p%%t.log"},  // %p% is the VM's, no variable
      {"-XX:HeapDumpPath=%LOCALAPPDATA%\\dumps\\%p.hprof", "-XX:HeapDumpPath=%LOCALAPPDATA%\\dumps\\%%p.hprof"},
      {"-Dwin=%windir%", "-Dwin=%windir%"},
      {"-Dpf=%ProgramFiles(x86)%", "-Dpf=%ProgramFiles(x86)%"},
      {"-Dreg=%HKEY_LOCAL_MACHINE\\SOFTWARE\\My App\\Home%", "-Dreg=%HKEY_LOCAL_MACHINE\\SOFTWARE\\My App\\Home%"},
      {"-Dx=100%%", "-Dx=100%%"},  // the launcher's own escape, kept
      {"-Dx=100%", "-Dx=100%%"},
      {"-Dx=%a-b%", "-Dx=%%a-b%%"},
      {"%", "%%"},
      {"%%%", "%%%%"},
      {"-Dx=%1%", "-Dx=%%1%%"},
  };
  for (const auto& [entry, written] : cases) EXPECT_EQ(percentsAsWritten(entry), written) << entry;
}

}  // namespace
}  // namespace qpack
