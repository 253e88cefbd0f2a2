// Windows, the timer, the message loop and the user-visible reports: the
// platform's user32 and shell32 calls (the GUI launcher's only).
#include "platform/platform.h"
#include "platform/win32/win32_casts.h"

#include <shellapi.h>

namespace plat {

namespace {

// The logic's callbacks have no calling convention of their own; Windows calls
// these trampolines with its own (stdcall on 32-bit) and they forward.
TimerProc gTimerProc = nullptr;
// Each enumTopLevelWindows call overwrites this slot, so an enumeration started from inside a
// callback would redirect the outer one too.
EnumWindowsProc gEnumWindowsProc = nullptr;

VOID CALLBACK timerTrampoline(HWND window, UINT message, UINT_PTR timerId, DWORD time) {
  if (gTimerProc != nullptr) gTimerProc(fromWindow(window), message, timerId, time);
}

// A false from the callback becomes FALSE, which makes EnumWindows stop early.
BOOL CALLBACK enumTrampoline(HWND window, LPARAM parameter) {
  return gEnumWindowsProc(fromWindow(window), parameter) ? TRUE : FALSE;
}

}  // namespace

// --- Windows, timer and message loop ---

Window createSplashWindow(Module instance) {
  // Without WS_VISIBLE the window starts hidden until showWindow. SS_BITMAP lets the static
  // control size itself to the picture that setWindowBitmap hands it, so no real size is given
  // here.
  return fromWindow(CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "", WS_POPUP | SS_BITMAP, 0, 0, CW_USEDEFAULT,
                                    CW_USEDEFAULT, nullptr, nullptr, toModule(instance), nullptr));
}

Bitmap loadBitmap(Module instance, unsigned id) {
  return reinterpret_cast<Bitmap>(
      LoadImageA(toModule(instance), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTSIZE));
}

void setWindowBitmap(Window window, Bitmap bitmap) {
  SendMessageA(toWindow(window), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
}

bool windowRect(Window window, Rect* rect) {
  RECT bounds;
  if (!GetWindowRect(toWindow(window), &bounds)) return false;
  rect->left = bounds.left;
  rect->top = bounds.top;
  rect->right = bounds.right;
  rect->bottom = bounds.bottom;
  return true;
}

int screenWidth() { return GetSystemMetrics(SM_CXSCREEN); }

int screenHeight() { return GetSystemMetrics(SM_CYSCREEN); }

// SWP_NOSIZE makes the two zero sizes ignored. SWP_NOZORDER is not set, so the null second
// argument counts as HWND_TOP and the move also raises the window.
void moveWindow(Window window, int x, int y) { SetWindowPos(toWindow(window), nullptr, x, y, 0, 0, SWP_NOSIZE); }

void showWindow(Window window, int mode) { ShowWindow(toWindow(window), mode); }

void updateWindow(Window window) { UpdateWindow(toWindow(window)); }

void setForegroundWindow(Window window) { SetForegroundWindow(toWindow(window)); }

bool setTimer(Window window, uintptr_t id, unsigned periodMs, TimerProc proc) {
  // Stored before SetTimer so that the first tick finds it. There is one slot for all timers: a
  // second call with another proc redirects those already running.
  gTimerProc = proc;
  return SetTimer(toWindow(window), id, periodMs, timerTrampoline) != 0;
}

void killTimer(Window window, uintptr_t id) { KillTimer(toWindow(window), id); }

void runMessageLoop() {
  MSG msg;
  // GetMessageA returns -1 on failure: that ends the loop as well.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    // Timer ticks arrive here as WM_TIMER, and dispatching one calls timerTrampoline; without a
    // running loop no timer callback runs.
    DispatchMessageA(&msg);
  }
}

// Makes GetMessageA return 0, which ends runMessageLoop; the code travels in the quit message, and
// the loop does not hand it on.
void postQuitMessage(int code) { PostQuitMessage(code); }

void enumTopLevelWindows(EnumWindowsProc callback, intptr_t parameter) {
  gEnumWindowsProc = callback;
  // EnumWindows returns only after the last callback, so what parameter points to need only live
  // for this call.
  EnumWindows(enumTrampoline, parameter);
}

Window nextTopLevelWindow(Window after) {
  // A null `after` starts at the first top-level window; null comes back when none is left.
  return fromWindow(FindWindowExA(nullptr, toWindow(after), nullptr, nullptr));
}

int windowText(Window window, char* buf, int maxCount) { return GetWindowTextA(toWindow(window), buf, maxCount); }

unsigned windowProcessId(Window window) {
  // Stays 0 when the window no longer exists.
  DWORD processId = 0;
  GetWindowThreadProcessId(toWindow(window), &processId);
  return processId;
}

bool windowIsVisible(Window window) { return (GetWindowLongA(toWindow(window), GWL_STYLE) & WS_VISIBLE) != 0; }

// --- User-visible reports ---

void messageBox(const char* text, const char* title) { MessageBoxA(nullptr, text, title, MB_OK | MB_ICONERROR); }

void openDocument(const char* target) { ShellExecuteA(nullptr, "open", target, nullptr, nullptr, SW_SHOWNORMAL); }

}  // namespace plat
