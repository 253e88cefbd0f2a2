// The console launcher's error report (apart from the message box's, so
// that the console launcher links no window function).
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "report/error_report.h"
#include "state/launcher_state.h"

namespace {
const char kLineEnd[] = "\r\n";

// Drops the line breaks and blanks the system's texts end with.
void trimLineEnd(char* line) {
  size_t n = text::length(line);
  while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n' || line[n - 1] == ' ')) line[--n] = '\0';
}

// The message's lines ("\n" between them: the search failure's found line,
// say) each end in CR LF, as the report's other lines do.
void writeMessageLines(const char* message) {
  char line[kMessageSize] = {};
  for (const char* start = message;;) {
    const char* end = text::findChar(start, '\n');
    text::clear(line);
    text::appendPart(line, start, end != nullptr ? static_cast<size_t>(end - start) : text::length(start));
    plat::writeStandardError(line);
    plat::writeStandardError(kLineEnd);
    if (end == nullptr) return;
    start = end + 1;
  }
}

// Written piece by piece: nothing is cut to fit a buffer.
void writeReport(const char* reason) {
  plat::writeStandardError(gState.errorTitle);
  plat::writeStandardError(": ");
  writeMessageLines(gState.errorMessage);
  if (reason[0] != '\0') {
    plat::writeStandardError(reason);
    plat::writeStandardError(kLineEnd);
  }
  if (gState.errorUrl[0] != '\0') {
    plat::writeStandardError(kConsolePageLabel);
    plat::writeStandardError(gState.errorUrl);
    plat::writeStandardError(kLineEnd);
  }
  closeDebugLog();
}
}  // namespace

void reportErrorToConsole() {
  if (gState.failureReason[0] != '\0') {
    reportErrorToConsoleWithReason(gState.failureReason);
    return;
  }
  char systemText[kMessageSize] = {};
  logErrorAndLookUpReason(systemText);
  trimLineEnd(systemText);
  writeReport(systemText);
}

void reportErrorToConsoleWithReason(const char* reason) {
  logErrorAndReason(reason);
  writeReport(reason);
}
