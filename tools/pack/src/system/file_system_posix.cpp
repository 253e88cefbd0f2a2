// file_system.h for POSIX systems (Linux, macOS).
#ifndef _WIN32

#include "system/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace qpack::fs_os {
namespace {

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // A failed open leaves -1 here, so nothing is closed and errno still holds the reason when
  // lastErrorText() reads it.
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same number twice, perhaps after the system had given it to another
  // file.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to the caller and leaves -1 behind, so that the destructor does not close
  // it again.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Link can come only from an lstat mode, since stat has already followed the link.
FileType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Link;
  return FileType::Other;
}

}  // namespace

FileStatus status(const std::string& path, bool followLinks) {
  struct stat st {};
  FileStatus out;
  // Any failure, not just a missing name, returns the default status, whose type is Missing.
  if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return out;
  out.type = typeOf(st.st_mode);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  out.size = static_cast<std::uint64_t>(st.st_size);
  // Keeps the set-ID and sticky bits with the permissions and drops the type bits: 0100644 becomes
  // 0644.
  out.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  out.owner = static_cast<std::uint32_t>(st.st_uid);
  out.group = static_cast<std::uint32_t>(st.st_gid);
  return out;
}

std::string readLink(const std::string& path) {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return "";
    // readlink cuts a long target without an error, so only a result shorter than the buffer is
    // surely whole. One of exactly 4096 bytes is read again with 8192.
    if (static_cast<std::size_t>(length) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

// The umask narrows 0777. An existing path of any kind fails, with EEXIST.
bool createFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool canRead(const std::string& path, std::string* why) {
  Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() >= 0) return true;
  *why = lastErrorText();
  return false;
}

std::uint64_t copyFile(const std::string& from, const std::string& to) {
  Descriptor in(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (in.get() < 0) throw std::runtime_error(from + ": cannot be read: " + lastErrorText());
  // O_EXCL refuses an existing name, even a dangling link, so the copy never writes into another
  // file.
  Descriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (out.get() < 0) throw std::runtime_error(to + ": cannot be made: " + lastErrorText());
  constexpr std::size_t kChunk = 1 << 20;
  std::vector<std::uint8_t> buffer(kChunk);
  std::uint64_t copied = 0;
  for (;;) {
    ssize_t got = read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error(from + ": cannot be read: " + lastErrorText());
    if (got == 0) break;
    writeAll(out.get(), buffer.data(), static_cast<std::size_t>(got), to);
    copied += static_cast<std::uint64_t>(got);
  }
  // Closed by hand because some file systems report a failed write only at close, and a destructor
  // could not pass that on.
  if (close(out.release()) != 0) throw std::runtime_error(to + ": cannot write: " + lastErrorText());
  return copied;
}

void writeAll(int handle, const std::uint8_t* data, std::size_t size, const std::string& what) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t written = ::write(handle, data + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    // A short write is no error, the loop goes on with the rest; but a write of nothing counts as
    // failure, or the loop might never end.
    if (written <= 0) throw std::runtime_error(what + ": cannot write: " + lastErrorText());
    done += static_cast<std::size_t>(written);
  }
}

void writeAt(int handle, std::uint64_t offset, const std::uint8_t* data, std::size_t size, const std::string& what) {
  std::size_t done = 0;
  while (done < size) {
    // The place moves on with done: 10 bytes at offset 100, of which 4 were taken, go on with 6
    // bytes at 104. The descriptor's own position stays where it was.
    ssize_t written = ::pwrite(handle, data + done, size - done, static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error(what + ": cannot write: " + lastErrorText());
    done += static_cast<std::size_t>(written);
  }
}

// Closes the handle on every path, also when it throws, so the caller must not use or close it
// afterwards.
void finishFile(int handle, std::uint32_t mode, const FileStatus* ownerOf, const std::string& what) {
  // The owner first: changing it may clear the set-ID bits that fchmod sets.
  if (ownerOf && fchown(handle, ownerOf->owner, ownerOf->group) != 0) {
    // Not ours to give away: keep at least the group where we are a member.
    (void)!fchown(handle, static_cast<uid_t>(-1), ownerOf->group);
  }
  // fchmod sets the mode exactly, without the umask. fsync comes before the close, while there is
  // still a descriptor to flush.
  if (fchmod(handle, static_cast<mode_t>(mode)) != 0 || fsync(handle) != 0) {
    // Taken before close, which may overwrite errno.
    std::string why = lastErrorText();
    close(handle);
    throw std::runtime_error(what + ": cannot write: " + why);
  }
  if (close(handle) != 0) throw std::runtime_error(what + ": cannot write: " + lastErrorText());
}

void closeQuietly(int handle) {
  if (handle >= 0) close(handle);
}

bool renameOver(const std::string& from, const std::string& to, std::string* why) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *why = lastErrorText();
  return false;
}

bool renameNoReplace(const std::string& from, const std::string& to, std::string* why) {
  // A second name that link() refuses when it exists, then the first removed.
  if (link(from.c_str(), to.c_str()) != 0) {
    *why = lastErrorText();
    return false;
  }
  // Until this call the file has both names, so at no moment is it without one.
  unlink(from.c_str());
  return true;
}

// Removes a link itself, not its target, and does not remove folders.
void removeQuietly(const std::string& path) { unlink(path.c_str()); }

void syncDirectory(const std::string& directory) {
  // Flushing a file does not put its name on the disk; the folder needs its own fsync.
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::uint32_t newFileMode(bool executable) {
  // The mask can be read only by setting it, so it is put back at once. With 022, 0666 gives 0644
  // and 0777 gives 0755.
  mode_t mask = umask(0);
  umask(mask);
  return static_cast<std::uint32_t>((executable ? 0777 : 0666) & ~mask);
}

bool setModificationTime(const std::string& path, std::int64_t seconds) {
  struct timespec times[2] = {};
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  // Sets the access time to the same second, and acts on a link itself rather than its target.
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Call it right after the failure, since a later call may change errno.
std::string lastErrorText() { return std::strerror(errno); }

}  // namespace qpack::fs_os

#endif  // _WIN32
