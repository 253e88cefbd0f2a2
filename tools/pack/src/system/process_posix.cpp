// process.h for POSIX systems (Linux, macOS).
#ifndef _WIN32

#include "system/file_system.h"
#include "system/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Asks the system about processes and its host name, runs child programs and fetches random bytes.
// runProgram sends the child's output and errors into one pipe, reads that pipe to its end and
// only then collects the exit status. While the child runs, its id is registered through
// noteChildProcess, so that the signal handler can end it before removing temporaries.
extern char** environ;

namespace qpack::fs_os {

long processId() { return static_cast<long>(getpid()); }

std::string hostName() {
  // Zero-filled and passed one byte short, so a cut-off name still ends in a null.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "host";
  return name;
}

bool processExists(long pid) {
  if (pid <= 0) return true;  // not a name we made: leave the file alone
  // Signal 0 only tests for the process; a failure such as EPERM still means that it exists.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

int runProgram(const std::vector<std::string>& arguments, std::string* output, const std::string& directory) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    *output = std::strerror(errno);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  int error = 0;
  {
    // Started and noted with the signals held, so that a signal ends it too;
    // it starts with the signal mask the tool had.
    sigset_t mask;
    // Read before held blocks the signals; read afterwards, the mask would start the child with
    // them blocked.
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    SignalsHeld held;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error == 0) noteChildProcess(child);
  }
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies; while this one stayed open, the read loop would never see the
  // end of the output.
  close(pipeEnds[1]);
  if (error != 0) {
    close(pipeEnds[0]);
    *output = error == ENOENT ? kProgramNotFound : std::strerror(error);
    return -1;
  }
  output->clear();
  char chunk[4096];
  for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output->append(chunk, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int ended = 0;
  // Waiting comes after reading, because a child blocked on a full pipe would never exit.
  while (waitpid(child, &ended, 0) < 0 && errno == EINTR) {
  }
  noteChildProcess(0);
  // A child ended by a signal gives 128 plus its number, as in a shell: SIGKILL (9) gives 137.
  return WIFEXITED(ended) ? WEXITSTATUS(ended) : 128 + (WIFSIGNALED(ended) ? WTERMSIG(ended) : 0);
}

bool systemRandom(unsigned char* bytes, std::size_t size) {
  // getentropy gives at most 256 bytes a call.
  for (std::size_t done = 0; done < size; done += 256) {
    if (getentropy(bytes + done, size - done < 256 ? size - done : 256) != 0) return false;
  }
  return true;
}

}  // namespace qpack::fs_os

#endif  // _WIN32
