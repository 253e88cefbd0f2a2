#include "report/error_report.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "state/launcher_state.h"

namespace {
const char kParagraph[] = "\n\n";
// The page opens only once the box is closed: the box says so beforehand.
const char kPageNoteStart[] = "When you close this message, ";
const char kPageNoteEnd[] = " opens.";
}  // namespace

namespace {
// The message box: text under errorTitle, one OK button; returns when closed.
void showMessage(const char* message) { plat::messageBox(message, gState.errorTitle); }
}  // namespace

namespace {

// The note on the page under the message, whole or not at all.
void appendPageNote() {
  size_t note =
      sizeof kParagraph - 1 + sizeof kPageNoteStart - 1 + text::length(gState.errorUrl) + sizeof kPageNoteEnd - 1;
  if (text::length(gState.errorMessage) + note >= sizeof gState.errorMessage) return;
  // An empty message gets the note alone, without the break above it.
  if (gState.errorMessage[0] != '\0') text::append(gState.errorMessage, kParagraph);
  text::append(gState.errorMessage, kPageNoteStart);
  text::append(gState.errorMessage, gState.errorUrl);
  text::append(gState.errorMessage, kPageNoteEnd);
}

// The message with the reason under it, the note on the page, the box, the
// page; closes the log.
void showReport(const char* reason) {
  // The message keeps priority: when the two do not fit together, the
  // reason is cut, never the configured message; without room for the
  // paragraph break the reason is left out.
  if (reason[0] != '\0' && text::length(gState.errorMessage) + sizeof kParagraph <= sizeof gState.errorMessage - 1) {
    text::append(gState.errorMessage, kParagraph);
    text::append(gState.errorMessage, reason);
  }
  if (gState.errorUrl[0] != '\0') appendPageNote();
  showMessage(gState.errorMessage);
  if (gState.errorUrl[0] != '\0') {
    logLine("Open URL:\t%s\n", gState.errorUrl);
    plat::openDocument(gState.errorUrl);
  }
  closeDebugLog();
}

}  // namespace

void reportError() {
  if (gState.failureReason[0] != '\0') {
    reportErrorWithReason(gState.failureReason);
    return;
  }
  char systemText[kMessageSize] = {};
  logErrorAndLookUpReason(systemText);
  showReport(systemText);
}

void reportErrorWithReason(const char* reason) {
  logErrorAndReason(reason);
  showReport(reason);
}
