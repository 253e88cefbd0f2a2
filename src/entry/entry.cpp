// The process entry point. The executable is linked without the C runtime's
// start-up code (-nostartfiles, entry qvnEntry), so this computes what that
// code would hand WinMain: the module, the command-line tail and the show mode.
#include "platform/platform.h"
#include "shell/win_main.h"

// Windows enters a 32-bit process with the stack aligned to 4 bytes only;
// the compiler's code assumes 16, so the entry realigns it.
#if defined(__i386__)
#define QVN_ENTRY_ATTRIBUTES __attribute__((force_align_arg_pointer))
#else
#define QVN_ENTRY_ATTRIBUTES
#endif

extern "C" QVN_ENTRY_ATTRIBUTES void qvnEntry() {
  int mode = plat::kShowDefault;
  plat::startupShowMode(&mode);
  plat::exitProcess(static_cast<unsigned>(
      WinMain(plat::executableModule(), nullptr, commandLineTail(plat::processCommandLine()), mode)));
}
