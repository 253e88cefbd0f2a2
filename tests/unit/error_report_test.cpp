// The error report: message box text, system text, web page, log lines.
#include "report/error_report.h"

#include "launcher_test.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"

namespace {

// The tests put the texts into gState and the error code into the simulated system, call
// reportError(), and then read what the user would see as a list of events in order, along with
// the log.
class ErrorReport : public LauncherTest {
 protected:
  void prepare(const char* title, const std::string& message, const char* url) {
    text::copy(gState.errorTitle, title);
    text::copyTo(gState.errorMessage, sizeof gState.errorMessage, message.c_str());
    text::copy(gState.errorUrl, url);
    // Opens the log directly, for reportError() to write to and close. A test that skips prepare()
    // runs without a log.
    gState.logFile = plat::openAppendStream(kLogPath);
  }
};

// Two line breaks precede the system text even when the message is empty, but the note on the page
// gets them only when something stands before it. The system text keeps its own \r\n and the log
// adds \n, hence "\r\n\n".
TEST_F(ErrorReport, ComposesMessageSystemTextAndPage) {
  struct Case {
    const char* name;
    const char* message;
    unsigned code;
    const char* url;
    const char* boxText;
    const char* logText;
  } cases[] = {
      {"no code: the message exactly", "Start failed!", 0, "", "Start failed!", "Error msg:\tStart failed!\n"},
      {"code with text: two line breaks and the text, its line end kept", "Start failed!", 2, "",
       "Start failed!\n\nThe system cannot find the file specified.\r\n",
       "Error msg:\tStart failed!\nError:\t\tThe system cannot find the file specified.\r\n\n"},
      {"empty message: the box starts with the line breaks", "", 5, "", "\n\nAccess is denied.\r\n",
       "Error msg:\t\nError:\t\tAccess is denied.\r\n\n"},
      {"code without a system text: message alone, no Error line", "Start failed!", 0xDEAD, "", "Start failed!",
       "Error msg:\tStart failed!\n"},
      {"page opens after the box, which says so", "Start failed!", 0, "https://example.com/help",
       "Start failed!\n\nWhen you close this message, https://example.com/help opens.",
       "Error msg:\tStart failed!\nOpen URL:\thttps://example.com/help\n"},
      {"the note on the page comes after the system text", "Start failed!", 5, "https://example.com/help",
       "Start failed!\n\nAccess is denied.\r\n\n\nWhen you close this message, https://example.com/help opens.",
       "Error msg:\tStart failed!\nError:\t\tAccess is denied.\r\n\nOpen URL:\thttps://example.com/help\n"},
      {"empty message: the note alone", "", 0, "https://example.com/help",
       "When you close this message, https://example.com/help opens.",
       "Error msg:\t\nOpen URL:\thttps://example.com/help\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    gState = LauncherState();
    prepare("Titel", c.message, c.url);
    // Set after prepare(), so that opening the log cannot replace the code under test.
    plat::setLastError(c.code);
    reportError();
    // Ends the test on a mismatch, because the lines below index into the events.
    ASSERT_EQ(c.url[0] != '\0' ? 2u : 1u, fake::events().size());
    EXPECT_EQ(fake::kMessageBox, fake::events()[0].kind);
    EXPECT_EQ(c.boxText, fake::events()[0].text);
    EXPECT_EQ("Titel", fake::events()[0].title);
    if (c.url[0] != '\0') {
      EXPECT_EQ(fake::kOpenDocument, fake::events()[1].kind);
      EXPECT_EQ(c.url, fake::events()[1].text);
    }
    EXPECT_EQ(c.logText, log());
    // reportError() closes the log itself, and no stream may remain open after it.
    EXPECT_FALSE(logIsOpen());
    EXPECT_EQ(0, fake::openStreamCount());
  }
}

TEST_F(ErrorReport, EmptyTitleStaysEmpty) {
  prepare("", "Boom", "");
  reportError();
  ASSERT_EQ(1u, fake::messageBoxes().size());
  EXPECT_EQ("", fake::messageBoxes()[0].title);
}

// prepare() is not called, so no log is open. The box and the page must still come, and no log
// file may be created.
TEST_F(ErrorReport, WithoutLogTheReportStillShowsAndOpens) {
  text::copy(gState.errorMessage, "Boom");
  text::copy(gState.errorUrl, "https://example.com/help");
  reportError();
  EXPECT_EQ(2u, fake::events().size());
  EXPECT_FALSE(fake::fileExists(kLogPath));
}

// The box text holds at most 1023 characters: 1000 and the 2 line breaks leave 21 for the system
// text, which therefore ends at "cannot fin".
TEST_F(ErrorReport, AMessageFillingTheBufferKeepsItsTextAndDropsOrCutsTheSystemText) {
  // Room for the line breaks and part of the system text: the text is cut.
  std::string nearlyFull(1000, 'm');
  prepare("T", nearlyFull, "");
  plat::setLastError(2);
  reportError();
  std::string shown = fake::messageBoxes().at(0).text;
  EXPECT_EQ(1023u, shown.size());
  EXPECT_EQ(nearlyFull + "\n\nThe system cannot fin", shown);

  // No room even for the line breaks: the message is shown as it is.
  fake::reset();
  gState = LauncherState();
  // 1022 characters leave room for one more, but the line breaks need two, so neither they nor the
  // system text are added.
  std::string full(1022, 'm');
  prepare("T", full, "");
  plat::setLastError(2);
  reportError();
  EXPECT_EQ(full, fake::messageBoxes().at(0).text);
}

}  // namespace
