#include "config/error_report.h"

#include "config/debug_log.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "state/launcher_state.h"

namespace {
const char kParagraph[] = "\n\n";
}  // namespace

void showMessage(const char* message) { plat::messageBox(message, gState.errorTitle); }

void reportError() {
  char systemText[kMessageSize] = {};
  logErrorAndLookUpReason(systemText);
  // The message keeps priority: when the two do not fit together, the
  // system text is cut, never the configured message; without room for
  // the paragraph break the system text is left out.
  if (systemText[0] != '\0' && text::length(gState.errorMessage) + sizeof kParagraph <= sizeof gState.errorMessage - 1) {
    text::append(gState.errorMessage, kParagraph);
    text::append(gState.errorMessage, systemText);
  }
  showMessage(gState.errorMessage);
  if (gState.errorUrl[0] != '\0') {
    logLine("Open URL:\t%s\n", gState.errorUrl);
    plat::openDocument(gState.errorUrl);
  }
  closeDebugLog();
}
