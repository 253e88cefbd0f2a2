// The environment and the current directory, read and written wide.
#include "platform/platform.h"

#include "platform/win32/wide_text.h"

#include <direct.h>

namespace plat {

unsigned getEnv(const char* name, char* buf, unsigned size) {
  // The wide call and our own conversion: with UTF-8 as the code page, wine's
  // narrow call reports the value's length in characters, not bytes, and
  // drops the tail of a value that holds characters of two bytes or more.
  if (size > 0) buf[0] = '\0';
  if (!toWide(name, gWideName)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  DWORD length = GetEnvironmentVariableW(gWideName, gWide, kWideSize);
  if (length == 0) return 0;
  if (length >= kWideSize) return length;  // more than Windows lets a value hold
  if (ansiBytes(gWide, length, true) == 0) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return wideResult(gWide, length, buf, size);
}

bool setEnv(const char* name, const char* value) { return SetEnvironmentVariableA(name, value) != FALSE; }

bool appendToEnv(const char* name, const char* text) {
  if (!toWide(name, gWideName)) return false;
  SetLastError(ERROR_SUCCESS);
  DWORD length = GetEnvironmentVariableW(gWideName, gWide, kWideSize);
  if (length == 0 && GetLastError() != ERROR_ENVVAR_NOT_FOUND && GetLastError() != ERROR_SUCCESS) return false;
  if (length >= kWideSize) length = kWideSize;  // too long already
  int added = length < kWideSize
                  ? MultiByteToWideChar(CP_ACP, 0, text, -1, gWide + length, static_cast<int>(kWideSize - length))
                  : 0;
  if (added <= 0 || length + static_cast<unsigned>(added) - 1 > kMostEnvValueLength) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return SetEnvironmentVariableW(gWideName, gWide) != FALSE;
}

unsigned currentDir(char* buf, unsigned size) {
  // Wide, for the same reason as getEnv: a UTF-8 directory's length in bytes.
  DWORD length = GetCurrentDirectoryW(kWideSize, gWide);
  if (length == 0 || length >= kWideSize) return 0;
  return wideResult(gWide, length, buf, size);
}

bool changeDir(const char* path) { return _chdir(path) == 0; }

}  // namespace plat
