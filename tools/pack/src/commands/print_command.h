// quorvane-pack --print-command CONFIG|EXE: the command line the launcher
// would start on a Windows machine described by options, found by running
// the launcher's own preparation on a simulated machine.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qpack {

// Memory beyond any machine's, whose bytes still fit 64 bits.
constexpr std::uint64_t kMostMemoryMb = 1ull << 40;

struct PrintCommandRequest {
  std::string source;   // a configuration file or a packed executable
  std::string exePath;  // where the executable lies on the machine (Windows path); empty: the default
  std::string javaHome;
  std::string javaVersion = "17.0.9";
  bool java32Bit = false;
  std::string folder;                       // stands for the executable's folder; empty: the source's
  std::uint64_t availableMemoryMb = 8192;   // for the heap percentages
  std::vector<std::string> registeredJdks;  // VERSION=HOME
  std::vector<std::string> environment;     // NAME=VALUE
  std::optional<std::string> tail;          // the command-line tail as it stands
  std::vector<std::string> arguments;       // or the arguments after "--", quoted into one
};

// Prints the runtime and the command line, or the report the launcher would
// show; the exit status (kRefused also when the launcher would not start).
int printCommand(const PrintCommandRequest& request);

// The default place of the executable: C:\Program Files\<name>\<name>.exe.
std::string defaultExecutablePath(const std::string& name);

}  // namespace qpack
