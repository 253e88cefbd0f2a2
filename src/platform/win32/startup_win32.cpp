// Process start-up and end, the thread's last-error code and the system's
// texts for error codes.
#include "platform/platform.h"

#include "platform/text.h"
#include "platform/win32/wide_text.h"

namespace plat {

const char* processCommandLine() { return GetCommandLineA(); }

bool commandLineIsExact() {
  const wchar_t* line = GetCommandLineW();
  unsigned length = static_cast<unsigned>(lstrlenW(line));
  return length == 0 || ansiBytes(line, length, true) > 0;
}

bool startupShowMode(int* mode) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  if ((startup.dwFlags & STARTF_USESHOWWINDOW) == 0) return false;
  *mode = startup.wShowWindow;
  return true;
}

void exitProcess(unsigned code) { ExitProcess(code); }

// --- Last-error code ---

unsigned lastError() { return GetLastError(); }

void setLastError(unsigned code) { SetLastError(code); }

unsigned systemErrorText(unsigned code, char* buf, unsigned size) {
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  char* systemText = nullptr;
  // With ALLOCATE_BUFFER the buffer argument receives the address of the
  // text the system allocated.
  DWORD length =
      FormatMessageA(flags, nullptr, code, kLanguageNeutralDefault, reinterpret_cast<LPSTR>(&systemText), 0, nullptr);
  if (length == 0 || systemText == nullptr) return 0;
  text::copyTo(buf, size, systemText);
  LocalFree(systemText);
  return size == 0 ? 0 : static_cast<unsigned>(text::lengthUpTo(buf, size - 1));
}

}  // namespace plat
