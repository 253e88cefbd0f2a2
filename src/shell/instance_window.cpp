// Finding the running instance's window (the GUI launcher's only; apart from
// the mutex so that the console launcher links no window function).
#include "config/config_resources.h"
#include "config/config_table.h"
#include "platform/text.h"
#include "shell/instance_guard.h"

namespace {
// GetWindowTextA's count holds the NUL: a title is compared by its first 126
// characters.
const int kWindowTitleLimit = static_cast<int>(kShortSize) - 1;
}  // namespace

plat::Window locateInstanceWindow() {
  char wanted[kShortSize] = {};
  if (!readConfigString<CFG_INSTANCE_TITLE>(wanted)) return nullptr;
  for (plat::Window window = plat::nextTopLevelWindow(nullptr); window != nullptr;
       window = plat::nextTopLevelWindow(window)) {
    char title[kShortSize] = {};
    plat::windowText(window, title, kWindowTitleLimit);
    if (text::contains(title, wanted)) return window;
  }
  return nullptr;
}
