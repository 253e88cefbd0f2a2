// What both error reports log first, and the system's reason they show.
#include "platform/platform.h"
#include "report/debug_log.h"
#include "report/error_report.h"
#include "state/launcher_state.h"

void logErrorAndLookUpReason(char (&systemText)[kMessageSize]) {
  unsigned code = plat::lastError();
  logLine("Error msg:\t%s\n", gState.errorMessage);
  // A code without a system text adds nothing: no "Error:" line and no
  // empty paragraph under the message.
  if (code != plat::kErrorSuccess && plat::systemErrorText(code, systemText, sizeof systemText) > 0) {
    logLine("Error:\t\t%s\n", systemText);
  }
}

void logErrorAndReason(const char* reason) {
  logLine("Error msg:\t%s\n", gState.errorMessage);
  logLine("Error:\t\t%s\n", reason);
}
