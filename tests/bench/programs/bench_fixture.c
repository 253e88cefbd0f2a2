/* Stands in for a runtime's bin\javaw.exe in the benchmark. Its first
 * instruction takes a QueryPerformanceCounter stamp (a system-wide clock under
 * wine, so the starter's stamps compare with it); it then appends
 * "probe <stamp> <pid>" for a lone "-version" argument, or "start <stamp> <pid>"
 * otherwise, to stamps.txt beside itself. A probe prints a Java 17 version text
 * to stderr; a start stays BENCH_HOLD_MS milliseconds (at most 60 s) so that a
 * waiting launcher can be measured, then ends.
 *
 * No C runtime: the entry point is ours, so nothing runs before the stamp. */
#include <windows.h>

#define MAX_HOLD_MS 60000

static const char kVersionText[] =
    "openjdk version \"17.0.9\" 2023-10-17 LTS\r\n"
    "OpenJDK Runtime Environment (build 17.0.9+8-LTS)\r\n"
    "OpenJDK 64-Bit Server VM (build 17.0.9+8-LTS, mixed mode, sharing)\r\n";

static char g_path[MAX_PATH + 16];
static char g_line[96];

static int isVersionRequest(const char *cmd) {
  static const char word[] = "-version";
  int i = 0;
  if (*cmd == '"') {
    for (cmd++; *cmd && *cmd != '"'; cmd++) {
    }
    if (*cmd) cmd++;
  } else {
    while (*cmd && *cmd != ' ' && *cmd != '\t') cmd++;
  }
  while (*cmd == ' ' || *cmd == '\t') cmd++;
  for (; word[i]; i++)
    if (cmd[i] != word[i]) return 0;
  while (cmd[i] == ' ' || cmd[i] == '\t') i++;
  return cmd[i] == 0;
}

/* Appends text at *at; returns the new end. */
static char *put(char *at, const char *text) {
  while (*text) *at++ = *text++;
  return at;
}

static char *putNumber(char *at, ULONGLONG n) {
  char digits[24];
  int i = 0;
  do digits[i++] = (char)('0' + n % 10);
  while ((n /= 10) != 0);
  while (i > 0) *at++ = digits[--i];
  return at;
}

/* Only kernel32 (wsprintfA would load user32 into every start). */
static void appendStamp(const char *kind, LONGLONG stamp) {
  DWORD n = GetModuleFileNameA(NULL, g_path, MAX_PATH);
  HANDLE f;
  DWORD written;
  char *end;
  while (n > 0 && g_path[n - 1] != '\\') n--;
  lstrcpyA(g_path + n, "stamps.txt");
  end = put(put(g_line, kind), " ");
  end = put(putNumber(end, (ULONGLONG)stamp), " ");
  end = put(putNumber(end, GetCurrentProcessId()), "\r\n");
  f = CreateFileA(g_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, NULL);
  if (f == INVALID_HANDLE_VALUE) return;
  WriteFile(f, g_line, (DWORD)(end - g_line), &written, NULL);
  CloseHandle(f);
}

static DWORD holdMs(void) {
  char value[16];
  DWORD n = GetEnvironmentVariableA("BENCH_HOLD_MS", value, sizeof value), ms = 0, i;
  if (n == 0 || n >= sizeof value) return 0;
  for (i = 0; value[i] >= '0' && value[i] <= '9'; i++) ms = ms * 10 + (DWORD)(value[i] - '0');
  return ms < MAX_HOLD_MS ? ms : MAX_HOLD_MS;
}

void fixtureEntry(void) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  if (isVersionRequest(GetCommandLineA())) {
    DWORD put;
    appendStamp("probe", now.QuadPart);
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kVersionText, sizeof kVersionText - 1, &put, NULL);
  } else {
    appendStamp("start", now.QuadPart);
    Sleep(holdMs());
  }
  ExitProcess(0);
}
