// The GUI launcher's entry point (quorvane.exe, entry qvnEntry): the module,
// the command-line tail and the show mode for WinMain.
#include "entry/entry_point.h"
#include "platform/platform.h"
#include "shell/command_line_tail.h"
#include "shell/win_main.h"

extern "C" QVN_ENTRY_ATTRIBUTES void qvnEntry() {
  int mode = plat::kShowDefault;
  plat::startupShowMode(&mode);
  plat::exitProcess(static_cast<unsigned>(
      WinMain(plat::executableModule(), nullptr, commandLineTail(plat::processCommandLine()), mode)));
}
