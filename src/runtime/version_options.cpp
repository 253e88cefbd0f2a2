#include "runtime/version_options.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "runtime/version_strings.h"
#include "state/launcher_state.h"

namespace {

// The configured ranges; static, as its caller's options buffer.
char gRanges[configBufferSize(CFG_VM_OPTIONS_BY_VERSION)];

// Cuts the text at the next tab; the part after it, or null without one.
char* cutAtTab(char* text) {
  char* tab = const_cast<char*>(text::findChar(text, '\t'));
  if (tab == nullptr) return nullptr;
  *tab = '\0';
  return tab + 1;
}

bool versionInRange(const char* version, const char* minText, const char* maxText) {
  char bound[kShortSize] = {};
  formatJavaVersion(bound, minText);
  if (bound[0] != '\0' && text::compare(version, bound) < 0) return false;
  formatJavaVersion(bound, maxText);
  // The maximum with all its updates: "1.018.000_002" starts with "1.018.000".
  return bound[0] == '\0' || text::compare(version, bound) <= 0 || text::startsWith(version, bound);
}

}  // namespace

void selectOptionsForRuntime(char (&options)[kVmOptionsLimit]) {
  text::clear(options);
  if (!readConfigString<CFG_VM_OPTIONS_BY_VERSION>(gRanges)) return;
  char* cursor = gRanges;
  while (char* range = text::nextListEntry(&cursor, '\n')) {
    char* maxText = cutAtTab(range);
    char* rangeOptions = maxText != nullptr ? cutAtTab(maxText) : nullptr;
    if (rangeOptions == nullptr) {
      logLine("Warning:\tOptions by version without a range, left out: %s\n", range);
      continue;
    }
    bool applies = gState.foundVersion[0] != '\0' && versionInRange(gState.foundVersion, range, maxText);
    logLine("Options when:\t%s to %s, %s: %s\n", range[0] != '\0' ? range : "any", maxText[0] != '\0' ? maxText : "any",
            applies ? "applied" : "not this runtime", rangeOptions);
    // Options that do not fit whole are left out whole: a cut option would
    // be another option.
    size_t used = text::length(options);
    if (applies && used + text::length(rangeOptions) + 1 < sizeof options) {
      text::append(options, rangeOptions);
      text::append(options, " ");
    }
  }
}
