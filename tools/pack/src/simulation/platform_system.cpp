// The simulated machine's module, resources, environment, registry (empty),
// processes, pipes and reports: the runtime's probe answered from the
// machine's settings, the child's start recorded instead of made.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "simulation/machine_state.h"

using qpack::sim::Found;
using qpack::sim::state;

struct plat::ModuleTag {};

// An open key of the registry's JDKs: the JDK key itself, or one version.
struct plat::RegKeyTag {
  int jdk;  // the index of registeredJdks; -1: SOFTWARE\JavaSoft\JDK
};

namespace qpack::sim {
namespace {

const unsigned kErrorFileNotFound = 2;
const unsigned kErrorInvalidParameter = 87;
const unsigned kErrorInsufficientBuffer = 122;
const unsigned kErrorEnvvarNotFound = 203;
const unsigned kErrorResourceNameNotFound = 1814;

plat::ModuleTag gModule;
// The handles the launcher holds: the pipe's two ends, the probe, the child
// and its thread, a mutex, the hand-off's pipe and the child's input. Their
// addresses tell them apart.
char gHandles[9];
plat::Handle handle(int which) { return reinterpret_cast<plat::Handle>(&gHandles[which]); }
enum { kPipeRead, kPipeWrite, kProbe, kChild, kChildThread, kMutex, kHandOffPipe, kInputRead, kInputWrite };

// The system's texts (English) for the codes the simulated calls leave.
struct ErrorText {
  unsigned code;
  const char* text;
};
const ErrorText kErrorTexts[] = {
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {203, "The system could not find the environment option that was entered.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
};

const char kJdkKey[] = "SOFTWARE\\JavaSoft\\JDK";
const char kJavaHomeValue[] = "JavaHome";

// Whether a key opened with access sees the view the JDKs are registered
// in: the 64-bit one for 64-bit runtimes.
bool seesJdkView(unsigned access) {
  const SimulatedMachine& m = *state().machine;
  bool view64 = (access & plat::kKeyWow64_64Key) != 0   ? true
                : (access & plat::kKeyWow64_32Key) != 0 ? false
                                                        : m.launcher64Bit;
  return view64 == m.java64Bit;
}

// What a runtime prints for -version, in the form the launcher reads:
// the version in quotes, the VM's bitness in its name.
std::string versionOutput() {
  const SimulatedMachine& m = *state().machine;
  return "openjdk version \"" + m.javaVersion + "\"\r\nOpenJDK Runtime Environment (build " + m.javaVersion +
         ")\r\nOpenJDK " + (m.java64Bit ? "64-Bit Server VM" : "Client VM") + " (build " + m.javaVersion +
         ", mixed mode)\r\n";
}

// The program a command line starts: its first entry, quoted or not.
std::string programOf(const std::string& commandLine) {
  if (!commandLine.empty() && commandLine[0] == '"') {
    std::size_t close = commandLine.find('"', 1);
    return commandLine.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return commandLine.substr(0, commandLine.find_first_of(" \t"));
}

// Copies a text the caller has checked fits, with its NUL.
void copyOut(const std::string& text, char* buf) { std::memcpy(buf, text.c_str(), text.size() + 1); }

}  // namespace
}  // namespace qpack::sim

namespace plat {

using namespace qpack::sim;

unsigned lastError() { return state().lastError; }
void setLastError(unsigned code) { state().lastError = code; }

unsigned systemErrorText(unsigned code, char* buf, unsigned size) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.code != code || size == 0) continue;
    unsigned n = std::min<unsigned>(static_cast<unsigned>(std::strlen(e.text)), size - 1);
    std::memcpy(buf, e.text, n);
    buf[n] = '\0';
    return n;
  }
  return 0;
}

// As the launcher's own split of its command line does it: blanks part the
// arguments, quotes only group and are dropped; the first argument the code
// page cannot hold is shown with '?' for what it lacks, shortened by quarters
// until it fits.
bool commandLineIsExact(char* argument, unsigned size) {
  const qpack::SimulatedMachine& machine = *state().machine;
  if (toCodePage(machine.exePath) && toCodePage(machine.tail)) return true;
  if (size == 0) return false;
  argument[0] = '\0';
  const std::string& tail = machine.tail;
  std::size_t at = 0;
  while (at < tail.size()) {
    while (at < tail.size() && (tail[at] == ' ' || tail[at] == '\t')) ++at;
    std::vector<std::string> characters;  // one code point each, in UTF-8
    bool quoted = false;
    for (; at < tail.size() && (quoted || (tail[at] != ' ' && tail[at] != '\t')); ++at) {
      const unsigned char byte = static_cast<unsigned char>(tail[at]);
      if (byte == '"') {
        quoted = !quoted;
      } else if ((byte & 0xC0) == 0x80 && !characters.empty()) {
        characters.back() += tail[at];
      } else {
        characters.emplace_back(1, tail[at]);
      }
    }
    std::string whole;
    for (const std::string& c : characters) whole += c;
    if (characters.empty() || toCodePage(whole)) continue;
    std::size_t length = characters.size();
    while (length > size - 1) length = length * 3 / 4;
    std::string shown;
    for (std::size_t i = 0; i < length; ++i) shown += toCodePage(characters[i]).value_or("?");
    std::memcpy(argument, shown.data(), shown.size());
    argument[shown.size()] = '\0';
    break;
  }
  return false;
}

Module executableModule() { return &gModule; }

unsigned moduleFileName(Module, char* buf, unsigned size) {
  std::optional<std::string> path = toCodePage(state().exePath);
  if (!path) {
    state().lastError = kErrorNoUnicodeTranslation;
    return 0;
  }
  if (path->size() >= size) {
    if (size > 0) buf[0] = '\0';
    state().lastError = kErrorInsufficientBuffer;
    return size;
  }
  copyOut(*path, buf);
  return static_cast<unsigned>(path->size());
}

ResourceLookup findResource(Module, unsigned type, unsigned id, unsigned language, const char** data, unsigned* size) {
  const qpack::ResourceMap& resources = state().machine->resources;
  auto found = resources.end();
  if (type <= 0xFFFF && id <= 0xFFFF && language <= 0xFFFF) {
    found = resources.find(qpack::ResourceKey{static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(id),
                                              static_cast<std::uint16_t>(language)});
  }
  if (found == resources.end()) {
    state().lastError = kErrorResourceNameNotFound;
    return kResourceMissing;
  }
  *data = reinterpret_cast<const char*>(found->second.data());
  *size = static_cast<unsigned>(found->second.size());
  return kResourceFound;
}

bool isWow64Process() { return !state().machine->launcher64Bit; }
bool processIs64Bit() { return state().machine->launcher64Bit; }

unsigned getEnv(const char* name, char* buf, unsigned size) {
  if (size > 0) buf[0] = '\0';
  auto found = state().environment.find(upperCase(fromCodePage(name)));
  if (found == state().environment.end()) {
    state().lastError = kErrorEnvvarNotFound;
    return 0;
  }
  std::optional<std::string> value = toCodePage(found->second.second);
  if (!value) {
    state().lastError = kErrorNoUnicodeTranslation;
    return 0;
  }
  if (value->size() >= size) return static_cast<unsigned>(value->size() + 1);
  copyOut(*value, buf);
  return static_cast<unsigned>(value->size());
}

bool appendToEnv(const char* name, const char* text) {
  std::string key = upperCase(fromCodePage(name));
  auto& variables = state().environment;
  std::string value = (variables.count(key) != 0 ? variables[key].second : std::string()) + fromCodePage(text);
  std::optional<std::string> narrow = toCodePage(value);
  if (narrow && narrow->size() > kMostEnvValueLength) {
    state().lastError = kErrorFilenameExcedRange;
    return false;
  }
  if (variables.count(key) == 0) variables[key].first = fromCodePage(name);
  variables[key].second = value;
  return true;
}

bool setEnv(const char* name, const char* value) {
  std::string key = upperCase(fromCodePage(name));
  if (value == nullptr) {
    state().environment.erase(key);
  } else {
    state().environment[key] = {fromCodePage(name), fromCodePage(value)};
  }
  return true;
}

// The registry holds the JDKs' keys only.
RegKey regOpenKey(RegRoot root, const char* path, unsigned access) {
  std::string key = fromCodePage(path);
  const auto& jdks = state().machine->registeredJdks;
  if (root == kLocalMachine && seesJdkView(access)) {
    if (sameText(key, kJdkKey)) return new RegKeyTag{-1};
    for (std::size_t i = 0; i < jdks.size(); ++i) {
      if (sameText(key, std::string(kJdkKey) + "\\" + jdks[i].first)) return new RegKeyTag{static_cast<int>(i)};
    }
  }
  state().lastError = kErrorFileNotFound;
  return nullptr;
}

unsigned regEnumSubkey(RegKey key, unsigned index, char* name, unsigned size) {
  const auto& jdks = state().machine->registeredJdks;
  if (key->jdk != -1 || index >= jdks.size()) return kRegNoMoreItems;
  std::optional<std::string> version = toCodePage(jdks[index].first);
  if (!version || version->size() >= size) return kRegMoreData;
  copyOut(*version, name);
  return kRegSuccess;
}

bool regQueryValue(RegKey key, const char* valueName, char* buf, unsigned* size) {
  if (key->jdk < 0 || !sameText(fromCodePage(valueName), kJavaHomeValue)) return false;
  std::optional<std::string> home = toCodePage(state().machine->registeredJdks[key->jdk].second);
  if (!home || home->size() + 1 > *size) return false;
  copyOut(*home, buf);
  *size = static_cast<unsigned>(home->size() + 1);
  return true;
}

void regCloseKey(RegKey key) { delete key; }

bool createProcess(char* commandLine, unsigned, Handle, Handle stdOutput, Handle, ProcessInfo* info) {
  *info = ProcessInfo{};
  std::string line = commandLine;
  if (std::strlen(commandLine) > kMostCommandLineLength) {
    state().lastError = kErrorInvalidParameter;
    return false;
  }
  if (lookUp(fromCodePage(programOf(line))) != Found::File) {
    state().lastError = kErrorFileNotFound;
    return false;
  }
  if (stdOutput == handle(kPipeWrite)) {
    // The probe: it answers at once and ends.
    state().pipe.data += versionOutput();
    *info = ProcessInfo{handle(kProbe), nullptr, 1, 1};
    return true;
  }
  state().children.push_back(ChildStart{fromCodePage(line), state().currentDir});
  *info = ProcessInfo{handle(kChild), handle(kChildThread), 2, 2};
  return true;
}

unsigned currentProcessId() { return 1000; }

bool processExitCode(Handle, unsigned* code) {
  *code = 0;
  return true;
}
bool processHasEnded(Handle) { return true; }
bool terminateProcess(Handle, unsigned) { return true; }

bool createPipe(Handle* readEnd, Handle* writeEnd, unsigned) {
  state().pipe = Pipe{};
  *readEnd = handle(kPipeRead);
  *writeEnd = handle(kPipeWrite);
  return true;
}

bool makeNotInheritable(Handle) { return true; }

bool readHandle(Handle handleToRead, char* buf, unsigned count, unsigned* got) {
  *got = 0;
  if (handleToRead != handle(kPipeRead)) return false;
  std::string& data = state().pipe.data;
  if (data.empty()) return state().pipe.writeEndOpen;
  std::size_t n = std::min<std::size_t>(count, data.size());
  std::copy_n(data.data(), n, buf);
  data.erase(0, n);
  *got = static_cast<unsigned>(n);
  return true;
}

bool pipeBytesAvailable(Handle, unsigned* available) {
  *available = static_cast<unsigned>(state().pipe.data.size());
  return *available > 0 || state().pipe.writeEndOpen;
}

void closeHandle(Handle closed) {
  if (closed == handle(kPipeWrite)) state().pipe.writeEndOpen = false;
}

// A clock that moves only when the launcher waits.
void sleepMs(unsigned ms) { state().clockMs += ms; }
unsigned tickCount() { return state().clockMs; }

// The simulated launch starts no update check: it is no part of the command
// line it shows.
bool startDetachedProcess(char*) {
  state().lastError = kErrorFileNotFound;
  return false;
}
uint64_t systemTime() { return 0; }

// No other instance runs.
Handle createInheritableMutex(const char*) {
  state().lastError = kErrorSuccess;
  return handle(kMutex);
}

// The hand-off: no other instance runs, and no later start comes, so the
// launcher listens on a pipe that stays idle.
bool commandLineUtf8(char* buf, unsigned size) {
  const std::string& tail = state().machine->tail;
  if (tail.size() + 1 > size) return false;
  copyOut(tail, buf);
  return true;
}
bool currentUserSid(char* buf, unsigned size) {
  const std::string sid = "S-1-5-21-0-0-0-1000";
  if (sid.size() + 1 > size) return false;
  copyOut(sid, buf);
  return true;
}
unsigned currentSessionId() { return 1; }
Handle listenOnPipe(const char*, unsigned) { return handle(kHandOffPipe); }
PipeEvent pollPipe(Handle, char*, unsigned, unsigned* length) {
  *length = 0;
  return kPipeIdle;
}
void answerPipeClient(Handle, char) {}
PipeSend sendToPipe(const char*, const char*, unsigned, unsigned, unsigned, char*) { return kPipeNoServer; }
void allowForeground(unsigned) {}
bool createInputPipe(Handle* readEnd, Handle* writeEnd, unsigned) {
  *readEnd = handle(kInputRead);
  *writeEnd = handle(kInputWrite);
  return true;
}
int writeWithoutWaiting(Handle, const char*, unsigned count) { return static_cast<int>(count); }

bool availablePhysicalMemory(uint64_t* bytes) {
  *bytes = state().machine->availableMemory;
  return true;
}

void writeStandardError(const char* text) { state().standardError += fromCodePage(text); }

void messageBox(const char* text, const char* title) {
  state().boxText = fromCodePage(text);
  state().boxTitle = fromCodePage(title);
}

void openDocument(const char* target) { state().page = fromCodePage(target); }

}  // namespace plat
