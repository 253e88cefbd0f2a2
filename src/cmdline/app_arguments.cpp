#include "cmdline/app_arguments.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "platform/text.h"
#include "state/switches.h"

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
