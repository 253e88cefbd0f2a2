// The lines of a start's output that an error report shows: the ones that
// name the failure first, then the output's end, within the room given.
#include "shell/output_end.h"

#include <string>
#include <vector>

#include "launcher_test.h"
#include "platform/text.h"

namespace {

// Builds short program outputs as strings and checks which of their lines end up in an error
// message. frames makes stack trace lines and chosen runs appendOutputLines on a copy of an
// output, so that a choice can be compared as one string. One test takes namesTheFailure line by
// line, two compare whole choices, and the last checks roomUnderMessage, which works from the
// message in the shared gState.
std::string frames(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "\tat com.example.Settings.read" + std::to_string(i) + "(Settings.java)\r\n";
  return text;
}

// The output is copied to a writable, null-terminated buffer, and dst starts zeroed so that only
// the appended lines come back. The default room keeps one byte of kMessageSize for the final
// null.
std::string chosen(const std::string& output, bool fromLineStart = true, size_t room = kMessageSize - 1) {
  std::vector<char> text(output.begin(), output.end());
  text.push_back('\0');
  char dst[kMessageSize] = {};
  appendOutputLines(dst, text.data(), fromLineStart, room);
  return dst;
}

// Leading tabs do not hide a failure line, but the words must open it and match in full: "Errors:
// 3" and "Exception in threads" are one letter off and do not count.
TEST(OutputEnd, LinesThatNameTheFailure) {
  const struct {
    const char* line;
    bool names;
  } cases[] = {
      {"Exception in thread \"main\" java.lang.IllegalStateException: boom", true},
      {"Caused by: org.xml.sax.SAXParseException; lineNumber: 1; Content is not allowed in prolog.", true},
      {"Error: Could not find or load main class com.example.Missing", true},
      {"\t\tCaused by: java.io.IOException: nested in a suppressed one", true},
      {"\tat com.example.Main.main(Main.java:3)", false},
      {"\t... 5 more", false},
      {"Errors: 3", false},
      {"An Error: in the middle", false},
      {"Exception in threads", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.names, namesTheFailure(c.line)) << c.line;
}

// A broken settings file: the exception and its cause, then the trace's end,
// in their order, eight lines in all.
TEST(OutputEnd, TheFailuresLinesComeBeforeTheFramesThatFillTheRest) {
  // Sixteen lines for eight places: the two failure lines are taken first, then the last six of
  // the others, which are frames 9 to 13 and the "... 3 more" line.
  std::string output = "Exception in thread \"main\" java.lang.IllegalStateException: settings\r\n" + frames(1, 3) +
                       "Caused by: org.xml.sax.SAXParseException: Content is not allowed in prolog.\r\n" +
                       frames(4, 13) + "\t... 3 more\r\n";
  std::string lastFrames = frames(9, 13);
  for (size_t at; (at = lastFrames.find('\r')) != std::string::npos;) lastFrames.erase(at, 1);
  EXPECT_EQ(
      "Exception in thread \"main\" java.lang.IllegalStateException: settings\n"
      "Caused by: org.xml.sax.SAXParseException: Content is not allowed in prolog.\n" +
          lastFrames + "\t... 3 more",
      chosen(output));
}

TEST(OutputEnd, RulesOfTheChoice) {
  const std::string wrongClass =
      "Error: Could not find or load main class com.example.Missing\r\n"
      "Caused by: java.lang.ClassNotFoundException: com.example.Missing\r\n";
  std::string manyCauses;
  // Ten lines of 14 or 15 bytes come to 141, far below the room of 1023, so it is the limit of
  // eight lines that drops E1 and E2.
  for (int i = 1; i <= 10; ++i) manyCauses += "Caused by: E" + std::to_string(i) + "\n";
  const struct {
    const char* rule;
    std::string output;
    // False when the text may begin inside a line; its first piece is then dropped up to the first
    // break.
    bool fromLineStart;
    size_t room;
    std::string shown;
  } cases[] = {
      {"lines end in CR LF, LF or CR; the last line break is dropped", "a\r\nb\nc\rd\n", true, 1023, "a\nb\nc\nd"},
      {"blank lines are left out", "a\r\n\r\n  \t\r\nb\r\n\r\n", true, 1023, "a\nb"},
      {"a line cut by the read is left out", "rt of a line\r\nwhole\r\n", false, 1023, "whole"},
      {"nothing but a cut line", "rt of a line", false, 1023, ""},
      {"nothing but blanks", "\r\n \r\n", true, 1023, ""},
      {"the wrong main class: both lines", wrongClass, true, 1023,
       "Error: Could not find or load main class com.example.Missing\n"
       "Caused by: java.lang.ClassNotFoundException: com.example.Missing"},
      {"of more failure lines than fit, the last ones", manyCauses, true, 1023,
       "Caused by: E3\nCaused by: E4\nCaused by: E5\nCaused by: E6\nCaused by: E7\nCaused by: E8\nCaused by: E9\n"
       "Caused by: E10"},
      // "Error: long one" takes 16 bytes with its break, "Error: x" 9.
      {"a failure line too long for the room is passed over", "Error: x\r\nError: long one\r\nother\r\n", true, 15,
       "Error: x\nother"},
      {"the other lines stop at the first that does not fit", "first\r\nlonger line\r\nlast\r\n", true, 10, "last"},
      {"a first choice longer than the room is cut", "Error: abcdefghij\r\n", true, 9, "Error: ab"},
      {"the cut never splits a UTF-8 character", "Error: \xC3\xA9t\xC3\xA9\r\n", true, 8, "Error: "},
      {"no room, no lines", "Error: x\r\n", true, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, chosen(c.output, c.fromLineStart, c.room)) << c.rule;
}

TEST(OutputEnd, TheRoomUnderTheMessageLeavesTheMessageAndItsBreak) {
  gState = LauncherState();
  text::copy(gState.errorMessage, "Start failed");  // 12 characters
  // One byte for the null, 12 for the message, 2 for the break below it and 6 for "reason".
  EXPECT_EQ(kMessageSize - 1 - 12 - 2 - 6, roomUnderMessage("reason"));
  gState.errorMessage[0] = '\0';
  for (size_t i = 0; i < kMessageSize - 1; ++i) text::append(gState.errorMessage, "m");
  // A full message leaves less than nothing once the break is counted, so the result must stop at
  // 0 and not wrap to a huge size.
  EXPECT_EQ(0u, roomUnderMessage(""));
}

}  // namespace
