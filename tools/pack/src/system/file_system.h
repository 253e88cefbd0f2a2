// The few system calls that differ between systems, for the tool's reading
// and writing of files (output_files.cpp, input files). Everything
// system-specific of the tool is behind this header, process.h and
// console.h, each with a _posix.cpp (Linux, macOS) and a _win32.cpp.
// Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace qpack::fs_os {

enum class FileType { Missing, Regular, Directory, Link, Other };

struct FileStatus {
  FileType type = FileType::Missing;
  std::uint64_t device = 0;  // Windows: the volume's serial number
  std::uint64_t inode = 0;   // Windows: the file index
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits (none on Windows)
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  bool sameFileAs(const FileStatus& other) const {
    return type != FileType::Missing && other.type != FileType::Missing && device == other.device &&
           inode == other.inode;
  }
};

// The file at path; a symbolic link itself when followLinks is false. A
// device (/dev/null, NUL, CON), a pipe or a socket is FileType::Other.
FileStatus status(const std::string& path, bool followLinks);

// The target of a symbolic link as stored in it (may be relative).
std::string readLink(const std::string& path);

// A new file, created exclusively, named prefix + a unique suffix; its name
// in *name. Registered so that a SIGINT, SIGTERM or SIGHUP (Windows: Ctrl-C,
// Ctrl-Break, closing the console) removes it before the tool ends. Returns a
// handle, or -1 with the reason for lastErrorText().
int createTemporary(const std::string& prefix, std::string* name);
// No longer to be removed on a signal (it was renamed or removed).
void forgetTemporary(const std::string& name);

// Throw std::runtime_error naming what on failure.
void writeAll(int handle, const std::uint8_t* data, std::size_t size, const std::string& what);
void writeAt(int handle, std::uint64_t offset, const std::uint8_t* data, std::size_t size, const std::string& what);
// Sets the permission bits (and the owner and group where the system lets
// us, quietly keeping ours otherwise), flushes to the disk and closes.
void finishFile(int handle, std::uint32_t mode, const FileStatus* ownerOf, const std::string& what);
void closeQuietly(int handle);

// Renames from over to, atomically (same directory; Windows: ReplaceFileW
// over an existing file). False on failure, with the system's reason in *why.
bool renameOver(const std::string& from, const std::string& to, std::string* why);
void removeQuietly(const std::string& path);
// Flushes a directory's entries (after renames into it); errors ignored.
void syncDirectory(const std::string& directory);

// The permission bits a new file gets: 0666 or 0777 as the umask allows.
std::uint32_t newFileMode(bool executable);

// Sets a file's modification time (seconds since 1970, UTC); false on failure.
bool setModificationTime(const std::string& path, std::int64_t seconds);

// The system's text for the last failed call (errno, GetLastError).
std::string lastErrorText();

}  // namespace qpack::fs_os
