// The few system calls that differ between systems, for the tool's reading
// and writing of files (output_files.cpp, staging_folder.cpp, input files).
// Everything system-specific of the tool is behind this header, process.h
// and console.h, each with a _posix.cpp (Linux, macOS) and a _win32.cpp;
// file_links.cpp walks a chain of links through them alike on both.
// Paths are UTF-8.
#pragma once

#include <cstdint>
#include <stdexcept>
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

// The target of a symbolic link (Windows: or a junction) as stored in it
// (may be relative); "" when the system does not tell it (wine shows a Unix
// link to a folder as a link whose target it does not read).
std::string readLink(const std::string& path);

// Where the chain of links that starts at path ends: the first path on it
// that is no link (a missing one among them: a dangling link), or a link
// whose target the system does not tell; "" when the chain is a loop (more
// links than the systems follow).
std::string linkEnd(const std::string& path);
constexpr int kMostLinksFollowed = 40;

// Whether the file can be opened for reading; the system's reason in *why
// when not.
bool canRead(const std::string& path, std::string* why);

// A new file, created exclusively, named prefix + a unique suffix; its name
// in *name. Registered so that a SIGINT, SIGTERM or SIGHUP (Windows: Ctrl-C,
// Ctrl-Break, closing the console) removes it before the tool ends. Returns a
// handle, or -1 with the reason for lastErrorText().
int createTemporary(const std::string& prefix, std::string* name);
// No longer to be removed on a signal (it was renamed or removed).
void forgetTemporary(const std::string& name);

// A staging folder: made exclusively and registered as a temporary is, so
// that a signal removes it with everything in it (removeTree) before the
// tool ends. False with the reason for lastErrorText() (it exists: EEXIST).
bool createStagingFolder(const std::string& path);
// Renames a staging folder to `to`, which must not exist; it stays
// registered under its new name until it is forgotten. False with the
// system's reason in *why.
bool moveStagingFolder(const std::string& from, const std::string& to, std::string* why);
void forgetStagingFolder(const std::string& path);

// Removes a folder with everything in it, the way a signal removes a
// staging folder: links are removed, never followed; read-only files too.
// True when nothing of it is left.
bool removeTree(const std::string& path);

// While one lives, a signal's removal of the registered files waits
// (POSIX: SIGINT, SIGTERM and SIGHUP are blocked; Windows: the console
// handler waits), for steps that must not be cut in two: an output renamed
// into place and its folder no longer to be removed.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// A program the tool waits for (pid), or none (0): a signal ends it and waits
// for it before the registered files are removed, so that it writes nothing
// into a staging folder after them.
void noteChildProcess(long pid);

// Thrown by the writing calls below once Ctrl-C, Ctrl-Break or closing the
// console asked the tool to stop (Windows only: its handler runs in a
// thread beside the working one, which stops at its next write, unwinds,
// removing what it wrote, and ends with endIfInterrupted()). POSIX's signal
// handler removes the registered files itself and never lets the tool go on.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};
// Ends the process as an interrupted one (STATUS_CONTROL_C_EXIT) when it was
// interrupted; else returns.
void endIfInterrupted();

// A new folder (its parent must exist). False with the reason for
// lastErrorText().
bool createFolder(const std::string& path);

// Copies the regular file from to the new file to (made exclusively), in
// chunks; returns the bytes copied. Throws std::runtime_error naming the file
// that failed and the system's reason ("No space left on device").
std::uint64_t copyFile(const std::string& from, const std::string& to);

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
// Renames from to `to`, which must not exist: fails (with the system's
// reason in *why) rather than replace anything, atomically, even when
// another program creates `to` at the same moment.
bool renameNoReplace(const std::string& from, const std::string& to, std::string* why);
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
