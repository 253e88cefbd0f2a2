// file_system.h for POSIX systems (Linux, macOS).
#ifndef _WIN32

#include "system/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace qpack::fs_os {
namespace {

// Temporaries and staging folders to remove when a signal ends the tool:
// fixed buffers, so that the handler needs nothing but unlink and the calls
// of removeTreeNow. A command writes a handful of files and one folder.
constexpr std::size_t kMaxTemporaries = 16;
constexpr std::size_t kMaxTemporaryPath = 4096;
enum Registered : sig_atomic_t { kFree = 0, kFile = 1, kFolder = 2 };
char gTemporaries[kMaxTemporaries][kMaxTemporaryPath];
volatile sig_atomic_t gTemporaryUsed[kMaxTemporaries];  // a Registered
volatile sig_atomic_t gChild;  // the program the tool waits for, or 0
constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

#ifdef __linux__
// A folder removed from the top down without a byte of the heap: each level
// of the walk holds its descriptor and a buffer of its entries (getdents64);
// a folder deeper than kMostTreeDepth is left (the next run removes it).
constexpr std::size_t kMostTreeDepth = 128;
constexpr std::size_t kTreeReadBuffer = 4096;
struct TreeLevel {
  int fd;
  long length;  // of the entries read
  long at;      // the entry being looked at
  alignas(8) char entries[kTreeReadBuffer];
};
TreeLevel gTreeLevels[kMostTreeDepth];

// Async-signal-safe: open, openat, getdents64, fstatat, unlinkat, close and
// rmdir only. Not reentrant (the levels are shared): called from the signal
// handler, or with the signals blocked.
bool removeTreeNow(const char* path) {
  int top = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top < 0) return errno == ENOENT;
  bool whole = true;
  std::size_t depth = 0;
  gTreeLevels[0].fd = top;
  gTreeLevels[0].length = gTreeLevels[0].at = 0;
  for (;;) {
    TreeLevel& level = gTreeLevels[depth];
    if (level.at >= level.length) {
      long got = static_cast<long>(getdents64(level.fd, level.entries, sizeof level.entries));
      if (got > 0) {
        level.length = got;
        level.at = 0;
        continue;
      }
      whole = whole && got == 0;
      close(level.fd);
      if (depth == 0) break;
      // Back in the parent, at the entry of the folder just emptied.
      TreeLevel& parent = gTreeLevels[--depth];
      auto* entry = reinterpret_cast<struct dirent64*>(parent.entries + parent.at);
      whole = unlinkat(parent.fd, entry->d_name, AT_REMOVEDIR) == 0 && whole;
      parent.at += entry->d_reclen;
      continue;
    }
    auto* entry = reinterpret_cast<struct dirent64*>(level.entries + level.at);
    if (isDotOrDotDot(entry->d_name)) {
      level.at += entry->d_reclen;
      continue;
    }
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      folder = fstatat(level.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (folder && depth + 1 < kMostTreeDepth) {
      int sub = openat(level.fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        TreeLevel& child = gTreeLevels[++depth];
        child.fd = sub;
        child.length = child.at = 0;
        continue;
      }
    }
    whole = unlinkat(level.fd, entry->d_name, folder ? AT_REMOVEDIR : 0) == 0 && whole;
    level.at += entry->d_reclen;
  }
  return rmdir(path) == 0 && whole;
}
#else
// Other systems have no async-signal-safe way to read a folder: the handler
// removes an empty one only, and the next run removes what is left.
bool removeTreeNow(const char* path) { return rmdir(path) == 0 || errno == ENOENT; }
#endif

extern "C" void removeTemporariesAndDie(int signal) {
  // A program still writing into a staging folder ends first.
  pid_t child = static_cast<pid_t>(gChild);
  if (child > 0 && kill(child, SIGKILL) == 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (std::size_t i = 0; i < kMaxTemporaries; ++i) {
    if (gTemporaryUsed[i] == kFile) unlink(gTemporaries[i]);
    if (gTemporaryUsed[i] == kFolder) removeTreeNow(gTemporaries[i]);
  }
  // Die of the same signal, so that the caller (a shell, make) sees it.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  raise(signal);
}

void installHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal : kSignals) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup: keep ignoring it
    struct sigaction handler {};
    handler.sa_handler = removeTemporariesAndDie;
    sigemptyset(&handler.sa_mask);
    for (int other : kSignals) sigaddset(&handler.sa_mask, other);
    sigaction(signal, &handler, nullptr);
  }
}

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kSignals) sigaddset(&set, signal);
  return set;
}

// Signals blocked while the list of temporaries changes, so that a handler
// never sees a half-written name and no temporary exists unlisted.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set = handledSignals();
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_{};
};

// Registers path (the caller blocks the signals); false with errno when it
// cannot be.
bool registerPath(const std::string& path, Registered kind) {
  if (path.size() >= kMaxTemporaryPath) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::size_t slot = 0;
  while (slot < kMaxTemporaries && gTemporaryUsed[slot] != kFree) ++slot;
  if (slot == kMaxTemporaries) {
    errno = EMFILE;
    return false;
  }
  std::memcpy(gTemporaries[slot], path.c_str(), path.size() + 1);
  gTemporaryUsed[slot] = kind;
  return true;
}

void forgetPath(const std::string& path) {
  SignalsBlocked blocked;
  for (std::size_t i = 0; i < kMaxTemporaries; ++i) {
    if (gTemporaryUsed[i] != kFree && path == gTemporaries[i]) gTemporaryUsed[i] = kFree;
  }
}

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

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
  if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return out;
  out.type = typeOf(st.st_mode);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  out.size = static_cast<std::uint64_t>(st.st_size);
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
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

int createTemporary(const std::string& prefix, std::string* name) {
  std::string pattern = prefix + "XXXXXX";
  if (pattern.size() >= kMaxTemporaryPath) {
    errno = ENAMETOOLONG;
    return -1;
  }
  installHandlers();
  SignalsBlocked blocked;
  std::size_t slot = 0;
  while (slot < kMaxTemporaries && gTemporaryUsed[slot] != kFree) ++slot;
  if (slot == kMaxTemporaries) {
    errno = EMFILE;
    return -1;
  }
  std::memcpy(gTemporaries[slot], pattern.c_str(), pattern.size() + 1);
  int fd = mkstemp(gTemporaries[slot]);
  if (fd < 0) return -1;
  gTemporaryUsed[slot] = kFile;
  *name = gTemporaries[slot];
  return fd;
}

void forgetTemporary(const std::string& name) { forgetPath(name); }

bool createStagingFolder(const std::string& path) {
  installHandlers();
  SignalsBlocked blocked;
  if (mkdir(path.c_str(), 0777) != 0) return false;
  if (registerPath(path, kFolder)) return true;
  int error = errno;
  rmdir(path.c_str());
  errno = error;
  return false;
}

bool moveStagingFolder(const std::string& from, const std::string& to, std::string* why) {
  if (to.size() >= kMaxTemporaryPath) {
    *why = std::strerror(ENAMETOOLONG);
    return false;
  }
  SignalsBlocked blocked;
  // rename() would replace an empty folder of that name: the tool never does.
#ifdef __linux__
  int done = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  const bool noReplaceUnknown = done != 0 && errno == EINVAL;  // a file system without RENAME_NOREPLACE
#else
  int done = -1;
  const bool noReplaceUnknown = true;
#endif
  if (noReplaceUnknown) {
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
    } else {
      done = std::rename(from.c_str(), to.c_str());
    }
  }
  if (done != 0) {
    *why = lastErrorText();
    return false;
  }
  for (std::size_t i = 0; i < kMaxTemporaries; ++i) {
    if (gTemporaryUsed[i] == kFolder && from == gTemporaries[i]) {
      std::memcpy(gTemporaries[i], to.c_str(), to.size() + 1);
    }
  }
  return true;
}

void forgetStagingFolder(const std::string& path) { forgetPath(path); }

bool removeTree(const std::string& path) {
  SignalsBlocked blocked;
#ifdef __linux__
  return removeTreeNow(path.c_str());
#else
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::u8path(path), error);
  return !error;
#endif
}

namespace {
int gHeldDepth = 0;
sigset_t gHeldSaved;
}  // namespace

SignalsHeld::SignalsHeld() {
  sigset_t set = handledSignals(), old;
  sigprocmask(SIG_BLOCK, &set, &old);
  if (gHeldDepth++ == 0) gHeldSaved = old;
}

SignalsHeld::~SignalsHeld() {
  if (--gHeldDepth == 0) sigprocmask(SIG_SETMASK, &gHeldSaved, nullptr);
}

void noteChildProcess(long pid) {
  if (pid != 0) installHandlers();
  gChild = static_cast<sig_atomic_t>(pid);
}

void endIfInterrupted() {}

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
  if (close(out.release()) != 0) throw std::runtime_error(to + ": cannot write: " + lastErrorText());
  return copied;
}

void writeAll(int handle, const std::uint8_t* data, std::size_t size, const std::string& what) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t written = ::write(handle, data + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error(what + ": cannot write: " + lastErrorText());
    done += static_cast<std::size_t>(written);
  }
}

void writeAt(int handle, std::uint64_t offset, const std::uint8_t* data, std::size_t size, const std::string& what) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t written = ::pwrite(handle, data + done, size - done, static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error(what + ": cannot write: " + lastErrorText());
    done += static_cast<std::size_t>(written);
  }
}

void finishFile(int handle, std::uint32_t mode, const FileStatus* ownerOf, const std::string& what) {
  // The owner first: changing it may clear the set-ID bits that fchmod sets.
  if (ownerOf && fchown(handle, ownerOf->owner, ownerOf->group) != 0) {
    // Not ours to give away: keep at least the group where we are a member.
    (void)!fchown(handle, static_cast<uid_t>(-1), ownerOf->group);
  }
  if (fchmod(handle, static_cast<mode_t>(mode)) != 0 || fsync(handle) != 0) {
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

void removeQuietly(const std::string& path) { unlink(path.c_str()); }

void syncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::uint32_t newFileMode(bool executable) {
  mode_t mask = umask(0);
  umask(mask);
  return static_cast<std::uint32_t>((executable ? 0777 : 0666) & ~mask);
}

bool setModificationTime(const std::string& path, std::int64_t seconds) {
  struct timespec times[2] = {};
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string lastErrorText() { return std::strerror(errno); }

}  // namespace qpack::fs_os

#endif  // _WIN32
