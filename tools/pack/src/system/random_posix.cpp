// random_bytes.h on POSIX systems: /dev/urandom, which every one has.
#ifndef _WIN32

#include <fcntl.h>
#include <unistd.h>

#include "system/random_bytes.h"

namespace qpack::fs_os {

bool systemRandomBytes(std::uint8_t* out, std::size_t count) {
  int file = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = read(file, out + done, count - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  close(file);
  return done == count;
}

}  // namespace qpack::fs_os

#endif
