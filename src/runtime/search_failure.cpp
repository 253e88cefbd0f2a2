/*
 * Gathers short descriptions of candidates the search turned down and ends the failure message
 * with them. The registry scans and the probing code call noteUnusableRuntime as they go, and it
 * adds to runtimesFound in gState. When both searches have failed, jreSearch calls
 * composeRuntimeError, which reads that list together with the version limits and flags set
 * earlier in the search, so it has to run last.
 */
#include "runtime/search_failure.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "platform/text.h"
#include "state/launcher_state.h"

namespace {
const char kFoundLabel[] = "Found: ";
const char kNothingFound[] = "no Java runtime";
const char kFoundSeparator[] = "; ";
const char kMoreLeftOut[] = "; ...";

// "Java 17.0.2 in C:\jdk-17 (too old)", "Java 17 (registered, too old)",
// "C:\jdk-17 (no bin\javaw.exe)"; false when it does not fit.
bool describeRuntime(char (&entry)[kRuntimesFoundSize], const char* version, const char* home, const char* why) {
  bool fits = true;
  if (version != nullptr && version[0] != '\0') {
    fits = text::append(entry, "Java ") && text::append(entry, version);
    if (home != nullptr) fits = fits && text::append(entry, " in ");
  }
  if (home != nullptr) fits = fits && text::append(entry, home);
  fits = fits && text::append(entry, home != nullptr ? " (" : " (registered, ");
  return fits && text::append(entry, why) && text::append(entry, ")");
}

// The configured texts keep their room: the line is cut, never them.
void appendFoundLine() {
  if (gState.errorMessage[0] != '\0') text::append(gState.errorMessage, "\n");
  text::append(gState.errorMessage, kFoundLabel);
  text::append(gState.errorMessage, gState.runtimesFound[0] != '\0' ? gState.runtimesFound : kNothingFound);
  if (gState.runtimesFoundCut) text::append(gState.errorMessage, kMoreLeftOut);
  text::append(gState.errorMessage, ".");
}
}  // namespace

void noteUnusableRuntime(const char* version, const char* home, const char* why) {
  char entry[kRuntimesFoundSize] = {};
  if (!describeRuntime(entry, version, home, why)) {
    gState.runtimesFoundCut = 1;
    return;
  }
  // The registry names one runtime in both views and under several keys.
  if (text::contains(gState.runtimesFound, entry)) return;
  size_t used = text::length(gState.runtimesFound);
  size_t separator = used > 0 ? sizeof kFoundSeparator - 1 : 0;
  // Tested before anything is appended, so the list never ends in a separator with no entry after
  // it. A total equal to the buffer size is already one too many, because the NUL needs a byte.
  if (used + separator + text::length(entry) >= sizeof gState.runtimesFound) {
    gState.runtimesFoundCut = 1;
    return;
  }
  if (separator > 0) text::append(gState.runtimesFound, kFoundSeparator);
  text::append(gState.runtimesFound, entry);
}

void composeRuntimeError() {
  // Without a minimum version registryJreSearch returns before it opens a key, so this message
  // names no version range and no damaged registration, and errorUrl stays as it was.
  if (gState.minVersion[0] == '\0') {
    readConfigString<MSG_NO_RUNTIME>(gState.errorMessage);
    appendFoundLine();
    return;
  }
  readConfigString<MSG_WRONG_RUNTIME_VERSION>(gState.errorMessage);
  text::append(gState.errorMessage, " ");
  // The limits appear as configured, not as formatJavaVersion rewrote them: 11 and 17 give "11 -
  // 17".
  text::append(gState.errorMessage, gState.minVersionText);
  if (gState.maxVersion[0] != '\0') {
    text::append(gState.errorMessage, " - ");
    text::append(gState.errorMessage, gState.maxVersionText);
  }
  if (gState.requires64Bit) text::append(gState.errorMessage, " (64-bit)");
  if (gState.runtimeDamaged) {
    // A separate buffer lets the line break be added only when this text could be read.
    char damaged[kMessageSize] = {};
    if (readConfigString<MSG_RUNTIME_DAMAGED>(damaged)) {
      text::append(gState.errorMessage, "\n");
      text::append(gState.errorMessage, damaged);
    }
  }
  appendFoundLine();
  readConfigString<CFG_DOWNLOAD_PAGE>(gState.errorUrl);
}
