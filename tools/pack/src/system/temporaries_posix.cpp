// The temporaries and staging folders of file_system.h on POSIX systems,
// and what becomes of them when a signal ends the tool.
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
#include <string>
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
volatile sig_atomic_t gChild;                           // the program the tool waits for, or 0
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

}  // namespace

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

}  // namespace qpack::fs_os

#endif  // _WIN32
