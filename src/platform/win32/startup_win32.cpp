// Process start-up and end, the thread's last-error code and the system's
// texts for error codes.
#include "platform/platform.h"

#include "platform/text.h"
#include "platform/win32/wide_text.h"

namespace plat {

const char* processCommandLine() { return GetCommandLineA(); }

namespace {
bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The next argument from *at into gWide, its quotes dropped (blanks inside
// quotes belong to it, as the runtime library splits them); its length.
unsigned nextArgument(const wchar_t** at) {
  while (isBlank(**at)) ++*at;
  unsigned n = 0;
  bool quoted = false;
  for (; **at != 0 && (quoted || !isBlank(**at)); ++*at) {
    if (**at == L'"') {
      quoted = !quoted;
    } else if (n < kWideSize - 1) {
      gWide[n++] = **at;
    }
  }
  return n;
}

// The argument in the code page, '?' for what it lacks (no best fit: an
// "O" for an "Ω" would name another file); shortened until it fits.
void showArgument(unsigned length, char* argument, unsigned size) {
  int written = 0;
  while (length > 0 && (written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, gWide, static_cast<int>(length),
                                                      argument, static_cast<int>(size - 1), "?", nullptr)) == 0) {
    length = length * 3 / 4;
  }
  argument[written] = '\0';
}
}  // namespace

bool commandLineIsExact(char* argument, unsigned size) {
  const wchar_t* line = GetCommandLineW();
  unsigned length = static_cast<unsigned>(lstrlenW(line));
  if (length == 0 || ansiBytes(line, length, true) > 0) return true;
  if (size == 0) return false;
  argument[0] = '\0';
  const wchar_t* at = line;
  nextArgument(&at);  // the program's name
  while (*at != 0) {
    unsigned n = nextArgument(&at);
    if (n > 0 && ansiBytes(gWide, n, true) == 0) {
      showArgument(n, argument, size);
      break;
    }
  }
  return false;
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
