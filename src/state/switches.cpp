#include "state/switches.h"

#include <cstddef>

#include "platform/text.h"

namespace {

const char kSwitchPrefix[] = QVN_SWITCH_PREFIX;

struct SwitchRow {
  const char* text;
  bool Switches::*flag;
  // An occurrence directly followed by this text belongs to a longer switch
  // and does not count; null: every occurrence counts.
  const char* unlessFollowedBy;
};

// One row a switch. "--qvn-debug" also counts inside "--qvn-debug-all", so
// the detailed level opens the log too; "--qvn-no-splash" does not count
// inside "--qvn-no-splash-err", the switch that keeps the splash on.
const SwitchRow kSwitchRows[] = {
    {QVN_SWITCH_PREFIX "debug", &Switches::debug, nullptr},
    {QVN_SWITCH_PREFIX "debug-all", &Switches::debugAll, nullptr},
    {QVN_SWITCH_PREFIX "no-splash", &Switches::noSplash, "-err"},
    {QVN_SWITCH_PREFIX "no-splash-err", &Switches::noSplashErr, nullptr},
    {QVN_SWITCH_PREFIX "dont-wait", &Switches::dontWait, nullptr},
};

bool tailHolds(const char* tail, const SwitchRow& row) {
  const size_t length = text::length(row.text);
  for (const char* at = text::find(tail, row.text); at != nullptr; at = text::find(at + 1, row.text)) {
    if (row.unlessFollowedBy == nullptr || !text::startsWith(at + length, row.unlessFollowedBy)) return true;
  }
  return false;
}

}  // namespace

Switches findSwitches(const char* tail) {
  Switches found;
  for (const SwitchRow& row : kSwitchRows) found.*row.flag = tailHolds(tail, row);
  return found;
}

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
