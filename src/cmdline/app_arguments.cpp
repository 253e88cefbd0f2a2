#include "cmdline/app_arguments.h"

#include "config/config_table.h"
#include "config/config_resources.h"
#include "platform/text.h"

namespace {
const char kSwitchPrefix[] = QVN_SWITCH_PREFIX;

// Removes every text that begins with the switch prefix, together with the
// one blank after it; a switch without a blank after it ends the text.
void removeSwitches(char* args) {
  for (char* at = const_cast<char*>(text::find(args, kSwitchPrefix)); at != nullptr;
       at = const_cast<char*>(text::find(args, kSwitchPrefix))) {
    char* blank = const_cast<char*>(text::findChar(at, ' '));
    if (blank != nullptr && blank[1] != '\0') {
      const char* rest = blank + 1;
      size_t restLength = text::length(rest);
      for (size_t i = 0; i <= restLength; ++i) at[i] = rest[i];
    } else {
      *at = '\0';
    }
  }
}
}  // namespace

void appendAppArguments(char (&args)[kArgsSize], const char* tail) {
  char defaults[kArgsSize] = {};
  if (readConfigString<CFG_APP_ARGUMENTS>(defaults)) {
    text::append(args, " ");
    text::append(args, defaults);
  }
  if (tail[0] == '\0') return;
  char userArgs[kArgsSize] = {};
  text::copy(userArgs, tail);
  removeSwitches(userArgs);
  if (userArgs[0] == '\0') return;
  text::append(args, " ");
  text::append(args, userArgs);
}
