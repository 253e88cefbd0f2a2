/* What every program standing in for a runtime's bin\java.exe or
 * bin\javaw.exe shares: its own folder and the files beside it, whether it
 * was started as a probe ("-version" alone), and the records of its starts
 * that the harness reads.
 *
 * A record holds the exact command line, the current directory and every
 * environment entry, each as "<name> <length>\n<bytes>\n" (cmdline, cwd,
 * env: as the narrow calls give them, in the program's code page; then
 * cmdline-utf8, cwd-utf8, env-utf8: the wide texts as UTF-8, whatever that
 * code page), then "running" (the record is complete; application starts
 * only), and ends with "exit <code>" once the run is over. Records are
 * start-<n>.txt for application starts and probe-<n>.txt for "-version"
 * runs, n counting from 1 in starts.count and probes.count. */
#pragma once
#include "common.h"

static WCHAR g_dir[MAX_PATH]; /* this program's folder, with its final '\' */
static char g_recordDir[MAX_PATH];
static char g_utf8[3 * 32768 + 4];

/* Finds this program's folder through the wide calls, so that a runtime
 * home may have any name. */
static inline void findOwnFolder(void) {
  DWORD n = GetModuleFileNameW(NULL, g_dir, MAX_PATH);
  if (n >= MAX_PATH) n = 0;
  while (n > 0 && g_dir[n - 1] != L'\\') n--;
  g_dir[n] = 0;
}

/* The wide path of a file beside this program (name UTF-8), or name itself
 * when it is absolute (has a drive); 0 when it does not fit. */
static inline int pathBesideProgram(const char *name, WCHAR *path, int size) {
  WCHAR wide[MAX_PATH];
  if (!MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, MAX_PATH)) return 0;
  if (name[0] && name[1] == ':') {
    lstrcpynW(path, wide, size);
    return 1;
  }
  if (lstrlenW(g_dir) + lstrlenW(wide) >= size) return 0;
  lstrcpyW(path, g_dir);
  lstrcatW(path, wide);
  return 1;
}

/* Reads at most size-1 bytes of a file beside this program (see
 * pathBesideProgram) and terminates them; 0 on failure. */
static inline int readBesideProgram(const char *name, char *buf, DWORD size) {
  WCHAR path[MAX_PATH * 2];
  if (!pathBesideProgram(name, path, MAX_PATH * 2)) return 0;
  return readAndClose(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL),
                      buf, size);
}

/* The arguments after the program name, as the process received them. */
static inline const char *argumentTail(const char *cmd) {
  if (*cmd == '"') {
    cmd++;
    while (*cmd && *cmd != '"') cmd++;
    if (*cmd) cmd++;
  } else {
    while (*cmd && *cmd != ' ' && *cmd != '\t') cmd++;
  }
  while (*cmd == ' ' || *cmd == '\t') cmd++;
  return cmd;
}

/* Whether the arguments are "-version" alone: the launcher's probe. */
static inline int isVersionRequest(const char *tail) {
  static const char word[] = "-version";
  int i = 0;
  for (; word[i]; i++)
    if (tail[i] != word[i]) return 0;
  while (tail[i] == ' ' || tail[i] == '\t') i++;
  return tail[i] == 0;
}

/* Counts this start in <record_dir>\<counter> and names its record file. */
static inline DWORD nextRecord(const char *counter, const char *prefix, char *recordPath) {
  char path[MAX_PATH], number[16];
  DWORD n = 0;
  HANDLE f;
  wsprintfA(path, "%s\\%s", g_recordDir, counter);
  if (readWholeFile(path, number, sizeof number)) n = parseNumber(number);
  n++;
  f = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD put;
    int len = wsprintfA(number, "%lu\n", (unsigned long)n);
    WriteFile(f, number, (DWORD)len, &put, NULL);
    CloseHandle(f);
  }
  wsprintfA(recordPath, "%s\\%s-%lu.txt", g_recordDir, prefix, (unsigned long)n);
  DeleteFileA(recordPath);
  return n;
}

/* Appends a wide text of length characters as a UTF-8 field. */
static inline void appendUtf8Field(const char *recordPath, const char *name, const WCHAR *text, int length) {
  int n = length > 0 ? WideCharToMultiByte(CP_UTF8, 0, text, length, g_utf8, (int)sizeof g_utf8, NULL, NULL) : 0;
  appendField(recordPath, name, g_utf8, (DWORD)n);
}

static inline void writeUtf8Fields(const char *recordPath) {
  static WCHAR cwd[32768];
  const WCHAR *cmd = GetCommandLineW();
  WCHAR *env = GetEnvironmentStringsW();
  DWORD cwdLength = GetCurrentDirectoryW(32768, cwd);
  appendUtf8Field(recordPath, "cmdline-utf8", cmd, lstrlenW(cmd));
  appendUtf8Field(recordPath, "cwd-utf8", cwd, cwdLength < 32768 ? (int)cwdLength : 0);
  if (env) {
    const WCHAR *entry = env;
    while (*entry) {
      int length = lstrlenW(entry);
      appendUtf8Field(recordPath, "env-utf8", entry, length);
      entry += length + 1;
    }
    FreeEnvironmentStringsW(env);
  }
}

static inline void writeRecord(const char *recordPath, DWORD number) {
  char head[64], cwd[MAX_PATH * 2];
  const char *cmd = GetCommandLineA();
  char *env = GetEnvironmentStringsA();
  DWORD cwdLength = GetCurrentDirectoryA(sizeof cwd, cwd);
  int n = wsprintfA(head, "start %lu\n", (unsigned long)number);
  appendBytes(recordPath, head, (DWORD)n);
  appendField(recordPath, "cmdline", cmd, (DWORD)lstrlenA(cmd));
  appendField(recordPath, "cwd", cwd, cwdLength < sizeof cwd ? cwdLength : 0);
  if (env) {
    const char *entry = env;
    while (*entry) {
      DWORD length = (DWORD)lstrlenA(entry);
      appendField(recordPath, "env", entry, length);
      entry += length + 1;
    }
    FreeEnvironmentStringsA(env);
  }
  writeUtf8Fields(recordPath);
}

static inline void finishRecord(const char *recordPath, DWORD code) {
  char line[32];
  int n = wsprintfA(line, "exit %lu\n", (unsigned long)code);
  if (recordPath[0]) appendBytes(recordPath, line, (DWORD)n);
}

/* Writes all of data; 0 when the handle is missing or a write fails. */
static inline int writeAll(HANDLE out, const char *data, DWORD length) {
  DWORD put;
  if (!out || out == INVALID_HANDLE_VALUE) return 0;
  while (length > 0) {
    if (!WriteFile(out, data, length, &put, NULL) || put == 0) return 0;
    data += put;
    length -= put;
  }
  return 1;
}
