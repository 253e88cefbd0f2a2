// The simulated machine while the launcher runs on it: what the platform
// functions of simulation/ share. Texts the launcher sees are in its process
// code page; the machine's own are UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "simulation/simulated_machine.h"

namespace qpack::sim {

// What a Windows path names on the machine.
enum class Found { Nothing, File, Directory };

struct Pipe {
  std::string data;  // what the probe wrote and the launcher has not read
  bool writeEndOpen = true;
};

struct ChildStart {
  std::string commandLine;
  std::string directory;
};

struct MachineState {
  const SimulatedMachine* machine = nullptr;
  std::string exePath;  // normalised, UTF-8
  std::string exeDir;
  std::vector<std::string> runtimeHomes;  // JAVA_HOME's and the registry's, normalised, UTF-8
  std::map<std::string, std::pair<std::string, std::string>> environment;  // upper-case name -> name, value
  std::string currentDir;                                                  // UTF-8
  unsigned lastError = 0;
  std::uint32_t clockMs = 0;
  Pipe pipe;
  std::vector<ChildStart> children;
  std::string log;
  std::string boxTitle, boxText, page, standardError;
};

// The one machine in use (simulateLaunch sets it up and clears it).
MachineState& state();

// Texts between the machine's UTF-8 and the launcher's code page.
std::optional<std::string> toCodePage(const std::string& utf8);
std::string fromCodePage(const std::string& bytes);

// A Windows path as the system reads it: '/' as '\', repeated separators
// as one, "." and ".." resolved, no separator at the end but a root's.
std::string normalWindowsPath(const std::string& path);
// Whether path is base or lies below it (letters in any case).
bool isWithin(const std::string& path, const std::string& base, std::string* rest);
bool sameText(const std::string& a, const std::string& b);  // letters in any case
std::string upperCase(const std::string& text);

// The local file or folder of a Windows path below the executable's folder,
// its names matched in any case; nothing for a path elsewhere.
std::optional<std::filesystem::path> localPathOf(const std::string& windowsPath);
// What the (normalised) path names: the executable, the runtime's files, or
// the folder's.
Found lookUp(const std::string& windowsPath);

}  // namespace qpack::sim
