/* Starts one program with an exact command line and reports how it ended.
 * Usage: run-launcher.exe <job-file>
 *
 * The job file holds "key=value" lines:
 *   cmdline=<text>     the whole command line, passed to CreateProcessA as is
 *   cwd=<dir>          current directory of the program (default: ours)
 *   set=NAME=value     environment variable for the program
 *   unset=NAME         variable removed from the program's environment
 *   timeout_ms=<n>     longest wait (default 60000, at most 600000)
 *   encoding=utf-8     (first) the job's texts are UTF-8, passed on through
 *                      the wide calls; otherwise they are Windows-1252 bytes
 *                      passed on through the narrow ones
 *   mutex=<name>       a named mutex created and held while the program
 *                      runs: another instance of the application
 *   result=<file>      where the outcome goes: "exit <code>" with the full
 *                      32-bit exit code, "timeout" (the program is then
 *                      terminated) or "error <GetLastError>"
 *
 * Running the launcher through this instead of straight from wine keeps its
 * command-line tail exactly as the test wrote it and its exit code whole. A
 * console program started by it shares its console and its standard handles
 * (wine hands them on to a console child), so a test can feed and read them. */
#include "common.h"

static char g_job[TEXT_MAX];
static char g_cmdline[32768];
static char g_cwd[MAX_PATH];
static char g_result[MAX_PATH];
static char g_mutex[MAX_PATH];
static DWORD g_timeoutMs = 60000;
static int g_utf8;
static WCHAR g_wideName[1024];
static WCHAR g_wideValue[32768];

static int toWide(const char *text, WCHAR *out, int size) {
  return MultiByteToWideChar(CP_UTF8, 0, text, -1, out, size) > 0;
}

static void setVariable(const char *name, const char *value) {
  if (!g_utf8) {
    SetEnvironmentVariableA(name, value);
  } else if (toWide(name, g_wideName, 1024) && (!value || toWide(value, g_wideValue, 32768))) {
    SetEnvironmentVariableW(g_wideName, value ? g_wideValue : NULL);
  }
}

static void takeSetting(const char *key, const char *value) {
  if (!lstrcmpA(key, "cmdline"))
    copyText(g_cmdline, sizeof g_cmdline, value);
  else if (!lstrcmpA(key, "cwd"))
    copyText(g_cwd, sizeof g_cwd, value);
  else if (!lstrcmpA(key, "result"))
    copyText(g_result, sizeof g_result, value);
  else if (!lstrcmpA(key, "mutex"))
    copyText(g_mutex, sizeof g_mutex, value);
  else if (!lstrcmpA(key, "timeout_ms"))
    g_timeoutMs = capped(parseNumber(value), 600000);
  else if (!lstrcmpA(key, "encoding"))
    g_utf8 = !lstrcmpA(value, "utf-8");
  else if (!lstrcmpA(key, "unset"))
    setVariable(value, NULL);
  else if (!lstrcmpA(key, "set")) {
    char name[1024];
    const char *eq = value;
    while (*eq && *eq != '=') eq++;
    if (*eq != '=' || eq == value || (size_t)(eq - value) >= sizeof name) return;
    copyText(name, (size_t)(eq - value) + 1, value);
    setVariable(name, eq + 1);
  }
}

static void report(const char *text) {
  DeleteFileA(g_result);
  appendBytes(g_result, text, (DWORD)lstrlenA(text));
}

int main(int argc, char **argv) {
  STARTUPINFOA si;
  STARTUPINFOW siw;
  PROCESS_INFORMATION pi;
  static WCHAR cwd[MAX_PATH];
  char line[64];
  DWORD code = 0;
  BOOL started;
  if (argc != 2 || !readWholeFile(argv[1], g_job, sizeof g_job)) return 2;
  forEachSetting(g_job, takeSetting);
  if (!g_result[0] || !g_cmdline[0]) return 2;
  /* Held until this program ends, after the launcher's end. */
  if (g_mutex[0] && !CreateMutexA(NULL, TRUE, g_mutex)) {
    wsprintfA(line, "error %lu\n", (unsigned long)GetLastError());
    report(line);
    return 1;
  }
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  ZeroMemory(&siw, sizeof siw);
  siw.cb = sizeof siw;
  /* wine's process creation fails now and then with ERROR_INTERNAL_ERROR
     on a loaded machine (seen once in a few hundred starts); that is this
     program's start of the launcher, not the launcher's doing: tried again. */
  for (int attempt = 0;; ++attempt) {
    if (g_utf8) {
      started = toWide(g_cmdline, g_wideValue, 32768) && toWide(g_cwd, cwd, MAX_PATH) &&
                CreateProcessW(NULL, g_wideValue, NULL, NULL, FALSE, 0, NULL, g_cwd[0] ? cwd : NULL, &siw, &pi);
    } else {
      started = CreateProcessA(NULL, g_cmdline, NULL, NULL, FALSE, 0, NULL, g_cwd[0] ? g_cwd : NULL, &si, &pi);
    }
    if (started || GetLastError() != ERROR_INTERNAL_ERROR || attempt == 2) break;
    Sleep(500);
  }
  if (!started) {
    wsprintfA(line, "error %lu\n", (unsigned long)GetLastError());
    report(line);
    return 1;
  }
  if (WaitForSingleObject(pi.hProcess, g_timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 0xDEAD);
    WaitForSingleObject(pi.hProcess, 5000);
    report("timeout\n");
  } else {
    GetExitCodeProcess(pi.hProcess, &code);
    wsprintfA(line, "exit %lu\n", (unsigned long)code);
    report(line);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 0;
}
