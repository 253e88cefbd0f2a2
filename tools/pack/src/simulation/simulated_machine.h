// A Windows machine in memory, behind the launcher's platform seam
// (src/platform/platform.h): the launcher's own preparation of a launch
// runs on it, so that the command line it would start is known without
// Windows or wine. What the machine holds and what it assumes is written
// here; everything it does not hold (other registry keys, other instances,
// other runtimes) is absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image/resource_section.h"

namespace qpack {

struct SimulatedMachine {
  // The executable's resources, as the launcher finds them.
  ResourceMap resources;
  bool consoleLauncher = false;
  bool utf8CodePage = false;   // the manifest makes UTF-8 the process's code page (else Windows-1252)
  bool launcher64Bit = false;  // an x86-64 launcher; the product is i686, a WOW64 process
  // Windows paths (UTF-8): the executable, and the runtime's home.
  std::string exePath;
  std::string javaHome;  // empty: no runtime but what the folder holds
  // JDKs the registry names (HKEY_LOCAL_MACHINE\SOFTWARE\JavaSoft\JDK\<version>,
  // the value JavaHome), in the view of the runtimes' bitness: version, home
  // (a Windows path, where a JDK lies too).
  std::vector<std::pair<std::string, std::string>> registeredJdks;
  // The local folder that stands for the executable's folder: the files the
  // launcher reads beside itself (options file, class path wildcards, a
  // runtime it carries) are this folder's. Nothing in it is written.
  std::filesystem::path folder;
  // Every runtime answers the probe with this version and bitness.
  std::string javaVersion = "17.0.9";
  bool java64Bit = true;
  std::uint64_t availableMemory = 8ull << 30;  // bytes, for the heap percentages
  // The environment (UTF-8), names in any case; JAVA_HOME is javaHome.
  std::map<std::string, std::string> environment;
  // The command-line tail, as the launcher gets it after its own name (UTF-8).
  std::string tail;
};

// What the launcher would do on the machine.
struct SimulatedLaunch {
  bool started = false;
  // When started: the runtime, its version (the runtime's answer), the
  // command line and directory of the child, and the variables it gets that
  // the machine did not have as they are (UTF-8).
  std::string runtimeHome;
  std::string runtimeVersion;
  bool runtime64Bit = false;
  std::string commandLine;
  std::string directory;
  std::vector<std::pair<std::string, std::string>> changedVariables;
  // When not started: the report, as a message box (title, text, page) or,
  // for the console launcher, the lines on standard error.
  std::string reportTitle;
  std::string reportText;
  std::string reportPage;
  std::string consoleReport;
  bool otherInstance = false;
  // The debug log, when the tail or the variable Quorvane asked for it.
  std::string log;
};

// Runs the launcher's preparation and its start of the child on the
// machine. Only one simulation runs at a time (the launcher's state is one
// record).
SimulatedLaunch simulateLaunch(const SimulatedMachine& machine);

}  // namespace qpack
