// The launcher's preparation, start and report, run on the simulated
// machine: the same code as in the launcher, with the machine behind its
// platform seam.
#include "simulation/simulated_machine.h"

#include "report/debug_log.h"
#include "report/error_report.h"
#include "shell/child_process.h"
#include "shell/prepare_launch.h"
#include "simulation/machine_state.h"
#include "state/launcher_state.h"
#include "text/codepage.h"

namespace qpack {
namespace {

// The tail as GetCommandLineA gives it: a character the code page lacks
// becomes '?' (and the launcher refuses the start, as commandLineIsExact
// says).
std::string narrowTail(const std::string& tail) {
  std::string out;
  for (std::size_t at = 0; at < tail.size();) {
    char32_t c = 0;
    std::size_t n = utf8CharacterAt(tail, at, &c);
    if (n == 0) {
      out += '?';
      ++at;
      continue;
    }
    std::optional<std::string> bytes = sim::toCodePage(tail.substr(at, n));
    out += bytes ? *bytes : std::string("?");
    at += n;
  }
  return out;
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return "";
  // A drive's root keeps its backslash ("C:\").
  return path.substr(0, slash == 2 && path[1] == ':' ? 3 : slash);
}

void setUpMachine(const SimulatedMachine& machine) {
  sim::MachineState& s = sim::state();
  s = sim::MachineState{};
  s.machine = &machine;
  s.exePath = sim::normalWindowsPath(machine.exePath);
  s.exeDir = folderOf(s.exePath);
  if (!machine.javaHome.empty()) s.runtimeHomes.push_back(sim::normalWindowsPath(machine.javaHome));
  for (const auto& jdk : machine.registeredJdks) s.runtimeHomes.push_back(sim::normalWindowsPath(jdk.second));
  for (const auto& [name, value] : machine.environment) s.environment[sim::upperCase(name)] = {name, value};
  if (!machine.javaHome.empty()) s.environment["JAVA_HOME"] = {"JAVA_HOME", machine.javaHome};
  s.currentDir = s.exeDir;
}

std::vector<std::pair<std::string, std::string>> changedVariables(
    const std::map<std::string, std::pair<std::string, std::string>>& before) {
  std::vector<std::pair<std::string, std::string>> changed;
  for (const auto& [key, variable] : sim::state().environment) {
    auto was = before.find(key);
    if (was == before.end() || was->second.second != variable.second) changed.push_back(variable);
  }
  return changed;
}

}  // namespace

SimulatedLaunch simulateLaunch(const SimulatedMachine& machine) {
  setUpMachine(machine);
  sim::MachineState& s = sim::state();
  const auto before = s.environment;
  gState = LauncherState();
  gState.consoleLauncher = machine.consoleLauncher ? 1 : 0;
  const std::string tail = narrowTail(machine.tail);

  SimulatedLaunch result;
  const int prepared = prepareLaunch(tail.c_str());
  unsigned exitCode = 0;
  if (prepared == kPrepareReady && startChild(&exitCode)) {
    result.started = true;
    result.runtimeHome = sim::fromCodePage(gState.runtimeHome);
    // A runtime the registry names is not asked: its version is its key's.
    result.runtimeVersion = machine.javaVersion;
    for (const auto& jdk : machine.registeredJdks) {
      if (sim::sameText(sim::normalWindowsPath(jdk.second), result.runtimeHome)) result.runtimeVersion = jdk.first;
    }
    result.runtime64Bit = (gState.runtimeFlags & kRuntimeFlag64Bit) != 0;
    result.commandLine = s.children.front().commandLine;
    result.directory = s.children.front().directory;
    result.changedVariables = changedVariables(before);
    releaseChild();
  } else if (prepared == kPrepareOtherInstance) {
    result.otherInstance = true;
  } else if (machine.consoleLauncher) {
    reportErrorToConsole();
  } else {
    reportError();
  }
  closeDebugLog();
  result.reportTitle = s.boxTitle;
  result.reportText = s.boxText;
  result.reportPage = s.page;
  result.consoleReport = s.standardError;
  result.log = sim::fromCodePage(s.log);
  s.machine = nullptr;
  return result;
}

}  // namespace qpack
