#include "shell/restart_rule.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "state/launcher_state.h"

namespace {

// An exit code as the list holds it: one to ten decimal digits that fit in
// 32 bits; anything else is no code.
bool parseExitCode(const char* entry, unsigned* code) {
  unsigned long long value = 0;
  size_t digits = 0;
  for (; entry[digits] >= '0' && entry[digits] <= '9'; ++digits) {
    // An eleventh digit is refused before it is added, so value stays at or below 9999999999 and
    // cannot overflow.
    if (digits == 10) return false;
    value = value * 10 + static_cast<unsigned>(entry[digits] - '0');
  }
  // Refuses an empty entry, 4294967296 and above, and a minus sign: an exit code logged as -1 has
  // to be listed as 4294967295.
  if (digits == 0 || entry[digits] != '\0' || value > 0xFFFFFFFFull) return false;
  *code = static_cast<unsigned>(value);
  return true;
}

void readRestartCodes() {
  char list[configBufferSize(CFG_RESTART_EXIT_CODES)] = {};
  readConfigString<CFG_RESTART_EXIT_CODES>(list);
  char* cursor = list;
  gState.restartCodeCount = 0;
  while (char* entry = text::nextListEntry(&cursor, ';')) {
    unsigned code = 0;
    if (!parseExitCode(entry, &code)) {
      logLine("Warning:\tNot an exit code, left out of the restart codes: %s\n", entry);
      continue;
    }
    // The buffer holds no more entries than there is room for.
    if (gState.restartCodeCount < static_cast<int>(kMostRestartCodes))
      gState.restartCodes[gState.restartCodeCount++] = code;
  }
}

bool isRestartCode(unsigned code) {
  for (int i = 0; i < gState.restartCodeCount; ++i) {
    if (gState.restartCodes[i] == code) return true;
  }
  return false;
}

// Exit code 0 restarts only when the list names it.
bool restartAskedFor(unsigned code) { return (gState.restartOnFailure && code != 0) || isRestartCode(code); }

}  // namespace

bool readRestartRule() {
  gState.restartOnFailure = readConfigBool(CFG_RESTART_ON_FAILURE);
  readRestartCodes();
  return gState.restartOnFailure || gState.restartCodeCount > 0;
}

AfterChild decideAfterChild(unsigned ranMs, bool interrupted) {
  const unsigned code = gState.childExitCode;
  // After a splash time-out error the child still runs: a second one beside
  // it would be wrong.
  if (!restartAskedFor(code) || !plat::processHasEnded(gState.child.process)) return AfterChild::End;
  if (interrupted || code == kControlCExitCode) {
    logLine("Not restarted:\t%s\n", "the application was ended with Ctrl-C or Ctrl-Break");
    return AfterChild::End;
  }
  // Runs of 3 s, 4 s, 12 s and 2 s give counts of 1, 2, 0 and 1. The returns above leave the count
  // as it was.
  gState.quickEnds = ranMs < kQuickEndMs ? gState.quickEnds + 1 : 0;
  if (gState.quickEnds >= kMostQuickEnds) return AfterChild::GiveUp;
  logLine("Exit code:\t%d, restarting the application!\n", static_cast<int>(code));
  return AfterChild::Restart;
}

void pauseBeforeRestart() {
  // Counts of 2, 3 and 4 wait 1, 2 and 3 s.
  if (gState.quickEnds < 2) return;
  const int seconds = gState.quickEnds - 1;
  logLine("Restart pause:\t%d s, after %d quick ends in a row\n", seconds, gState.quickEnds);
  plat::sleepMs(static_cast<unsigned>(seconds) * 1000u);
}

void describeQuickEnds(char (&reason)[kMessageSize]) {
  // The startup message would say that an application that ran five times
  // could not be started.
  text::copy(gState.errorMessage, kQuickEndsMessage);
  text::copy(reason, "The application ended with exit code ");
  text::appendExitCode(reason, gState.childExitCode);
  text::append(reason, " ");
  text::appendInt(reason, gState.quickEnds);
  text::append(reason, " times in a row, each time within ");
  text::appendInt(reason, kQuickEndMs / 1000);
  text::append(reason, " seconds of its start; it is not started again.");
}
