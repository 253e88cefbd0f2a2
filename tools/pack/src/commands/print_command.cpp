// quorvane-pack --print-command CONFIG|EXE [options] [-- ARGUMENTS]: the
// launcher's preparation run on a simulated machine (simulation/), its
// result printed.
#include "commands/print_command.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "commands/prepared.h"
#include "image/launcher_image.h"
#include "image/manifest.h"
#include "image/pe_image.h"
#include "simulation/simulated_machine.h"
#include "text/codepage.h"
#include "text/command_line.h"

namespace fs = std::filesystem;

namespace qpack {
namespace {

// What the machine has unless told otherwise.
constexpr const char* kDefaultPath = "C:\\Windows\\system32;C:\\Windows";
// Where the launcher keeps what it remembers per user (a class-data archive
// among it), as on a machine of a user named User.
constexpr const char* kDefaultLocalAppData = "C:\\Users\\User\\AppData\\Local";

// Only the ASCII letters a to z are folded, on copies, so "Path" and "PATH" are the same name;
// every other byte must match exactly, and the locale plays no part.
bool sameName(const std::string& a, const std::string& b) {
  auto upper = [](std::string text) {
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
  };
  return upper(a) == upper(b);
}

// Only the start of the path is looked at. "C:\jdk" passes, while "C:jdk" (relative to the drive's
// current folder) and "C:/jdk" do not; "\\server\share" passes by the second form. The size tests
// come before the indexing, so a short or empty text gives false.
bool isFullWindowsPath(const std::string& path) {
  bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
               path[1] == ':' && path[2] == '\\';
  return drive || (path.size() > 2 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\');
}

bool startsAsExecutable(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  char magic[2] = {};
  // An empty, one-byte or unreadable file leaves gcount() below 2, so it counts as no executable
  // and printCommand reads it as a configuration.
  in.read(magic, 2);
  return in.gcount() == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

// The machine's executable from a packed launcher: its resources, kind,
// code page and bitness as they are.
void loadExecutable(const std::string& path, SimulatedMachine& machine) {
  PeImage exe = loadPeFile(path, path);
  ImageKind kind = imageKind(exe);
  // The two letters MZ begin any Windows program or DLL, so the kind is checked before anything is
  // taken from the image.
  if (kind == ImageKind::Dll || kind == ImageKind::OtherProgram) {
    throw std::runtime_error(path + ": is not a Quorvane launcher (it is " + imageKindText(kind) + ")");
  }
  machine.resources = readResources(exe, nullptr);
  machine.consoleLauncher = exe.subsystem == kSubsystemWindowsConsole;
  machine.launcher64Bit = exe.pe32Plus;
  // Without a manifest under this exact key, utf8CodePage keeps the machine's initial value; one
  // that is found but not recognized sets it to false.
  auto manifest = machine.resources.find(ResourceKey{kRtManifest, 1, kLanguageNeutralDefault});
  if (manifest != machine.resources.end()) {
    std::optional<ManifestChoice> choice = recognizeManifest(manifest->second);
    machine.utf8CodePage = choice && choice->utf8();
  }
}

// The machine's executable as packing the configuration would make it, on
// the built-in (i686) launcher. False when the configuration has faults
// (told as --check tells them).
bool loadConfiguration(const std::string& path, SimulatedMachine& machine) {
  std::vector<std::string> filesRead;
  ReadResult read = readConfigurationFile(fs::u8path(path), defaultIcon(), &filesRead);
  for (const std::string& error : read.errors) std::cerr << error << "\n";
  for (const std::string& warning : read.warnings) say("warning: " + warning);
  // The missing plan decides, not the warnings: a configuration that only warns is still
  // simulated. Returning false makes printCommand end with kRefused, whereas a bad option or a
  // foreign executable ends in an exception.
  if (!read.plan) {
    say(std::to_string(read.errors.size()) + (read.errors.size() == 1 ? " error" : " errors"));
    return false;
  }
  // The resources come straight from the plan, so no executable is packed or written for the
  // simulation.
  machine.resources = planResources(*read.plan);
  machine.consoleLauncher = read.plan->console;
  machine.utf8CodePage = read.plan->manifest.utf8();
  return true;
}

std::string tailOf(const PrintCommandRequest& request) {
  // The optional tells a tail that was given but is empty from one not given: an empty tail still
  // wins, and the arguments are then ignored.
  if (request.tail) return *request.tail;
  std::string tail;
  for (const std::string& argument : request.arguments) {
    // The separator depends on whether the tail already has text, so the first entry gets no
    // leading space.
    tail += (tail.empty() ? "" : " ") + commandLineEntry(argument, " \t\"");
  }
  return tail;
}

void setEnvironment(const PrintCommandRequest& request, SimulatedMachine& machine) {
  // The defaults go in first so that --env entries can replace them. Entries are applied in the
  // order given, and the last one of a name wins.
  machine.environment["Path"] = kDefaultPath;
  machine.environment["LOCALAPPDATA"] = kDefaultLocalAppData;
  for (const std::string& entry : request.environment) {
    std::size_t equals = entry.find('=');
    // The first '=' ends the name, so "A=b=c" sets A to "b=c" and "A=" sets an empty value. An
    // entry that starts with '=' has no name and is refused.
    if (equals == std::string::npos || equals == 0) {
      throw std::runtime_error("--env " + entry + ": give NAME=VALUE");
    }
    std::string name = entry.substr(0, equals);
    // One variable of a name, whatever its case, as on Windows.
    for (auto it = machine.environment.begin(); it != machine.environment.end();) {
      // erase() returns the next element, which is why the loop has no increment of its own;
      // advancing an erased iterator would be undefined. With --env path=C:\jdk\bin the default
      // "Path" goes, and "path" is stored below in the spelling given.
      it = sameName(it->first, name) ? machine.environment.erase(it) : std::next(it);
    }
    machine.environment[name] = entry.substr(equals + 1);
  }
}

// --registry-jdk VERSION=HOME: a version that names one key, a full path.
void setRegistry(const PrintCommandRequest& request, SimulatedMachine& machine) {
  for (const std::string& entry : request.registeredJdks) {
    std::size_t equals = entry.find('=');
    std::string version = entry.substr(0, equals);
    // The test for a missing '=' stands first: the whole entry is then in version, and the later
    // tests would judge the wrong text. A backslash is refused because it separates registry keys
    // and would make the version a path of several.
    if (equals == std::string::npos || version.empty() || version.find('\\') != std::string::npos ||
        !isFullWindowsPath(entry.substr(equals + 1))) {
      throw std::runtime_error("--registry-jdk " + entry + ": give VERSION=HOME, the home a full Windows path");
    }
    // Entries are appended in the order given, and a version named twice stays in the list twice.
    machine.registeredJdks.emplace_back(version, entry.substr(equals + 1));
  }
}

// Takes the executable's path separately because printCommand may have derived it. It throws at
// the first fault, before the request's values are copied into the machine.
void checkRequest(const PrintCommandRequest& request, const std::string& exePath) {
  if (!isFullWindowsPath(exePath)) {
    throw std::runtime_error("--exe-path " + exePath + ": give a full Windows path (C:\\...\\name.exe)");
  }
  if (!request.javaHome.empty() && !isFullWindowsPath(request.javaHome)) {
    throw std::runtime_error("--java-home " + request.javaHome + ": give a full Windows path (C:\\...)");
  }
  if (request.javaVersion.empty() || request.javaVersion.find_first_of("\" \t\r\n") != std::string::npos) {
    throw std::runtime_error("--java-version " + request.javaVersion + ": give a version such as 17.0.9");
  }
  // This bound must be checked before printCommand turns megabytes into bytes with a shift by 20:
  // the largest value, 2^40 MB, becomes 2^60 bytes, which still fits 64 bits, while a much larger
  // one would lose its high bits silently.
  if (request.availableMemoryMb > kMostMemoryMb) {
    throw std::runtime_error("--memory " + std::to_string(request.availableMemoryMb) + ": at most " +
                             std::to_string(kMostMemoryMb) + " MB");
  }
}

// Goes through say() to standard error, so standard output holds the result alone and can be
// piped. It reads the machine, not the request, and so must run after every field is set.
void printAssumptions(const SimulatedMachine& machine) {
  say("simulated: 64-bit Windows; " +
      (machine.javaHome.empty() ? std::string("no JAVA_HOME") : "a JDK at JAVA_HOME " + machine.javaHome) +
      "; every runtime answers -version with " + machine.javaVersion + (machine.java64Bit ? " (64-bit)" : " (32-bit)") +
      "; " + std::to_string(machine.availableMemory >> 20) + " MB of memory available; " +
      (machine.registeredJdks.empty() ? std::string("no registry")
                                      : std::to_string(machine.registeredJdks.size()) + " JDK(s) in the registry") +
      "; no other instance; the files of " + machine.folder.u8string() + " in the executable's folder");
}

// A text from the executable for the terminal: a control character (an
// escape sequence would act on the terminal) as \xNN, line ends as they are.
std::string shown(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  // The comparison is <= so that the piece after the last line end is handled too, even an empty
  // one. Without a further '\n', end is the text's size, and start then passes it and ends the
  // loop.
  while (start <= text.size()) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    // The '\r' of a "\r\n" is kept out of the piece given to printable(), which would escape it:
    // "a\r\nb" passes "a" and "b" through it and puts "\r\n" back between them. The test end >
    // start keeps an empty line from looking at the character before it.
    std::size_t cr = end > start && text[end - 1] == '\r' ? end - 1 : end;
    out += printable(text.substr(start, cr - start), Unprintable::Escaped) + text.substr(cr, end - cr);
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

// The log goes to standard error whether or not the launch started. The runtime, directory,
// variables and command line, or the reason for not starting, go to standard output.
int printResult(const SimulatedLaunch& launch) {
  if (!launch.log.empty()) std::cerr << shown(launch.log);
  if (launch.started) {
    std::cout << "runtime: " << shown(launch.runtimeHome) << " (" << shown(launch.runtimeVersion) << ", "
              << (launch.runtime64Bit ? "64" : "32") << "-bit)\n";
    std::cout << "directory: " << shown(launch.directory) << "\n";
    for (const auto& [name, value] : launch.changedVariables)
      std::cout << "environment: " << shown(name) << "=" << shown(value) << "\n";
    std::cout << "command line: " << shown(launch.commandLine) << "\n";
    return kDone;
  }
  // The order sets the precedence: a running instance hides any report, and a console report is
  // preferred to the message window. The page to open is mentioned only with the window.
  if (launch.otherInstance) {
    std::cout << "not started: another instance runs\n";
  } else if (!launch.consoleReport.empty()) {
    std::cout << "not started; the launcher writes to standard error:\n" << shown(launch.consoleReport);
  } else {
    std::cout << "not started; the launcher shows this message"
              << (launch.reportTitle.empty() ? std::string(" without a title")
                                             : ", titled \"" + shown(launch.reportTitle) + "\"")
              << ":\n"
              << shown(launch.reportText) << "\n";
    if (!launch.reportPage.empty()) std::cout << "and opens " << shown(launch.reportPage) << "\n";
  }
  say("the launcher would not start the application");
  return kRefused;
}

}  // namespace

std::string defaultExecutablePath(const std::string& name) {
  return "C:\\Program Files\\" + name + "\\" + name + ".exe";
}

// The first two bytes of the source, not its extension, decide whether it is read as an executable
// or as a configuration.
int printCommand(const PrintCommandRequest& request) {
  requireInputFile(request.source);
  SimulatedMachine machine;
  fs::path source = fs::u8path(request.source);
  bool executable = startsAsExecutable(request.source);
  if (executable) {
    loadExecutable(request.source, machine);
  } else if (!loadConfiguration(request.source, machine)) {
    return kRefused;
  }
  // A path given wins. Otherwise a packed executable keeps its own file name: dist/App.EXE lies at
  // C:\Program Files\App\App.EXE, while a configuration app.cfg, which has no executable yet,
  // gives C:\Program Files\app\app.exe.
  machine.exePath = !request.exePath.empty() ? request.exePath
                    : executable
                        ? "C:\\Program Files\\" + source.stem().u8string() + "\\" + source.filename().u8string()
                        : defaultExecutablePath(source.stem().u8string());
  checkRequest(request, machine.exePath);
  machine.javaHome = request.javaHome;
  machine.javaVersion = request.javaVersion;
  machine.java64Bit = !request.java32Bit;
  machine.availableMemory = request.availableMemoryMb << 20;
  machine.folder = request.folder.empty() ? source.parent_path() : fs::u8path(request.folder);
  // A source named without a folder, such as app.cfg, has an empty parent path, which
  // is_directory() would not take for the current folder.
  if (machine.folder.empty()) machine.folder = ".";
  if (!fs::is_directory(machine.folder)) {
    throw std::runtime_error("--folder " + machine.folder.u8string() + ": no such folder");
  }
  setEnvironment(request, machine);
  setRegistry(request, machine);
  machine.tail = tailOf(request);
  // Told before the simulation runs, so the assumptions are on the terminal even when
  // simulateLaunch throws.
  printAssumptions(machine);
  return printResult(simulateLaunch(machine));
}

}  // namespace qpack
