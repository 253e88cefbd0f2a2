/* Small helpers shared by the end-to-end test programs: whole-file reads,
 * appends, and "key=value" line parsing. Plain Win32, no C runtime state. */
#pragma once
#include <windows.h>

#define TEXT_MAX 65536

/* Reads at most size-1 bytes of an open file, terminates them and closes
 * it; 0 when it was not open. */
static inline int readAndClose(HANDLE f, char *buf, DWORD size) {
  DWORD got = 0, total = 0;
  if (f == INVALID_HANDLE_VALUE) return 0;
  while (total < size - 1 && ReadFile(f, buf + total, size - 1 - total, &got, NULL) && got > 0) total += got;
  CloseHandle(f);
  buf[total] = 0;
  return 1;
}

/* Reads at most size-1 bytes of a file and terminates them; 0 on failure. */
static inline int readWholeFile(const char *path, char *buf, DWORD size) {
  return readAndClose(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL),
                      buf, size);
}

static inline int appendBytes(const char *path, const void *data, DWORD length) {
  HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, NULL);
  DWORD put = 0;
  int ok;
  if (f == INVALID_HANDLE_VALUE) return 0;
  ok = WriteFile(f, data, length, &put, NULL) && put == length;
  CloseHandle(f);
  return ok;
}

/* Appends one field as "<name> <length>\n<bytes>\n" so that any byte survives. */
static inline void appendField(const char *path, const char *name, const char *data, DWORD length) {
  char head[300];
  int n = wsprintfA(head, "%s %lu\n", name, (unsigned long)length);
  appendBytes(path, head, (DWORD)n);
  appendBytes(path, data, length);
  appendBytes(path, "\n", 1);
}

/* Splits buf in place into lines; calls visit(key, value) for "key=value" lines.
 * A trailing CR is dropped, so the files may come with either line end. */
static inline void forEachSetting(char *buf, void (*visit)(const char *key, const char *value)) {
  char *line = buf;
  while (*line) {
    char *end = line, *next, *eq;
    while (*end && *end != '\n') end++;
    next = *end ? end + 1 : end;
    if (end > line && end[-1] == '\r') end--;
    *end = 0;
    eq = line;
    while (*eq && *eq != '=') eq++;
    if (*eq == '=' && line[0] != '#') {
      *eq = 0;
      visit(line, eq + 1);
    }
    line = next;
  }
}

static inline void copyText(char *dst, size_t size, const char *src) {
  size_t i = 0;
  for (; src[i] && i + 1 < size; i++) dst[i] = src[i];
  dst[i] = 0;
}

static inline DWORD parseNumber(const char *text) {
  DWORD n = 0;
  while (*text >= '0' && *text <= '9') n = n * 10 + (DWORD)(*text++ - '0');
  return n;
}

static inline DWORD capped(DWORD value, DWORD limit) { return value < limit ? value : limit; }
