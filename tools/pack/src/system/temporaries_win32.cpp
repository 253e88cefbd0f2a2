// The temporaries and staging folders of file_system.h on Windows, and what
// becomes of them when Ctrl-C, Ctrl-Break or closing the console ends the
// tool.
#ifdef _WIN32

#include "system/temporaries_win32.h"
#include "system/file_system.h"
#include "system/wide_text_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <array>
#include <string>

namespace qpack::fs_os {
namespace {

// Temporaries and staging folders to remove when Ctrl-C, Ctrl-Break or
// closing the console ends the tool. The handler runs in a thread of its
// own, beside the working one, so the list is locked, and the handler first
// asks the working thread to stop: it does at its next write (Interrupted),
// removing what it wrote as it unwinds, and ends the process itself
// (endIfInterrupted). One that does not within kUnwindMilliseconds (it waits
// for something) has the handler remove the registered files: before the
// 5 s Windows gives a program whose console is closed.
constexpr std::size_t kMaxTemporaries = 16;
constexpr DWORD kUnwindMilliseconds = 3000;
enum class Registered { Free, File, Folder };
std::array<std::wstring, kMaxTemporaries> gTemporaries;
std::array<Registered, kMaxTemporaries> gTemporaryKind;
CRITICAL_SECTION gTemporaryLock;
volatile LONG gInterrupted = 0;

class TemporariesLocked {
 public:
  TemporariesLocked() { EnterCriticalSection(&gTemporaryLock); }
  ~TemporariesLocked() { LeaveCriticalSection(&gTemporaryLock); }
  TemporariesLocked(const TemporariesLocked&) = delete;
  TemporariesLocked& operator=(const TemporariesLocked&) = delete;
};

bool isDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

bool removeTreeWide(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(path.c_str()) != 0;
  bool whole = true;
  // A link to a folder (or a junction) is removed itself, never entered.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW found;
    HANDLE search =
        FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (!isDotOrDotDot(found.cFileName)) whole = removeTreeWide(path + L"\\" + found.cFileName) && whole;
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  }
  return RemoveDirectoryW(path.c_str()) != 0 && whole;
}

BOOL WINAPI removeTemporariesOnControl(DWORD /*event*/) {
  InterlockedExchange(&gInterrupted, 1);
  Sleep(kUnwindMilliseconds);
  // Still here: the working thread waits for something. The registered files
  // are removed from here; the lock stays taken: the process ends right after
  // this, and no new temporary may appear meanwhile. The files are open with
  // FILE_SHARE_DELETE, so they go when the process's handles close.
  EnterCriticalSection(&gTemporaryLock);
  for (std::size_t i = 0; i < kMaxTemporaries; ++i) {
    if (gTemporaryKind[i] == Registered::File) DeleteFileW(gTemporaries[i].c_str());
    if (gTemporaryKind[i] == Registered::Folder) removeTreeWide(gTemporaries[i]);
  }
  // Ended as the system's own handler ends a process (wine's says 0), so
  // that the caller sees the interruption.
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

void installControlHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  InitializeCriticalSection(&gTemporaryLock);
  gTemporaryKind.fill(Registered::Free);
  SetConsoleCtrlHandler(removeTemporariesOnControl, TRUE);
}

// Registers path (the caller holds the lock); false when every slot is taken.
bool registerPath(const std::wstring& path, Registered kind) {
  for (std::size_t slot = 0; slot < kMaxTemporaries; ++slot) {
    if (gTemporaryKind[slot] != Registered::Free) continue;
    gTemporaries[slot] = path;
    gTemporaryKind[slot] = kind;
    return true;
  }
  SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  return false;
}

void forgetPath(const std::string& path) {
  installControlHandler();
  std::wstring wide = widen(path);
  TemporariesLocked locked;
  for (std::size_t i = 0; i < kMaxTemporaries; ++i) {
    if (gTemporaryKind[i] != Registered::Free && gTemporaries[i] == wide) gTemporaryKind[i] = Registered::Free;
  }
}

// Six letters or digits from the system's random source, as mkstemp's XXXXXX.
std::string randomSuffix() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 6> bytes{};
  if (BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(now.QuadPart >> (i * 5));
  }
  std::string out;
  for (unsigned char byte : bytes) out += kLetters[byte % (sizeof kLetters - 1)];
  return out;
}

}  // namespace

void stopIfInterrupted() {
  if (InterlockedCompareExchange(&gInterrupted, 0, 0) != 0) throw Interrupted();
}

int createTemporary(const std::string& prefix, std::string* name) {
  stopIfInterrupted();
  installControlHandler();
  TemporariesLocked locked;
  std::size_t slot = 0;
  while (slot < kMaxTemporaries && gTemporaryKind[slot] != Registered::Free) ++slot;
  if (slot == kMaxTemporaries) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return -1;
  }
  // A name taken by another run: try another suffix, as mkstemp does.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = prefix + randomSuffix();
    std::wstring wide = widen(candidate);
    // FILE_SHARE_DELETE: the console handler may remove it while it is open.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return -1;
    }
    int handle = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (handle < 0) {
      CloseHandle(file);
      DeleteFileW(wide.c_str());
      SetLastError(ERROR_TOO_MANY_OPEN_FILES);
      return -1;
    }
    gTemporaries[slot] = wide;
    gTemporaryKind[slot] = Registered::File;
    *name = candidate;
    return handle;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return -1;
}

void forgetTemporary(const std::string& name) { forgetPath(name); }

bool createStagingFolder(const std::string& path) {
  stopIfInterrupted();
  installControlHandler();
  std::wstring wide = widen(path);
  TemporariesLocked locked;
  if (!CreateDirectoryW(wide.c_str(), nullptr)) return false;
  if (registerPath(wide, Registered::Folder)) return true;
  RemoveDirectoryW(wide.c_str());
  SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  return false;
}

bool moveStagingFolder(const std::string& from, const std::string& to, std::string* why) {
  installControlHandler();
  std::wstring source = widen(from), target = widen(to);
  TemporariesLocked locked;
  // Without MOVEFILE_REPLACE_EXISTING: an existing folder is never replaced.
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    *why = lastErrorText();
    return false;
  }
  for (std::size_t i = 0; i < kMaxTemporaries; ++i) {
    if (gTemporaryKind[i] == Registered::Folder && gTemporaries[i] == source) gTemporaries[i] = target;
  }
  return true;
}

void forgetStagingFolder(const std::string& path) { forgetPath(path); }

bool removeTree(const std::string& path) { return removeTreeWide(widen(path)); }

SignalsHeld::SignalsHeld() {
  installControlHandler();
  EnterCriticalSection(&gTemporaryLock);  // the handler's removal waits for it
}

SignalsHeld::~SignalsHeld() { LeaveCriticalSection(&gTemporaryLock); }

// The tool starts no program on Windows.
void noteChildProcess(long /*pid*/) {}

void endIfInterrupted() {
  if (InterlockedCompareExchange(&gInterrupted, 0, 0) != 0) ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace qpack::fs_os

#endif  // _WIN32
