// Files: existence, the C runtime's descriptors for reading, sizes, moves,
// folders, a child's output file, a file's end; wildcard searches; the log
// stream.
#include "platform/platform.h"

#include "platform/win32/wide_text.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>

namespace plat {

namespace {

FILE* toStream(Stream stream) { return reinterpret_cast<FILE*>(stream); }

// Descriptor 0 is a valid value, so it is stored plus one: the null File is
// the runtime's -1 (failure).
File fromDescriptor(int fd) { return reinterpret_cast<File>(static_cast<intptr_t>(fd) + 1); }
int toDescriptor(File file) { return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1); }

// The found name in the caller's buffer. *cut when it does not fit or holds a
// character the code page lacks: either way the text would name another file.
// A name too long is kept as far as it fits, for the log.
void copyFoundName(const WIN32_FIND_DATAW& info, char* name, unsigned size, bool* cut) {
  unsigned length = static_cast<unsigned>(lstrlenW(info.cFileName));
  unsigned bytes = ansiBytes(info.cFileName, length, true);
  *cut = (bytes == 0 && length > 0) || bytes >= size;
  if (!*cut) {
    toAnsi(info.cFileName, length, bytes, name);
    return;
  }
  if (size == 0) return;
  name[0] = '\0';
  for (unsigned kept = length; kept > 0; --kept) {
    // Never split a surrogate pair: the conversion would put '?' there.
    if (info.cFileName[kept - 1] >= 0xD800 && info.cFileName[kept - 1] < 0xDC00) continue;
    unsigned shorter = ansiBytes(info.cFileName, kept, false);
    if (shorter < size) {
      toAnsi(info.cFileName, kept, shorter, name);
      return;
    }
  }
}

}  // namespace

bool pathExists(const char* path) {
  struct _stat64 info;
  return _stat64(path, &info) == 0;
}

File openTextFile(const char* path) {
  int fd = _open(path, _O_RDONLY | _O_TEXT);
  return fd < 0 ? nullptr : fromDescriptor(fd);
}

File openFileBytes(const char* path) {
  int fd = _open(path, _O_RDONLY | _O_BINARY);
  return fd < 0 ? nullptr : fromDescriptor(fd);
}

int readFile(File file, char* buf, unsigned count) { return _read(toDescriptor(file), buf, count); }

void closeFile(File file) {
  if (file != nullptr) _close(toDescriptor(file));
}

bool fileSize(const char* path, uint64_t* size) {
  if (!toWide(path, gWideName)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(gWideName, GetFileExInfoStandard, &data)) return false;
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool fileStamp(const char* path, uint64_t* size, uint64_t* writeTime) {
  if (!toWide(path, gWideName)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(gWideName, GetFileExInfoStandard, &data)) return false;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  *writeTime = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return true;
}

bool writeNewFile(const char* path, const char* data, unsigned size) {
  if (!toWide(path, gWideName)) return false;
  HANDLE file = CreateFileW(gWideName, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, data, size, &written, nullptr) && written == size;
  ok = CloseHandle(file) && ok;
  if (!ok) DeleteFileW(gWideName);
  return ok;
}

bool removeFile(const char* path) { return toWide(path, gWideName) && DeleteFileW(gWideName) != FALSE; }

bool removeReadOnlyFile(const char* path) {
  if (!toWide(path, gWideName)) return false;
  SetFileAttributesW(gWideName, FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(gWideName) != FALSE;
}

bool canMakeFile(const char* path) {
  if (!toWide(path, gWideName)) return false;
  HANDLE file = CreateFileW(gWideName, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool replaceFile(const char* from, const char* to) {
  if (!toWide(from, gWideName) || !toWide(to, gWide)) return false;
  return MoveFileExW(gWideName, gWide, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool makeDirectory(const char* path) {
  if (!toWide(path, gWideName)) return false;
  if (CreateDirectoryW(gWideName, nullptr)) return true;
  DWORD attributes = GetFileAttributesW(gWideName);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool makePlainDirectory(const char* path) {
  if (!toWide(path, gWideName)) return false;
  if (CreateDirectoryW(gWideName, nullptr)) return true;
  DWORD attributes = GetFileAttributesW(gWideName);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

Handle openInheritableAppendFile(const char* path) {
  if (!toWide(path, gWideName)) return nullptr;
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE file = CreateFileW(gWideName, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            &inheritable, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : fromHandle(file);
}

int readFileEnd(const char* path, uint64_t from, char* buf, unsigned size) {
  if (size == 0 || !toWide(path, gWideName)) return -1;
  HANDLE file = CreateFileW(gWideName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER length = {};
  DWORD got = 0;
  bool ok = GetFileSizeEx(file, &length) != FALSE;
  LONGLONG start = length.QuadPart > static_cast<LONGLONG>(size - 1) ? length.QuadPart - (size - 1) : 0;
  if (start < static_cast<LONGLONG>(from)) start = static_cast<LONGLONG>(from);
  LARGE_INTEGER at = {};
  at.QuadPart = start;
  ok = ok && SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, buf, size - 1, &got, nullptr);
  CloseHandle(file);
  if (!ok) return -1;
  buf[got] = '\0';
  return static_cast<int>(got);
}

// The wide search: a narrow one cuts a name of more than 259 bytes in UTF-8
// (or puts '?' for a character the code page lacks) without saying so.
Find findFirst(const char* pattern, char* name, unsigned size, bool* cut) {
  if (!toWide(pattern, gWideName)) return nullptr;
  WIN32_FIND_DATAW info;
  HANDLE search = FindFirstFileW(gWideName, &info);
  if (search == INVALID_HANDLE_VALUE) return nullptr;
  copyFoundName(info, name, size, cut);
  return reinterpret_cast<Find>(search);
}

bool findNext(Find find, char* name, unsigned size, bool* cut) {
  WIN32_FIND_DATAW info;
  if (!FindNextFileW(reinterpret_cast<HANDLE>(find), &info)) return false;
  copyFoundName(info, name, size, cut);
  return true;
}

void findClose(Find find) {
  if (find != nullptr) FindClose(reinterpret_cast<HANDLE>(find));
}

Stream openAppendStream(const char* path) { return reinterpret_cast<Stream>(fopen(path, "a")); }

void writeStream(Stream stream, const char* text, unsigned length) {
  fwrite(text, 1, length, toStream(stream));
  // A finished line goes to the file at once: the log stays current while the
  // launcher waits, and a launcher that is killed loses nothing it logged.
  if (length > 0 && text[length - 1] == '\n') fflush(toStream(stream));
}

void closeStream(Stream stream) {
  if (stream != nullptr) fclose(toStream(stream));
}

}  // namespace plat
