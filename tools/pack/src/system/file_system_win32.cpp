// file_system.h for Windows: the wide-character API. Paths are UTF-8 inside
// the tool and become UTF-16 at the call, so any file name works whatever the
// system's code page. A handle is a C runtime descriptor over the system's
// handle (_open_osfhandle), so that the interface stays the same as POSIX's.
#ifdef _WIN32

#include "system/file_system.h"
#include "system/reparse_data.h"
#include "system/temporaries_win32.h"
#include "system/wide_text_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <winioctl.h>

#include <algorithm>
#include <stdexcept>
#include <string>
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
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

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
  return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) && name[3] >= '1' &&
         name[3] <= '9';
}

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
  bool link = !followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
              GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
              (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
  if (!followLinks && !link && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // wine shows a Unix link to a folder as a folder its parent's listing
    // marks as a reparse point, while the file it opens is the target.
    DWORD listed = GetFileAttributesW(widen(path).c_str());
    link = listed != INVALID_FILE_ATTRIBUTES && (listed & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  if (link) {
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
  std::vector<std::uint8_t> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  if (!DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &size, nullptr)) {
    return "";
  }
  std::u16string target = reparseTarget(buffer.data(), size);
  return narrow(std::wstring(target.begin(), target.end()));
}

bool createFolder(const std::string& path) {
  stopIfInterrupted();
  return CreateDirectoryW(widen(path).c_str(), nullptr) != 0;
}

namespace {

// Shared as the C runtime's fopen shares a file it reads: others may read
// and write it meanwhile.
HANDLE openForReading(const std::string& path) {
  return CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

bool canRead(const std::string& path, std::string* why) {
  if (namesDevice(path)) {
    *why = "it is a device";
    return false;
  }
  Handle file(openForReading(path));
  if (file.valid()) return true;
  *why = lastErrorText();
  return false;
}

std::uint64_t copyFile(const std::string& from, const std::string& to) {
  stopIfInterrupted();
  Handle in(openForReading(from));
  if (!in.valid()) throw std::runtime_error(from + ": cannot be read: " + lastErrorText());
  Handle out(CreateFileW(widen(to).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
  if (!out.valid()) throw std::runtime_error(to + ": cannot be made: " + lastErrorText());
  constexpr DWORD kChunk = 1 << 20;
  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t copied = 0;
  for (;;) {
    stopIfInterrupted();
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer.data(), kChunk, &got, nullptr)) {
      throw std::runtime_error(from + ": cannot be read: " + lastErrorText());
    }
    if (got == 0) break;
    for (DWORD done = 0; done < got;) {
      DWORD written = 0;
      if (!WriteFile(out.get(), buffer.data() + done, got - done, &written, nullptr) || written == 0) {
        throw std::runtime_error(to + ": cannot write: " + lastErrorText());
      }
      done += written;
    }
    copied += got;
  }
  if (!CloseHandle(out.release())) throw std::runtime_error(to + ": cannot write: " + lastErrorText());
  return copied;
}

void writeAll(int handle, const std::uint8_t* data, std::size_t size, const std::string& what) {
  stopIfInterrupted();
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
  stopIfInterrupted();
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

bool renameNoReplace(const std::string& from, const std::string& to, std::string* why) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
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
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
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
