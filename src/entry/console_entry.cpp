// The console launcher's entry point (quorvane-console.exe, entry
// qvnConsoleEntry): the command-line tail for consoleMain, whose result, the
// application's exit code, is the process's.
#include "entry/entry_point.h"
#include "platform/platform.h"
#include "shell/command_line_tail.h"
#include "shell/console_main.h"

extern "C" QVN_ENTRY_ATTRIBUTES void qvnConsoleEntry() {
  plat::exitProcess(consoleMain(commandLineTail(plat::processCommandLine())));
}
