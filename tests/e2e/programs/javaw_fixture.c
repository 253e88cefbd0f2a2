/* Stands in for a Java runtime's bin\javaw.exe (and bin\javac.exe) in the
 * end-to-end tests; built a second time for the console subsystem as
 * java-fixture.exe, a runtime's bin\java.exe. Its behaviour comes from
 * "fixture.ini" beside it:
 *
 *   version_output=<file>   text printed for a lone "-version" argument
 *                           (a name relative to this directory, or absolute)
 *   version_stream=stderr   or stdout; where that text goes (default stderr)
 *   version_exit_code=0     exit code of the "-version" run
 *   version_delay_ms=0      wait after printing it, output still open (a
 *                           runtime that does not end)
 *   version_repeat=1        print the text this many times (a runtime that
 *                           prints megabytes); stops when the reader is gone
 *   record_dir=<dir>        each start writes start-<n>.txt there (n counts
 *                           from 1, kept in starts.count); "-version" runs
 *                           write probe-<n>.txt (probes.count)
 *   window_title=<text>     show a visible top-level window with this title
 *   window_delay_ms=0       ... after this delay
 *   window_seconds=2        ... for this long
 *   window_x=40, window_y=40  ... at this place (its outer top left corner)
 *   window_rgb=RRGGBB       ... filled with this colour (default: the
 *                           system's window colour, white)
 *   stdout_text=<text>      a start writes this line (CR LF) to standard output
 *   stderr_text=<text>      ... and this one to standard error
 *   stdin_to_stdout=1       then copies standard input to standard output,
 *                           byte for byte, until its end (a console tool
 *                           in a pipe)
 *   stdin_record=1          a thread copies standard input, byte for byte
 *                           as it comes, to stdin.txt in record_dir while
 *                           the start runs (an application that reads the
 *                           lines a launcher hands on)
 *   exit_codes=3,3,0        exit code per start; the last one repeats
 *   exit_delay_ms=0         wait before exiting
 *
 * The records are described in runtime_record.h. Every wait is capped. The
 * fixture finds its own folder and files with the wide calls, so that a
 * runtime home may have any name; fixture.ini is ASCII or UTF-8. */
#include "runtime_record.h"

#define MAX_CODES 32
#define MAX_DELAY_MS 60000
#define MAX_WINDOW_MS 300000

static char g_versionOutput[MAX_PATH];
static int g_versionToStdout;
static DWORD g_versionExitCode;
static DWORD g_versionDelayMs;
static DWORD g_versionRepeat = 1;
static char g_windowTitle[256];
static DWORD g_windowDelayMs;
static DWORD g_windowMs = 2000;
static int g_windowX = 40, g_windowY = 40;
static int g_windowHasColour;
static COLORREF g_windowColour;
static DWORD g_exitCodes[MAX_CODES];
static int g_exitCodeCount;
static DWORD g_exitDelayMs;
static char g_stdoutText[1024];
static char g_stderrText[1024];
static int g_stdinToStdout;
static int g_stdinRecord;
static char g_text[TEXT_MAX];

static DWORD parseHex(const char *text) {
  DWORD n = 0;
  for (;; text++) {
    if (*text >= '0' && *text <= '9')
      n = n * 16 + (DWORD)(*text - '0');
    else if (*text >= 'a' && *text <= 'f')
      n = n * 16 + (DWORD)(*text - 'a' + 10);
    else if (*text >= 'A' && *text <= 'F')
      n = n * 16 + (DWORD)(*text - 'A' + 10);
    else
      return n;
  }
}

static void takeSetting(const char *key, const char *value) {
  if (!lstrcmpA(key, "version_output"))
    copyText(g_versionOutput, sizeof g_versionOutput, value);
  else if (!lstrcmpA(key, "version_stream"))
    g_versionToStdout = !lstrcmpA(value, "stdout");
  else if (!lstrcmpA(key, "version_exit_code"))
    g_versionExitCode = parseNumber(value);
  else if (!lstrcmpA(key, "version_delay_ms"))
    g_versionDelayMs = parseNumber(value);
  else if (!lstrcmpA(key, "version_repeat"))
    g_versionRepeat = parseNumber(value);
  else if (!lstrcmpA(key, "record_dir"))
    copyText(g_recordDir, sizeof g_recordDir, value);
  else if (!lstrcmpA(key, "window_title"))
    copyText(g_windowTitle, sizeof g_windowTitle, value);
  else if (!lstrcmpA(key, "window_delay_ms"))
    g_windowDelayMs = parseNumber(value);
  else if (!lstrcmpA(key, "window_seconds"))
    g_windowMs = parseNumber(value) * 1000;
  else if (!lstrcmpA(key, "window_x"))
    g_windowX = (int)capped(parseNumber(value), 4000);
  else if (!lstrcmpA(key, "window_y"))
    g_windowY = (int)capped(parseNumber(value), 4000);
  else if (!lstrcmpA(key, "window_rgb")) {
    DWORD rgb = parseHex(value);
    g_windowColour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    g_windowHasColour = 1;
  } else if (!lstrcmpA(key, "exit_delay_ms"))
    g_exitDelayMs = parseNumber(value);
  else if (!lstrcmpA(key, "stdout_text"))
    copyText(g_stdoutText, sizeof g_stdoutText, value);
  else if (!lstrcmpA(key, "stderr_text"))
    copyText(g_stderrText, sizeof g_stderrText, value);
  else if (!lstrcmpA(key, "stdin_to_stdout"))
    g_stdinToStdout = parseNumber(value) != 0;
  else if (!lstrcmpA(key, "stdin_record"))
    g_stdinRecord = parseNumber(value) != 0;
  else if (!lstrcmpA(key, "exit_codes") || !lstrcmpA(key, "exit_code")) {
    const char *p = value;
    g_exitCodeCount = 0;
    while (*p && g_exitCodeCount < MAX_CODES) {
      g_exitCodes[g_exitCodeCount++] = parseNumber(p);
      while (*p && *p != ',') p++;
      if (*p == ',') p++;
    }
  }
}

static void loadSettings(void) {
  findOwnFolder();
  if (readBesideProgram("fixture.ini", g_text, sizeof g_text)) forEachSetting(g_text, takeSetting);
}

static DWORD printVersion(void) {
  HANDLE out = GetStdHandle(g_versionToStdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD put;
  if (g_versionOutput[0] == 0) return g_versionExitCode;
  if (readBesideProgram(g_versionOutput, g_text, sizeof g_text) && out && out != INVALID_HANDLE_VALUE) {
    DWORD i;
    for (i = 0; i < g_versionRepeat && i < 1000000; i++) {
      if (!WriteFile(out, g_text, (DWORD)lstrlenA(g_text), &put, NULL)) break;
    }
  }
  Sleep(g_versionDelayMs < MAX_DELAY_MS ? g_versionDelayMs : MAX_DELAY_MS);
  return g_versionExitCode;
}

static void writeLine(DWORD stream, const char *text) {
  HANDLE out = GetStdHandle(stream);
  if (writeAll(out, text, (DWORD)lstrlenA(text))) writeAll(out, "\r\n", 2);
}

/* Until the end of standard input: a pipe's writer gone (ERROR_BROKEN_PIPE)
 * or a file's end (0 bytes read). */
static void copyStdinToStdout(void) {
  static char chunk[65536];
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD got;
  if (!in || in == INVALID_HANDLE_VALUE) return;
  while (ReadFile(in, chunk, sizeof chunk, &got, NULL) && got > 0)
    if (!writeAll(out, chunk, got)) return;
}

/* The recorder's thread: ends with the process, or at the input's end. */
static DWORD WINAPI recordStdin(LPVOID unused) {
  static char chunk[4096];
  char path[MAX_PATH + 16];
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD got;
  (void)unused;
  wsprintfA(path, "%s\\stdin.txt", g_recordDir);
  appendBytes(path, "", 0);
  if (!in || in == INVALID_HANDLE_VALUE) return 0;
  while (ReadFile(in, chunk, sizeof chunk, &got, NULL) && got > 0) appendBytes(path, chunk, got);
  return 0;
}

static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

static void showWindowFor(DWORD delayMs, DWORD shownMs) {
  WNDCLASSA cls;
  HWND window;
  MSG msg;
  DWORD deadline;
  Sleep(capped(delayMs, MAX_DELAY_MS));
  ZeroMemory(&cls, sizeof cls);
  cls.lpfnWndProc = windowProc;
  cls.hInstance = GetModuleHandleA(NULL);
  cls.hbrBackground = g_windowHasColour ? CreateSolidBrush(g_windowColour) : (HBRUSH)(COLOR_WINDOW + 1);
  cls.lpszClassName = "QvnFixtureWindow";
  RegisterClassA(&cls);
  window = CreateWindowExA(0, cls.lpszClassName, g_windowTitle, WS_OVERLAPPEDWINDOW, g_windowX, g_windowY, 320, 200,
                           NULL, NULL, cls.hInstance, NULL);
  if (!window) return;
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  shownMs = capped(shownMs, MAX_WINDOW_MS);
  SetTimer(window, 1, shownMs ? shownMs : 1, NULL);
  /* The timer ends the loop; the deadline guards against a lost timer. */
  deadline = GetTickCount() + shownMs + 5000;
  while ((LONG)(deadline - GetTickCount()) > 0) {
    if (MsgWaitForMultipleObjects(0, NULL, FALSE, 200, QS_ALLINPUT) == WAIT_TIMEOUT) continue;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  if (IsWindow(window)) DestroyWindow(window);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdLine, int showMode) {
  char recordPath[MAX_PATH] = "";
  DWORD start = 0, code;
  (void)instance;
  (void)previous;
  (void)cmdLine;
  (void)showMode;
  loadSettings();
  if (isVersionRequest(argumentTail(GetCommandLineA()))) {
    if (g_recordDir[0]) {
      DWORD probe = nextRecord("probes.count", "probe", recordPath);
      writeRecord(recordPath, probe);
    }
    code = printVersion();
    finishRecord(recordPath, code);
    return (int)code;
  }
  if (g_recordDir[0]) {
    start = nextRecord("starts.count", "start", recordPath);
    writeRecord(recordPath, start);
    appendBytes(recordPath, "running\n", 8);
  }
  if (g_stdoutText[0]) writeLine(STD_OUTPUT_HANDLE, g_stdoutText);
  if (g_stderrText[0]) writeLine(STD_ERROR_HANDLE, g_stderrText);
  if (g_stdinToStdout) copyStdinToStdout();
  if (g_stdinRecord && g_recordDir[0]) CloseHandle(CreateThread(NULL, 0, recordStdin, NULL, 0, NULL));
  if (g_windowTitle[0]) showWindowFor(g_windowDelayMs, g_windowMs);
  Sleep(capped(g_exitDelayMs, MAX_DELAY_MS));
  code = 0;
  if (g_exitCodeCount > 0) {
    int i = start >= 1 ? (int)start - 1 : 0;
    code = g_exitCodes[i < g_exitCodeCount ? i : g_exitCodeCount - 1];
  }
  finishRecord(recordPath, code);
  return (int)code;
}
