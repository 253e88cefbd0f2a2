// process.h for POSIX systems (Linux, macOS).
#ifndef _WIN32

#include "system/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace qpack::fs_os {

long processId() { return static_cast<long>(getpid()); }

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "host";
  return name;
}

bool processExists(long pid) {
  if (pid <= 0) return true;  // not a name we made: leave the file alone
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace qpack::fs_os

#endif  // _WIN32
