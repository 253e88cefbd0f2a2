/* A runtime's bin\javaw.exe (java-relay.exe: the console build, bin\java.exe)
 * backed by this machine's real Java VM. Wine starts a native program (the
 * bridge script) through CreateProcess but gives no handle to it and joins
 * no wine pipe to it; so this Windows program stands where the launcher
 * expects a runtime, starts the bridge with its own standard handles, waits
 * until the bridge has written the VM's exit status to a file, and ends
 * with that status. For "-version" (the launcher's probe, read through a
 * wine pipe) the bridge writes the VM's output to files, which this program
 * copies to its own standard output and error.
 *
 * "relay.ini" beside it:
 *   bridge=<file>       the bridge script (Windows path), started as
 *                       "<bridge>" "<this relay.ini>" "<record>"; it reads
 *                       its own settings from the same file
 *   record_dir=<dir>    the records of its starts, as the javaw fixture
 *                       writes them (runtime_record.h); the bridge takes the
 *                       command line, directory and environment from there
 *
 * Beside the record <r> the bridge writes <r>.status (the exit code in
 * decimal, written whole: it appears by a rename) and for a probe
 * <r>.stdout and <r>.stderr. A VM prints Linux line ends; the copies of the
 * probe's output get CR LF, as a runtime on Windows prints them.
 *
 * A windowed application whose standard output is a file (a launcher's
 * output log, opened for appending only) or whose standard error is a pipe
 * (the launcher's start watch) gets its output the same way: wine cannot
 * hand such a handle to a native program, so the windowed relay creates
 * <r>.capture, the bridge writes the VM's output to <r>.stdout and
 * <r>.stderr, and the relay appends them to its own handles once the VM has
 * ended.
 *
 * A windowed application whose standard input is a pipe (the lines a
 * single-instance launcher hands on) gets it through a file as well: the
 * relay creates <r>.stdin and copies its input there, byte for byte as it
 * comes, on a thread of its own; the bridge feeds that file to the VM's
 * standard input as it grows. */
#include "runtime_record.h"

/* A VM that answers "-version" takes a second or two; a machine under load
 * more. An application may run as long as the test lets it. */
#define PROBE_WAIT_MS 120000
#define START_WAIT_MS (30 * 60 * 1000)
#define POLL_MS 10
/* The exit code when the bridge cannot run or does not answer in time. */
#define RELAY_FAILED 127

static char g_bridge[MAX_PATH];
static char g_text[TEXT_MAX];

static void takeSetting(const char *key, const char *value) {
  if (!lstrcmpA(key, "bridge"))
    copyText(g_bridge, sizeof g_bridge, value);
  else if (!lstrcmpA(key, "record_dir"))
    copyText(g_recordDir, sizeof g_recordDir, value);
}

static void complain(const char *what, DWORD error) {
  char line[MAX_PATH * 2];
  int n = wsprintfA(line, "java-relay: %s (error %lu)\r\n", what, (unsigned long)error);
  writeAll(GetStdHandle(STD_ERROR_HANDLE), line, (DWORD)n);
}

/* Starts the bridge for this record with our own standard handles. Wine
 * hands a native program the files behind them (not wine pipes), and
 * closes its input and output when the start asks for no console. */
static int startBridge(const char *recordPath) {
  static WCHAR commandLine[3 * MAX_PATH + 16];
  WCHAR bridge[MAX_PATH], ini[MAX_PATH * 2], record[MAX_PATH];
  STARTUPINFOW si;
  PROCESS_INFORMATION pi;
  if (!MultiByteToWideChar(CP_UTF8, 0, g_bridge, -1, bridge, MAX_PATH) ||
      !pathBesideProgram("relay.ini", ini, MAX_PATH * 2) ||
      !MultiByteToWideChar(CP_UTF8, 0, recordPath, -1, record, MAX_PATH) ||
      lstrlenW(bridge) + lstrlenW(ini) + lstrlenW(record) + 16 > (int)(sizeof commandLine / sizeof(WCHAR))) {
    complain("the bridge's command line does not fit", 0);
    return 0;
  }
  wsprintfW(commandLine, L"\"%s\" \"%s\" \"%s\"", bridge, ini, record);
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  if (!CreateProcessW(bridge, commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
    complain("cannot start the bridge named in relay.ini", GetLastError());
    return 0;
  }
  /* For a native program wine gives no process (ID 0, no handles). */
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  return 1;
}

/* Waits (bounded) for <record>.status and returns the code in it. */
static int waitForStatus(const char *recordPath, DWORD limitMs, DWORD *code) {
  char path[MAX_PATH + 16], number[32];
  DWORD waited = 0;
  wsprintfA(path, "%s.status", recordPath);
  while (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
    if (waited >= limitMs) return 0;
    Sleep(POLL_MS);
    waited += POLL_MS;
  }
  if (!readWholeFile(path, number, sizeof number)) return 0;
  *code = parseNumber(number);
  return 1;
}

/* Copies <record><suffix> to a standard handle, LF made CR LF when crlf. */
static void copyOutput(const char *recordPath, const char *suffix, DWORD stream, int crlf) {
  static char out[2 * sizeof g_text];
  char path[MAX_PATH + 16];
  HANDLE f;
  DWORD got, i, n;
  wsprintfA(path, "%s%s", recordPath, suffix);
  f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (f == INVALID_HANDLE_VALUE) return;
  while (ReadFile(f, g_text, sizeof g_text, &got, NULL) && got > 0) {
    for (i = 0, n = 0; i < got; i++) {
      if (crlf && g_text[i] == '\n' && (i == 0 || g_text[i - 1] != '\r')) out[n++] = '\r';
      out[n++] = g_text[i];
    }
    if (!writeAll(GetStdHandle(stream), out, n)) break;
  }
  CloseHandle(f);
}

#ifdef QVN_WINDOWED_RELAY
static char g_stdinCopy[MAX_PATH + 16];

/* Until the launcher's end of the pipe is gone. */
static DWORD WINAPI copyStdinToFile(LPVOID unused) {
  static char chunk[4096];
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD got;
  (void)unused;
  while (ReadFile(in, chunk, sizeof chunk, &got, NULL) && got > 0) appendBytes(g_stdinCopy, chunk, got);
  return 0;
}
#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdLine, int showMode) {
  char recordPath[MAX_PATH] = "";
  int probe, capture;
  DWORD number, code = RELAY_FAILED;
  (void)instance;
  (void)previous;
  (void)cmdLine;
  (void)showMode;
  findOwnFolder();
  if (readBesideProgram("relay.ini", g_text, sizeof g_text)) forEachSetting(g_text, takeSetting);
  if (!g_bridge[0] || !g_recordDir[0]) {
    complain("relay.ini beside this program names no bridge or record_dir", 0);
    return RELAY_FAILED;
  }
  probe = isVersionRequest(argumentTail(GetCommandLineA()));
#ifdef QVN_WINDOWED_RELAY
  capture = !probe && (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_DISK ||
                       GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_PIPE);
#else
  capture = 0; /* a console program's files come from a shell or the harness, opened for writing */
#endif
  number = probe ? nextRecord("probes.count", "probe", recordPath) : nextRecord("starts.count", "start", recordPath);
  writeRecord(recordPath, number);
  if (!probe) appendBytes(recordPath, "running\n", 8);
  if (capture) {
    char marker[MAX_PATH + 16];
    wsprintfA(marker, "%s.capture", recordPath);
    appendBytes(marker, "", 0);
  }
#ifdef QVN_WINDOWED_RELAY
  if (!probe && GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_PIPE) {
    wsprintfA(g_stdinCopy, "%s.stdin", recordPath);
    appendBytes(g_stdinCopy, "", 0);
    CloseHandle(CreateThread(NULL, 0, copyStdinToFile, NULL, 0, NULL));
  }
#endif
  if (startBridge(recordPath)) {
    if (!waitForStatus(recordPath, probe ? PROBE_WAIT_MS : START_WAIT_MS, &code)) {
      complain("the bridge wrote no exit status", 0);
      code = RELAY_FAILED;
    } else if (probe || capture) {
      /* The application's lines end as on Windows already. */
      copyOutput(recordPath, ".stdout", STD_OUTPUT_HANDLE, probe);
      copyOutput(recordPath, ".stderr", STD_ERROR_HANDLE, probe);
    }
  }
  finishRecord(recordPath, code);
  return (int)code;
}
