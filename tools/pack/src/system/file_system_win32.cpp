// file_system.h for Windows: the wide-character API. Paths are UTF-8 inside
// the tool and become UTF-16 at the call, so any file name works whatever the
// system's code page. A handle is a C runtime descriptor over the system's
// handle (_open_osfhandle), so that the interface stays the same as POSIX's.
#ifdef _WIN32

#include "system/file_system.h"
#include "system/wide_text_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <winioctl.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <vector>

namespace qpack::fs_os {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

HANDLE systemHandle(int handle) { return reinterpret_cast<HANDLE>(_get_osfhandle(handle)); }

// Names that the system maps to a device whatever the directory (CON, NUL,
// COM1, "nul.txt" ...) and paths in the device namespace (\\.\pipe\x): never
// opened, since opening a pipe would take one of its instances.
bool namesDevice(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0 || path.rfind("\\\\?\\GLOBALROOT", 0) == 0) {
    return true;
  }
  std::size_t start = path.find_last_of("\\/:");
  std::string name = path.substr(start == std::string::npos ? 0 : start + 1);
  std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (name == device) return true;
  }
  return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
         name[3] >= '1' && name[3] <= '9';
}

// Temporaries to remove when Ctrl-C, Ctrl-Break or closing the console ends
// the tool. The handler runs in a thread of its own, so the list is locked.
constexpr std::size_t kMaxTemporaries = 16;
std::array<std::wstring, kMaxTemporaries> gTemporaries;
std::array<bool, kMaxTemporaries> gTemporaryUsed;
CRITICAL_SECTION gTemporaryLock;

class TemporariesLocked {
 public:
  TemporariesLocked() { EnterCriticalSection(&gTemporaryLock); }
  ~TemporariesLocked() { LeaveCriticalSection(&gTemporaryLock); }
  TemporariesLocked(const TemporariesLocked&) = delete;
  TemporariesLocked& operator=(const TemporariesLocked&) = delete;
};

BOOL WINAPI removeTemporariesOnControl(DWORD /*event*/) {
  // The lock stays taken: the process ends right after this, and no new
  // temporary may appear meanwhile. The files are open with FILE_SHARE_DELETE,
  // so they go when the process's handles close.
  EnterCriticalSection(&gTemporaryLock);
  for (std::size_t i = 0; i < kMaxTemporaries; ++i) {
    if (gTemporaryUsed[i]) DeleteFileW(gTemporaries[i].c_str());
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
  SetConsoleCtrlHandler(removeTemporariesOnControl, TRUE);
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

// A symbolic link's reparse data (the layout of the system's
// REPARSE_DATA_BUFFER, which only the driver headers declare).
struct SymbolicLinkReparse {
  ULONG tag;
  USHORT dataLength;
  USHORT reserved;
  USHORT substituteOffset;
  USHORT substituteLength;
  USHORT printOffset;
  USHORT printLength;
  ULONG flags;
};
constexpr ULONG kSymbolicLinkRelative = 1;

}  // namespace

FileStatus status(const std::string& path, bool followLinks) {
  FileStatus out;
  if (path.empty()) return out;
  if (namesDevice(path)) {
    out.type = FileType::Other;
    return out;
  }
  // FILE_FLAG_BACKUP_SEMANTICS opens directories too; attribute access
  // conflicts with no other program's sharing mode.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  Handle file(CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                          nullptr));
  if (!file.valid()) return out;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info)) {
    out.type = FileType::Other;
    return out;
  }
  out.device = info.dwVolumeSerialNumber;
  out.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
      tag.ReparseTag == IO_REPARSE_TAG_SYMLINK) {
    out.type = FileType::Link;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    out.type = FileType::Directory;
  } else {
    out.type = FileType::Regular;
  }
  return out;
}

std::string readLink(const std::string& path) {
  Handle link(CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!link.valid()) return "";
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  if (!DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &size, nullptr) ||
      size < sizeof(SymbolicLinkReparse)) {
    return "";
  }
  SymbolicLinkReparse header{};
  std::memcpy(&header, buffer.data(), sizeof header);
  if (header.tag != IO_REPARSE_TAG_SYMLINK) return "";
  // The print name is the target as the user gave it; the substitute name
  // the system's form of it ("\??\C:\x" for an absolute one).
  bool print = header.printLength != 0;
  std::size_t offset = sizeof header + (print ? header.printOffset : header.substituteOffset);
  std::size_t bytes = print ? header.printLength : header.substituteLength;
  if (offset + bytes > size) return "";
  std::wstring target(bytes / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), buffer.data() + offset, bytes);
  if (!print && !(header.flags & kSymbolicLinkRelative) && target.rfind(L"\\??\\", 0) == 0) target.erase(0, 4);
  return narrow(target);
}

int createTemporary(const std::string& prefix, std::string* name) {
  installControlHandler();
  TemporariesLocked locked;
  std::size_t slot = 0;
  while (slot < kMaxTemporaries && gTemporaryUsed[slot]) ++slot;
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
    gTemporaryUsed[slot] = true;
    *name = candidate;
    return handle;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return -1;
}

void forgetTemporary(const std::string& name) {
  installControlHandler();
  std::wstring wide = widen(name);
  TemporariesLocked locked;
  for (std::size_t i = 0; i < kMaxTemporaries; ++i) {
    if (gTemporaryUsed[i] && gTemporaries[i] == wide) gTemporaryUsed[i] = false;
  }
}

void writeAll(int handle, const std::uint8_t* data, std::size_t size, const std::string& what) {
  HANDLE file = systemHandle(handle);
  for (std::size_t done = 0; done < size;) {
    DWORD written = 0;
    DWORD count = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    if (!WriteFile(file, data + done, count, &written, nullptr) || written == 0) {
      throw std::runtime_error(what + ": cannot write: " + lastErrorText());
    }
    done += written;
  }
}

void writeAt(int handle, std::uint64_t offset, const std::uint8_t* data, std::size_t size, const std::string& what) {
  HANDLE file = systemHandle(handle);
  // A write at an offset moves the file pointer; pwrite does not. Keep it.
  LARGE_INTEGER zero{}, position{};
  if (!SetFilePointerEx(file, zero, &position, FILE_CURRENT)) {
    throw std::runtime_error(what + ": cannot write: " + lastErrorText());
  }
  for (std::size_t done = 0; done < size;) {
    OVERLAPPED at{};
    std::uint64_t where = offset + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD written = 0;
    DWORD count = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    if (!WriteFile(file, data + done, count, &written, &at) || written == 0) {
      throw std::runtime_error(what + ": cannot write: " + lastErrorText());
    }
    done += written;
  }
  if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) {
    throw std::runtime_error(what + ": cannot write: " + lastErrorText());
  }
}

void finishFile(int handle, std::uint32_t /*mode*/, const FileStatus* /*ownerOf*/, const std::string& what) {
  // No permission bits or owner to set: a replaced file keeps its attributes
  // and access rights through ReplaceFileW (renameOver); a new one inherits
  // its directory's.
  if (!FlushFileBuffers(systemHandle(handle))) {
    std::string why = lastErrorText();
    _close(handle);
    throw std::runtime_error(what + ": cannot write: " + why);
  }
  if (_close(handle) != 0) throw std::runtime_error(what + ": cannot write: " + lastErrorText());
}

void closeQuietly(int handle) {
  if (handle >= 0) _close(handle);
}

bool renameOver(const std::string& from, const std::string& to, std::string* why) {
  std::wstring source = widen(from);
  std::wstring target = widen(to);
  bool exists = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (exists) {
    // Keeps the replaced file's attributes, access rights and streams.
    if (ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return true;
    }
    // Not on every file system (nor over a read-only file): a plain rename,
    // which has left the source in place whatever ReplaceFileW managed.
  }
  DWORD flags = MOVEFILE_WRITE_THROUGH | (exists ? MOVEFILE_REPLACE_EXISTING : 0);
  if (MoveFileExW(source.c_str(), target.c_str(), flags)) return true;
  *why = lastErrorText();
  return false;
}

void removeQuietly(const std::string& path) { DeleteFileW(widen(path).c_str()); }

// MOVEFILE_WRITE_THROUGH has put the renames on the disk already.
void syncDirectory(const std::string& /*directory*/) {}

// No permission bits: a new file's access rights come from its directory.
std::uint32_t newFileMode(bool /*executable*/) { return 0; }

bool setModificationTime(const std::string& path, std::int64_t seconds) {
  Handle file(CreateFileW(widen(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return false;
  // 100-nanosecond steps since 1601.
  std::uint64_t ticks = (static_cast<std::uint64_t>(seconds) + 11644473600ull) * 10000000ull;
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  return SetFileTime(file.get(), nullptr, &time, &time) != 0;
}

std::string lastErrorText() {
  DWORD error = GetLastError();
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = length ? narrow(text, length) : "error " + std::to_string(error);
  if (text) LocalFree(text);
  // The system's texts end in ".\r\n"; ours go on after them.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return out;
}

}  // namespace qpack::fs_os

#endif  // _WIN32
