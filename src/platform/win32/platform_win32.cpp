// The platform seam on Windows: each function is a thin wrapper around the
// Win32 or msvcrt call that platform.h names. The files of this directory
// are the only ones of the launcher that include windows.h; windows and
// reports (user32, shell32) and the console launcher's console calls have
// files of their own, so that a launcher that calls none of them imports none
// of their DLLs' functions.
#include "platform/platform.h"

#include "platform/text.h"
#include "platform/win32/win32_casts.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>

namespace plat {

namespace {

HKEY toKey(RegKey key) { return reinterpret_cast<HKEY>(key); }
FILE* toStream(Stream stream) { return reinterpret_cast<FILE*>(stream); }

// Descriptor 0 is a valid value, so it is stored plus one: the null File is
// the runtime's -1 (failure).
File fromDescriptor(int fd) { return reinterpret_cast<File>(static_cast<intptr_t>(fd) + 1); }
int toDescriptor(File file) { return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1); }

HKEY rootKey(RegRoot root) {
  switch (root) {
    case kClassesRoot:
      return HKEY_CLASSES_ROOT;
    case kCurrentUser:
      return HKEY_CURRENT_USER;
    case kLocalMachine:
      return HKEY_LOCAL_MACHINE;
    case kUsers:
      return HKEY_USERS;
    case kCurrentConfig:
      return HKEY_CURRENT_CONFIG;
  }
  return HKEY_LOCAL_MACHINE;
}

// Wide scratch buffers for the calls below that go through their wide form.
// The launcher has one thread and none of these calls nests; the size holds
// the longest text Windows hands out (an environment value, a long path).
const unsigned kWideSize = kMostWideTextLength + 1;
wchar_t gWide[kWideSize];
wchar_t gWideName[kWideSize];

// An ANSI text (the process's code page) as wide text; false when it does
// not fit.
bool toWide(const char* text, wchar_t* out, unsigned size) {
  return MultiByteToWideChar(CP_ACP, 0, text, -1, out, static_cast<int>(size)) > 0;
}

// Whether GetACP() is UTF-8: the conversion then cannot report a character
// it lacks (and refuses to be asked), since UTF-8 has them all.
bool ansiIsUtf8() { return GetACP() == CP_UTF8; }

// The bytes that length wide characters need in the process's code page,
// without a NUL. With exact, 0 when a character has no byte sequence there
// (the system would put a best-fit or '?' in its place).
unsigned ansiBytes(const wchar_t* text, unsigned length, bool exact) {
  if (length == 0) return 0;
  BOOL lossy = FALSE;
  bool detect = exact && !ansiIsUtf8();
  int bytes = WideCharToMultiByte(CP_ACP, detect ? WC_NO_BEST_FIT_CHARS : 0, text, static_cast<int>(length), nullptr,
                                  0, nullptr, detect ? &lossy : nullptr);
  return lossy ? 0 : static_cast<unsigned>(bytes);
}

// Converts length wide characters that need `bytes` bytes (ansiBytes) into
// buf with a NUL; the caller has checked that bytes < size.
void toAnsi(const wchar_t* text, unsigned length, unsigned bytes, char* buf) {
  if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), buf, static_cast<int>(bytes), nullptr, nullptr);
  buf[bytes] = '\0';
}

// A wide text as ANSI in buf: the length written, or, when it does not fit,
// the size it needs with its NUL, buf left empty. Where UTF-8 needs up to
// three bytes per character a value is never cut to fit.
unsigned wideResult(const wchar_t* text, unsigned length, char* buf, unsigned size) {
  unsigned bytes = ansiBytes(text, length, false);
  if (bytes >= size) {
    if (size > 0) buf[0] = '\0';
    return bytes + 1;
  }
  toAnsi(text, length, bytes, buf);
  return bytes;
}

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

// --- Process start-up and end ---

const char* processCommandLine() { return GetCommandLineA(); }

bool commandLineIsExact() {
  const wchar_t* line = GetCommandLineW();
  unsigned length = static_cast<unsigned>(lstrlenW(line));
  return length == 0 || ansiBytes(line, length, true) > 0;
}

bool startupShowMode(int* mode) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  if ((startup.dwFlags & STARTF_USESHOWWINDOW) == 0) return false;
  *mode = startup.wShowWindow;
  return true;
}

void exitProcess(unsigned code) { ExitProcess(code); }

// --- Last-error code ---

unsigned lastError() { return GetLastError(); }

void setLastError(unsigned code) { SetLastError(code); }

unsigned systemErrorText(unsigned code, char* buf, unsigned size) {
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  char* systemText = nullptr;
  // With ALLOCATE_BUFFER the buffer argument receives the address of the
  // text the system allocated.
  DWORD length = FormatMessageA(flags, nullptr, code, kLanguageNeutralDefault,
                                reinterpret_cast<LPSTR>(&systemText), 0, nullptr);
  if (length == 0 || systemText == nullptr) return 0;
  text::copyTo(buf, size, systemText);
  LocalFree(systemText);
  return size == 0 ? 0 : static_cast<unsigned>(text::lengthUpTo(buf, size - 1));
}

// --- The executable's own module and resources ---

Module executableModule() { return reinterpret_cast<Module>(GetModuleHandleA(nullptr)); }

unsigned moduleFileName(Module module, char* buf, unsigned size) {
  // The wide call and our own conversion: the narrow one cuts a UTF-8 path at
  // the buffer's end, possibly inside a character.
  DWORD length = GetModuleFileNameW(toModule(module), gWide, kWideSize);
  if (length == 0) return 0;
  unsigned bytes = length < kWideSize ? ansiBytes(gWide, length, true) : size;
  if (bytes == 0) {
    // A folder name the code page cannot hold: every path built from it would
    // name another file.
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (bytes >= size) {
    if (size > 0) buf[0] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  toAnsi(gWide, length, bytes, buf);
  return bytes;
}

ResourceLookup findResource(Module module, unsigned type, unsigned id, unsigned language,
                            const char** data, unsigned* size) {
  HMODULE owner = toModule(module);
  HRSRC found = FindResourceExA(owner, MAKEINTRESOURCEA(type), MAKEINTRESOURCEA(id),
                                static_cast<WORD>(language));
  if (found == nullptr) return kResourceMissing;
  HGLOBAL loaded = LoadResource(owner, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return kResourceUnreadable;
  *data = static_cast<const char*>(bytes);
  *size = SizeofResource(owner, found);
  return kResourceFound;
}

bool processIs64Bit() { return sizeof(void*) == 8; }

bool isWow64Process() {
  // Looked up at run time: older 32-bit systems have no IsWow64Process.
  typedef BOOL(WINAPI * IsWow64ProcessFunction)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleA("kernel32");
  if (kernel == nullptr) return false;
  FARPROC address = GetProcAddress(kernel, "IsWow64Process");
  if (address == nullptr) return false;
  // Through void (*)(), the one function type GCC lets convert silently.
  IsWow64ProcessFunction isWow64 =
      reinterpret_cast<IsWow64ProcessFunction>(reinterpret_cast<void (*)()>(address));
  BOOL wow64 = FALSE;
  return isWow64(GetCurrentProcess(), &wow64) && wow64;
}

// --- Environment and current directory ---

unsigned getEnv(const char* name, char* buf, unsigned size) {
  // The wide call and our own conversion: with UTF-8 as the code page, wine's
  // narrow call reports the value's length in characters, not bytes, and
  // drops the tail of a value that holds characters of two bytes or more.
  if (size > 0) buf[0] = '\0';
  if (!toWide(name, gWideName, kWideSize)) {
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
  if (!toWide(name, gWideName, kWideSize)) return false;
  SetLastError(ERROR_SUCCESS);
  DWORD length = GetEnvironmentVariableW(gWideName, gWide, kWideSize);
  if (length == 0 && GetLastError() != ERROR_ENVVAR_NOT_FOUND && GetLastError() != ERROR_SUCCESS) return false;
  if (length >= kWideSize) length = kWideSize;  // too long already
  int added = length < kWideSize ? MultiByteToWideChar(CP_ACP, 0, text, -1, gWide + length, static_cast<int>(kWideSize - length)) : 0;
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

// --- Files ---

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
  if (!toWide(path, gWideName, kWideSize)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(gWideName, GetFileExInfoStandard, &data)) return false;
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool replaceFile(const char* from, const char* to) {
  if (!toWide(from, gWideName, kWideSize) || !toWide(to, gWide, kWideSize)) return false;
  return MoveFileExW(gWideName, gWide, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool makeDirectory(const char* path) {
  if (!toWide(path, gWideName, kWideSize)) return false;
  if (CreateDirectoryW(gWideName, nullptr)) return true;
  DWORD attributes = GetFileAttributesW(gWideName);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Handle openInheritableAppendFile(const char* path) {
  if (!toWide(path, gWideName, kWideSize)) return nullptr;
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE file = CreateFileW(gWideName, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            &inheritable, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : fromHandle(file);
}

int readFileEnd(const char* path, char* buf, unsigned size) {
  if (size == 0 || !toWide(path, gWideName, kWideSize)) return -1;
  HANDLE file = CreateFileW(gWideName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER length = {};
  DWORD got = 0;
  bool ok = GetFileSizeEx(file, &length) != FALSE;
  LONGLONG start = length.QuadPart > static_cast<LONGLONG>(size - 1) ? length.QuadPart - (size - 1) : 0;
  LARGE_INTEGER at = {};
  at.QuadPart = start;
  ok = ok && SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, buf, size - 1, &got, nullptr);
  CloseHandle(file);
  if (!ok) return -1;
  buf[got] = '\0';
  return static_cast<int>(got);
}

namespace {

// The system locale's ANSI code page: GetACP() names the process's own,
// which is UTF-8 for a launcher in Unicode mode.
unsigned systemCodePage() {
  DWORD codePage = 0;
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(WCHAR)) == 0) {
    return CP_ACP;
  }
  return codePage;
}

// Wide text into the process's code page, as many whole characters as fit.
int wideToProcessCodePage(const wchar_t* wide, unsigned length, char* dst, unsigned capacity) {
  if (length == 0) {
    dst[0] = '\0';
    return 0;
  }
  unsigned bytes = ansiBytes(wide, length, true);
  if (bytes == 0) return -1;
  while (bytes >= capacity) {
    // Shorter by the share that does not fit, never inside a surrogate pair.
    unsigned kept = static_cast<unsigned>(static_cast<unsigned long long>(length) * (capacity - 1) / bytes);
    if (kept >= length) kept = length - 1;
    if (kept > 0 && wide[kept - 1] >= 0xD800 && wide[kept - 1] < 0xDC00) --kept;
    length = kept;
    bytes = ansiBytes(wide, length, false);
  }
  toAnsi(wide, length, bytes, dst);
  return static_cast<int>(bytes);
}

// Where a UTF-8 text of more than limit bytes may be cut: before the
// character that the byte at limit belongs to. A cut inside a character
// would leave bytes that are no UTF-8, and the conversion would refuse the
// whole text.
unsigned utf8CutWithin(const char* src, unsigned limit) {
  while (limit > 0 && (static_cast<unsigned char>(src[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}

}  // namespace

int toProcessCodePage(TextEncoding encoding, const char* src, unsigned count, char* dst, unsigned capacity) {
  if (capacity == 0) return -1;
  unsigned from = encoding == kTextUtf8 ? CP_UTF8 : encoding == kTextSystemCodePage ? systemCodePage() : 0;
  if (encoding == kTextProcessCodePage || from == GetACP()) {
    // Already the process's code page: the bytes as they are, cut to fit.
    unsigned n = count < capacity ? count : capacity - 1;
    if (n < count && GetACP() == CP_UTF8) n = utf8CutWithin(src, n);
    CopyMemory(dst, src, n);
    dst[n] = '\0';
    return static_cast<int>(n);
  }
  unsigned length = 0;
  if (encoding == kTextUtf16Le || encoding == kTextUtf16Be) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(src);
    for (; length < count / 2 && length < kWideSize - 1; ++length) {
      unsigned first = bytes[2 * length], second = bytes[2 * length + 1];
      gWide[length] = static_cast<wchar_t>(encoding == kTextUtf16Le ? first | (second << 8) : (first << 8) | second);
    }
  } else {
    if (count > kWideSize - 1) count = from == CP_UTF8 ? utf8CutWithin(src, kWideSize - 1) : kWideSize - 1;
    int converted = count == 0 ? 0 : MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, src, static_cast<int>(count), gWide, kWideSize - 1);
    if (count > 0 && converted <= 0) return -1;
    length = static_cast<unsigned>(converted);
  }
  return wideToProcessCodePage(gWide, length, dst, capacity);
}

// The wide search: a narrow one cuts a name of more than 259 bytes in UTF-8
// (or puts '?' for a character the code page lacks) without saying so.
Find findFirst(const char* pattern, char* name, unsigned size, bool* cut) {
  if (!toWide(pattern, gWideName, kWideSize)) return nullptr;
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

// --- Registry ---

RegKey regOpenKey(RegRoot root, const char* path, unsigned access) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(rootKey(root), path, 0, access, &key) != ERROR_SUCCESS) return nullptr;
  return reinterpret_cast<RegKey>(key);
}

// Registry names and texts go through the wide calls too, so that their
// length in the code page's bytes is ours to check rather than the system's.
unsigned regEnumSubkey(RegKey key, unsigned index, char* name, unsigned size) {
  DWORD nameLength = kWideSize;
  LONG result = RegEnumKeyExW(toKey(key), index, gWide, &nameLength, nullptr, nullptr, nullptr, nullptr);
  if (result != ERROR_SUCCESS) return static_cast<unsigned>(result);
  unsigned bytes = ansiBytes(gWide, nameLength, false);
  if (bytes >= size) return kRegMoreData;
  toAnsi(gWide, nameLength, bytes, name);
  return kRegSuccess;
}

bool regQueryValue(RegKey key, const char* valueName, char* buf, unsigned* size) {
  if (valueName != nullptr && !toWide(valueName, gWideName, kWideSize)) return false;
  DWORD type = 0;
  DWORD dataSize = sizeof gWide;
  BYTE* data = reinterpret_cast<BYTE*>(gWide);
  if (RegQueryValueExW(toKey(key), valueName != nullptr ? gWideName : nullptr, nullptr, &type, data, &dataSize) !=
      ERROR_SUCCESS)
    return false;
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    // Text is converted as the narrow call does: every character the data
    // holds, its NULs included, an odd last byte dropped.
    unsigned length = dataSize / sizeof(wchar_t);
    unsigned bytes = ansiBytes(gWide, length, false);
    if (bytes > *size) return false;
    if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, gWide, static_cast<int>(length), buf, static_cast<int>(bytes), nullptr, nullptr);
    *size = bytes;
    return true;
  }
  if (dataSize > *size) return false;
  for (DWORD i = 0; i < dataSize; ++i) buf[i] = static_cast<char>(data[i]);
  *size = dataSize;
  return true;
}

void regCloseKey(RegKey key) {
  if (key != nullptr) RegCloseKey(toKey(key));
}

// --- Processes and pipes ---

bool createProcess(char* commandLine, unsigned creationFlags, Handle stdOutput, ProcessInfo* info) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  if (stdOutput != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = toHandle(stdOutput);
    startup.hStdError = toHandle(stdOutput);
  }
  PROCESS_INFORMATION started = {};
  BOOL ok = CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, creationFlags, nullptr, nullptr,
                           &startup, &started);
  info->process = fromHandle(started.hProcess);
  info->thread = fromHandle(started.hThread);
  info->processId = started.dwProcessId;
  info->threadId = started.dwThreadId;
  return ok != FALSE;
}

bool processExitCode(Handle process, unsigned* code) {
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(toHandle(process), &exitCode)) return false;
  *code = exitCode;
  return true;
}

bool processHasEnded(Handle process) { return WaitForSingleObject(toHandle(process), 0) == WAIT_OBJECT_0; }

bool terminateProcess(Handle process, unsigned code) { return TerminateProcess(toHandle(process), code) != FALSE; }

bool createPipe(Handle* readEnd, Handle* writeEnd) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  if (!CreatePipe(&reading, &writing, &inheritable, 0)) return false;
  *readEnd = fromHandle(reading);
  *writeEnd = fromHandle(writing);
  return true;
}

bool makeNotInheritable(Handle handle) {
  return SetHandleInformation(toHandle(handle), HANDLE_FLAG_INHERIT, 0) != FALSE;
}

bool readHandle(Handle handle, char* buf, unsigned count, unsigned* got) {
  DWORD read = 0;
  BOOL ok = ReadFile(toHandle(handle), buf, count, &read, nullptr);
  *got = ok ? read : 0;
  return ok != FALSE;
}

bool pipeBytesAvailable(Handle pipe, unsigned* available) {
  DWORD waiting = 0;
  BOOL ok = PeekNamedPipe(toHandle(pipe), nullptr, 0, nullptr, &waiting, nullptr);
  *available = ok ? waiting : 0;
  return ok != FALSE;
}

void closeHandle(Handle handle) {
  if (handle != nullptr) CloseHandle(toHandle(handle));
}

void sleepMs(unsigned ms) { Sleep(ms); }

unsigned tickCount() { return GetTickCount(); }

Handle createInheritableMutex(const char* name) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  return fromHandle(CreateMutexA(&inheritable, FALSE, name));
}

// --- Memory ---

bool availablePhysicalMemory(uint64_t* bytes) {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return false;
  *bytes = status.ullAvailPhys;
  return true;
}

}  // namespace plat
