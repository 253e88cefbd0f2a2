/* The floors of a launcher: the least a program must do to start the runtime
 * named by its command-line tail (quoted), built in these forms:
 *   (no macro)        CreateProcess of the runtime, nothing else
 *   FLOOR_PROBE       first "<runtime> -version" with its output read through a
 *                     pipe, as a launcher that checks the runtime must do
 *   FLOOR_DLLS        with the probe, and one call into user32 and shell32,
 *                     so that the loader maps them
 *   FLOOR_ALL_DLLS    as FLOOR_DLLS, and into advapi32 and msvcrt too: every
 *                     DLL the launcher imports; without FLOOR_PROBE, the
 *                     floor of a launcher that remembers its probe
 * No C runtime start-up, GUI subsystem: linked like the launcher. */
#include <windows.h>
#ifdef FLOOR_ALL_DLLS
#define FLOOR_DLLS
#include <string.h>
#endif
#ifdef FLOOR_DLLS
#include <shellapi.h>
#endif

static char g_cmdline[1024];

/* The runtime's quoted path: the tail of our own command line. */
static const char *argumentTail(const char *cmd) {
  if (*cmd == '"') {
    for (cmd++; *cmd && *cmd != '"'; cmd++) {
    }
    if (*cmd) cmd++;
  } else {
    while (*cmd && *cmd != ' ' && *cmd != '\t') cmd++;
  }
  while (*cmd == ' ' || *cmd == '\t') cmd++;
  return cmd;
}

static BOOL start(const char *runtime, const char *arguments, HANDLE output, PROCESS_INFORMATION *pi) {
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  if (output) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = output;
    si.hStdError = output;
  }
  /* Not wsprintfA: that would import user32 into every floor. */
  lstrcpynA(g_cmdline, runtime, sizeof g_cmdline - 64);
  lstrcatA(g_cmdline, " ");
  lstrcatA(g_cmdline, arguments);
  return CreateProcessA(NULL, g_cmdline, NULL, NULL, output != NULL, output ? CREATE_NO_WINDOW : 0, NULL, NULL, &si,
                        pi);
}

#ifdef FLOOR_PROBE
static char g_output[1024];

/* Runs "<runtime> -version" and reads its answer until the pipe breaks. */
static BOOL probe(const char *runtime) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};
  PROCESS_INFORMATION pi;
  HANDLE readEnd, writeEnd;
  DWORD got, used = 0;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return FALSE;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  if (!start(runtime, "-version", writeEnd, &pi)) return FALSE;
  CloseHandle(writeEnd);
  while (used < sizeof g_output && ReadFile(readEnd, g_output + used, sizeof g_output - used, &got, NULL) && got)
    used += got;
  CloseHandle(readEnd);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return used > 0 && g_output[0] == 'o';
}
#endif

#ifdef FLOOR_DLLS
/* One cheap call into each DLL, none of which touches the window system. */
static BOOL touchDlls(void) {
  int count = 0;
  LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &count); /* shell32 */
  BOOL upper = IsCharUpperA('Q');                               /* user32 */
  if (argv) LocalFree(argv);
#ifdef FLOOR_ALL_DLLS
  if (GetSidLengthRequired(1) == 0) return FALSE;  /* advapi32 */
  if (_stricmp("java", "JAVA") != 0) return FALSE; /* msvcrt */
#endif
  return count > 0 && upper;
}
#endif

void floorEntry(void) {
  PROCESS_INFORMATION pi;
  const char *runtime = argumentTail(GetCommandLineA());
#ifdef FLOOR_DLLS
  if (!touchDlls()) ExitProcess(3);
#endif
#ifdef FLOOR_PROBE
  if (!probe(runtime)) ExitProcess(2);
#endif
  if (!start(runtime, "bench.Main", NULL, &pi)) ExitProcess(1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ExitProcess(0);
}
