// The console launcher's own calls: waiting for the child, Ctrl-C and
// Ctrl-Break, and standard error.
#include "platform/platform.h"

#include "platform/text.h"
#include "platform/win32/win32_casts.h"

namespace plat {

bool waitForProcess(Handle process) { return WaitForSingleObject(toHandle(process), INFINITE) == WAIT_OBJECT_0; }

namespace {
// One piece of standard error as wide text: the console launcher writes its
// report piece by piece, none longer than a message (kMessageSize bytes).
const int kConsoleTextSize = 4096;
wchar_t gConsoleText[kConsoleTextSize];

// Ctrl-C and Ctrl-Break go to every process attached to the console: the
// launcher takes them as handled and waits on; the Java process decides.
volatile LONG gInterruptSeen = 0;
BOOL WINAPI passInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&gInterruptSeen, 1);
  return TRUE;
}
}  // namespace

bool passConsoleInterruptsOn() { return SetConsoleCtrlHandler(passInterrupt, TRUE) != FALSE; }

bool takeConsoleInterrupt() { return InterlockedExchange(&gInterruptSeen, 0) != 0; }

void writeStandardError(const char* text) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  DWORD mode = 0;
  if (GetConsoleMode(error, &mode)) {
    // A text that does not convert (too long) is written as its bytes below.
    int wide = MultiByteToWideChar(CP_ACP, 0, text, -1, gConsoleText, kConsoleTextSize);
    if (wide > 1) {
      WriteConsoleW(error, gConsoleText, static_cast<DWORD>(wide - 1), &written, nullptr);
      return;
    }
    if (wide == 1) return;  // nothing to write
  }
  WriteFile(error, text, static_cast<DWORD>(text::length(text)), &written, nullptr);
}

}  // namespace plat
