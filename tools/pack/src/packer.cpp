/*
 * Builds the finished executable in memory and puts bytes on disk through a temporary file and a
 * rename. Packing has a fixed order: the resources go into the image first, the checksum is then
 * taken over image and archive, and the archive bytes come last. Writing knows nothing of packing
 * and accepts any bytes. On POSIX systems it also sets the permission bits and flushes the file
 * before the rename; on Windows it relies on the stream's state and ignores the executable flag.
 */
#include "packer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qpack {

Bytes packExecutable(const PeImage& launcher, const PackPlan& plan) {
  Bytes image = imageWithResources(launcher, planResources(plan));
  const Bytes none;
  const Bytes& archive = plan.archive ? *plan.archive : none;
  // The archive is passed beside the image because it is not appended yet, but the sum has to
  // cover both. Any change to the image after this line would make the stored checksum stale.
  set32(image, launcher.checksumOffset(), peChecksum(image, launcher.checksumOffset(), archive));
  putBytes(image, archive);
  return image;
}

namespace {

std::string systemError() { return std::strerror(errno); }

#ifndef _WIN32
// A new file beside path, created exclusively; its name in name.
int createTemporary(const std::filesystem::path& path, std::string* name) {
  std::string pattern = path.string() + ".partial-XXXXXX";
  // mkstemp replaces the X's in place, so it needs a writable copy that ends in a NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  *name = buffer.data();
  return fd;
}

void writeAll(int fd, const Bytes& data, const std::string& name) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t written = ::write(fd, data.data() + done, data.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error(name + ": cannot write: " + systemError());
    done += static_cast<std::size_t>(written);
  }
}
#endif

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, const Bytes& data, bool executable) {
#ifndef _WIN32
  std::string temporary;
  int fd = createTemporary(path, &temporary);
  if (fd < 0) throw std::runtime_error(path.string() + ": cannot create a file beside it: " + systemError());
  try {
    writeAll(fd, data, temporary);
    // Like a linker's output: executable for whoever the umask allows.
    mode_t mask = umask(0);
    // The umask can only be read by setting it, so the old value goes back at once. A umask of 022
    // then gives 0755 for an executable and 0644 otherwise.
    umask(mask);
    mode_t mode = (executable ? 0777 : 0666) & ~mask;
    // The flush comes before the rename, so that path is not switched to data that has yet to
    // reach the disk.
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0) throw std::runtime_error(temporary + ": " + systemError());
    if (close(fd) != 0) {
      // A descriptor is given up even when close fails; -1 keeps the handler below from closing it
      // a second time.
      fd = -1;
      throw std::runtime_error(temporary + ": cannot write: " + systemError());
    }
    fd = -1;
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
      throw std::runtime_error(path.string() + ": cannot replace it: " + systemError());
    }
  } catch (...) {
    if (fd >= 0) close(fd);
    std::remove(temporary.c_str());
    throw;
  }
#else
  (void)executable;
  std::random_device random;
  std::filesystem::path temporary = path;
  temporary += ".partial-" + std::to_string(random());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    // The stream keeps its failure state, so this one test after close covers opening, writing and
    // the final flush.
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw std::runtime_error(temporary.string() + ": cannot write");
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    throw std::runtime_error(path.string() + ": cannot replace it");
  }
#endif
}

}  // namespace qpack
