// file_system.h for POSIX systems (Linux, macOS).
#ifndef _WIN32

#include "system/file_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace qpack::fs_os {
namespace {

// Temporaries to remove when a signal ends the tool: fixed buffers, so that
// the handler needs nothing but unlink. A command writes a handful of files.
constexpr std::size_t kMaxTemporaries = 16;
constexpr std::size_t kMaxTemporaryPath = 4096;
// A slot's text counts only while its flag in gTemporaryUsed is set; after mkstemp fails or a name
// is forgotten, old text may remain in it.
char gTemporaries[kMaxTemporaries][kMaxTemporaryPath];
// volatile sig_atomic_t is the type that a signal handler may read while the interrupted code
// writes it.
volatile sig_atomic_t gTemporaryUsed[kMaxTemporaries];
// Handler installation, the handler's mask and SignalsBlocked all use this one list, so a signal
// added here is covered in all three.
constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// Runs in signal context, where allocation, locks and streams are off limits; unlink, sigemptyset,
// sigaction and raise are all permitted there.
extern "C" void removeTemporariesAndDie(int signal) {
  for (std::size_t i = 0; i < kMaxTemporaries; ++i) {
    if (gTemporaryUsed[i]) unlink(gTemporaries[i]);
  }
  // Die of the same signal, so that the caller (a shell, make) sees it.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  // The signal is blocked while its own handler runs, so it stays pending here and ends the
  // process with the default action once the handler returns.
  raise(signal);
}

// Takes effect on the first call only, so a process that creates no temporaries keeps its signal
// handling unchanged.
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
    // With the other signals held back, a second one cannot interrupt the removal halfway.
    for (int other : kSignals) sigaddset(&handler.sa_mask, other);
    sigaction(signal, &handler, nullptr);
  }
}

// Signals blocked while the list of temporaries changes, so that a handler
// never sees a half-written name and no temporary exists unlisted.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  // Puts back the saved mask instead of unblocking the signals, so one that was blocked before
  // stays blocked. A signal that arrived in the meantime is delivered now, when the list is
  // consistent again.
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_{};
};

FileType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Link;
  return FileType::Other;
}

}  // namespace

// Any failure of the call, a denied search permission as well as an absent file, comes back as
// Missing with all other fields zero.
FileStatus status(const std::string& path, bool followLinks) {
  struct stat st {};
  FileStatus out;
  if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return out;
  out.type = typeOf(st.st_mode);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  out.size = static_cast<std::uint64_t>(st.st_size);
  // Keeps the set-ID and sticky bits along with the permissions and drops the file type, which
  // typeOf has already read.
  out.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  out.owner = static_cast<std::uint32_t>(st.st_uid);
  out.group = static_cast<std::uint32_t>(st.st_gid);
  return out;
}

// Returns an empty string on failure.
std::string readLink(const std::string& path) {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return "";
    // readlink cuts a long target silently and adds no NUL. A result that fills the buffer may
    // therefore be cut: 4096 bytes in a buffer of 4096 leads to another try with 8192.
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

// Signals are blocked before the file exists and released after its slot is marked, so to the
// handler both happen in one step. Each failure leaves its reason in errno for lastErrorText.
int createTemporary(const std::string& prefix, std::string* name) {
  std::string pattern = prefix + "XXXXXX";
  // The slot must hold the name and its NUL, so the longest pattern allowed is 4095 characters,
  // the six X's included.
  if (pattern.size() >= kMaxTemporaryPath) {
    errno = ENAMETOOLONG;
    return -1;
  }
  installHandlers();
  SignalsBlocked blocked;
  std::size_t slot = 0;
  while (slot < kMaxTemporaries && gTemporaryUsed[slot]) ++slot;
  if (slot == kMaxTemporaries) {
    errno = EMFILE;
    return -1;
  }
  std::memcpy(gTemporaries[slot], pattern.c_str(), pattern.size() + 1);
  // mkstemp writes the final name straight into the slot; the flag is set only on success, so a
  // failed attempt leaves the slot free.
  int fd = mkstemp(gTemporaries[slot]);
  if (fd < 0) return -1;
  gTemporaryUsed[slot] = 1;
  *name = gTemporaries[slot];
  return fd;
}

// Belongs after the rename or removal. A signal just before this call then at worst unlinks a name
// that is already gone, whereas forgetting first would leave a moment in which the file stays
// behind. An unknown name is ignored.
void forgetTemporary(const std::string& name) {
  SignalsBlocked blocked;
  for (std::size_t i = 0; i < kMaxTemporaries; ++i) {
    if (gTemporaryUsed[i] && name == gTemporaries[i]) gTemporaryUsed[i] = 0;
  }
}

void writeAll(int handle, const std::uint8_t* data, std::size_t size, const std::string& what) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t written = ::write(handle, data + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    // A return of 0 counts as failure too, since the loop would otherwise make no progress.
    if (written <= 0) throw std::runtime_error(what + ": cannot write: " + lastErrorText());
    done += static_cast<std::size_t>(written);
  }
}

void writeAt(int handle, std::uint64_t offset, const std::uint8_t* data, std::size_t size, const std::string& what) {
  std::size_t done = 0;
  while (done < size) {
    // pwrite leaves the file position alone, so a later writeAll continues where the previous one
    // stopped.
    ssize_t written = ::pwrite(handle, data + done, size - done, static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error(what + ": cannot write: " + lastErrorText());
    done += static_cast<std::size_t>(written);
  }
}

// Closes the handle on success and on a reported failure alike, so the caller must not close it
// again after an exception from here. A null ownerOf leaves the ownership as it is.
void finishFile(int handle, std::uint32_t mode, const FileStatus* ownerOf, const std::string& what) {
  // The owner first: changing it may clear the set-ID bits that fchmod sets.
  if (ownerOf && fchown(handle, ownerOf->owner, ownerOf->group) != 0) {
    // Not ours to give away: keep at least the group where we are a member.
    (void)!fchown(handle, static_cast<uid_t>(-1), ownerOf->group);
  }
  if (fchmod(handle, static_cast<mode_t>(mode)) != 0 || fsync(handle) != 0) {
    // The text is fetched before close, which may overwrite errno.
    std::string why = lastErrorText();
    close(handle);
    throw std::runtime_error(what + ": cannot write: " + why);
  }
  if (close(handle) != 0) throw std::runtime_error(what + ": cannot write: " + lastErrorText());
}

// Accepts the -1 of a failed createTemporary, so cleanup code need not test for it.
void closeQuietly(int handle) {
  if (handle >= 0) close(handle);
}

bool renameOver(const std::string& from, const std::string& to, std::string* why) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *why = lastErrorText();
  return false;
}

void removeQuietly(const std::string& path) { unlink(path.c_str()); }

// A rename is certain to survive a crash only once the directory holding the name has been flushed
// as well.
void syncDirectory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::uint32_t newFileMode(bool executable) {
  // Reading the umask means setting it, so it is restored at once. With 027 an executable gets
  // 0750 and another file 0640.
  mode_t mask = umask(0);
  umask(mask);
  return static_cast<std::uint32_t>((executable ? 0777 : 0666) & ~mask);
}

bool setModificationTime(const std::string& path, std::int64_t seconds) {
  struct timespec times[2] = {};
  // The access time is set to the same second, and the nanoseconds stay zero. For a symbolic link,
  // the link itself is changed and not its target.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Must be called right after the failure, before another call can change errno.
std::string lastErrorText() { return std::strerror(errno); }

}  // namespace qpack::fs_os

#endif  // _WIN32
