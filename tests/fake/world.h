// The fake platform's one in-memory world and the helpers its areas share.
//
// Each area of platform.h has a file of its own beside this header that
// implements the area's plat:: functions and its fake:: control functions
// over this state. Only those files include this header; tests use
// fake_platform.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fake/fake_platform.h"

namespace fake::detail {

// Windows error codes the fake reports.
const unsigned kErrFileNotFound = 2;
const unsigned kErrPathNotFound = 3;
const unsigned kErrAccessDenied = 5;
const unsigned kErrInvalidHandle = 6;
const unsigned kErrNoMoreFiles = 18;
const unsigned kErrReadFault = 30;
const unsigned kErrFileExists = 80;
const unsigned kErrInvalidParameter = 87;
const unsigned kErrBrokenPipe = 109;
const unsigned kErrInsufficientBuffer = 122;
const unsigned kErrModNotFound = 126;
const unsigned kErrFilenameExcedRange = 206;
const unsigned kErrEnvVarNotFound = 203;
const unsigned kErrMoreData = 234;
const unsigned kErrNoMoreItems = 259;
const unsigned kErrDirectory = 267;
const unsigned kErrMessageNotFound = 317;
const unsigned kErrNoUnicodeTranslation = 1113;
const unsigned kErrInvalidWindow = 1400;
const unsigned kErrResourceDataNotFound = 1812;
const unsigned kErrResourceTypeNotFound = 1813;
const unsigned kErrResourceNameNotFound = 1814;
const unsigned kErrResourceLangNotFound = 1815;

// --- Paths ---

struct ParsedPath {
  std::string root;  // "C:" or "\\server\share"
  std::vector<std::string> parts;

  bool operator==(const ParsedPath&) const = default;
};

// --- The world's records ---

// A map of the world. Its copy assignment is what Snapshot::restore() costs:
// contents equal to the saved ones are left alone, and with the same keys only
// the values that differ are assigned (keeping their memory), so restoring a
// world that an input barely touched allocates next to nothing.
template <typename Key, typename Value>
struct WorldMap : std::map<Key, Value> {
  using std::map<Key, Value>::map;
  WorldMap() = default;
  WorldMap(const WorldMap&) = default;
  WorldMap(WorldMap&&) noexcept = default;
  WorldMap& operator=(WorldMap&&) noexcept = default;
  WorldMap& operator=(const WorldMap& saved) {
    if (this == &saved) return *this;
    if (!sameKeys(saved)) {
      std::map<Key, Value>::operator=(saved);
      return *this;
    }
    auto value = this->begin();
    for (const auto& entry : saved) {
      if (!(value->second == entry.second)) value->second = entry.second;
      ++value;
    }
    return *this;
  }

 private:
  bool sameKeys(const WorldMap& other) const {
    if (this->size() != other.size()) return false;
    auto key = other.begin();
    for (const auto& entry : *this) {
      if (entry.first != key->first) return false;
      ++key;
    }
    return true;
  }
};

struct Resource {
  std::string bytes;
  unsigned unreadableError = 0;
  int width = 0;
  int height = 0;

  bool operator==(const Resource&) const = default;
};
typedef std::tuple<unsigned, unsigned, unsigned> ResourceKey;  // type, id, language

struct EnvEntry {
  std::string name;
  std::string value;
  bool outsideCodePage = false;  // holds a character the code page lacks

  bool operator==(const EnvEntry&) const = default;
};

struct FsNode {
  std::string path;  // as first created
  std::string name;
  std::string parentKey;
  bool directory = false;
  std::string content;
  bool unreadable = false;
  bool unwritable = false;
  bool readOnly = false;  // removeFile refuses it, removeReadOnlyFile does not
  bool readFails = false;
  uint64_t writeTime = 0;  // what fileStamp reports: a new one at every write

  bool operator==(const FsNode&) const = default;
};

struct TextFile {
  std::string data;  // after text-mode translation
  size_t position = 0;
  bool readFails = false;
  bool open = true;

  bool operator==(const TextFile&) const = default;
};

struct Search {
  std::vector<std::string> names;
  size_t next = 1;
  bool open = true;

  bool operator==(const Search&) const = default;
};

struct StreamRecord {
  std::string key;
  bool open = true;

  bool operator==(const StreamRecord&) const = default;
};

struct RegNode {
  std::string name;
  std::vector<RegNode> subkeys;  // insertion order
  std::vector<std::pair<std::string, std::string>> values;
  bool denied = false;

  bool operator==(const RegNode&) const = default;
};

// The registry's trees; restoring leaves them alone when they are as saved
// (they hold the larger part of a fuzz target's world).
struct RegistryViews : std::array<std::array<RegNode, 5>, 2> {
  RegistryViews() = default;
  RegistryViews(const RegistryViews&) = default;
  RegistryViews(RegistryViews&&) = default;
  RegistryViews& operator=(RegistryViews&&) = default;
  RegistryViews& operator=(const RegistryViews& saved) {
    if (!(*this == saved)) std::array<std::array<RegNode, 5>, 2>::operator=(saved);
    return *this;
  }
};

struct RegKeyRecord {
  int view;
  plat::RegRoot root;
  std::vector<std::string> parts;
  bool open = true;

  bool operator==(const RegKeyRecord&) const = default;
};

struct Pipe {
  std::string data;
  bool readOpen = true;
  int writeHandles = 0;        // the launcher's open write-end handles
  std::set<unsigned> holders;  // running processes holding the write end

  bool operator==(const Pipe&) const = default;
};

struct Process {
  unsigned id = 0;
  fake::ProcessScript script;
  bool ended = false;
  unsigned exitCode = plat::kStillActive;
  int polls = 0;
  bool windowShown = false;

  bool operator==(const Process&) const = default;
};

struct HandleRecord {
  fake::HandleKind kind;
  bool open = true;
  bool inheritable = false;
  int pipe = -1;
  unsigned processId = 0;
  std::string mutexName;
  std::string fileKey;  // kFileHandle: the file's path key

  bool operator==(const HandleRecord&) const = default;
};

struct Mutex {
  int handles = 0;
  bool foreign = false;

  bool operator==(const Mutex&) const = default;
};

struct BitmapSize {
  int width;
  int height;

  bool operator==(const BitmapSize&) const = default;
};

// The test's hook for the message loop. Functions cannot be compared, so two
// hooks compare equal when both are set or both are not.
struct TickHook {
  std::function<void(int)> call;

  bool operator==(const TickHook& other) const { return static_cast<bool>(call) == static_cast<bool>(other.call); }
};

struct World {
  std::string commandLine = "\"C:\\Apps\\tool.exe\"";
  bool commandLineOutsideCodePage = false;
  std::string inexactArgumentShown;
  bool hasShowMode = false;
  int showMode = 0;
  unsigned lastError = 0;
  // Texts a test set over the default table; an empty one removes the code's text.
  WorldMap<unsigned, std::string> errorTextChanges;

  bool modulePresent = true;
  std::string executablePath = "C:\\Apps\\tool.exe";
  unsigned moduleFileNameError = 0;
  WorldMap<ResourceKey, Resource> resources;
  bool wow64 = false;
  bool process64 = false;

  WorldMap<std::string, EnvEntry> environment;  // by upper-case name
  WorldMap<std::string, unsigned> setEnvFailures;

  WorldMap<std::string, FsNode> nodes;  // by path key
  uint64_t fileClock = 0;               // the last write time handed out
  ParsedPath currentDirectory;
  unsigned currentDirError = 0;
  WorldMap<uintptr_t, TextFile> files;
  WorldMap<uintptr_t, Search> searches;
  WorldMap<uintptr_t, StreamRecord> streams;
  int streamsOpened = 0;
  int streamsClosed = 0;

  RegistryViews registry;  // [view: 0 32-bit, 1 64-bit][root]
  WorldMap<uintptr_t, RegKeyRecord> regKeys;
  std::vector<fake::RegOpen> regOpens;
  unsigned lastRegistryResult = 0;

  WorldMap<std::string, fake::ProcessScript> scripts;  // by program path key
  // Scripts that apply only when the command line holds a text: (path key, text).
  std::vector<std::pair<std::pair<std::string, std::string>, fake::ProcessScript>> argumentScripts;
  std::vector<fake::ProcessCall> processCalls;
  std::vector<std::string> detachedStarts;      // startDetachedProcess's command lines
  unsigned detachedStartError = 0;              // nonzero: startDetachedProcess fails with it
  uint64_t systemTime = 133000000000000000ULL;  // what systemTime() reports
  WorldMap<unsigned, Process> processes;
  unsigned nextProcessId = 2000;
  unsigned nextThreadId = 3000;
  WorldMap<uintptr_t, HandleRecord> handles;
  std::vector<Pipe> pipes;
  unsigned pipeChunk = 4096;
  unsigned createPipeError = 0;
  unsigned makeNotInheritableError = 0;
  int blockedReads = 0;

  WorldMap<std::string, Mutex> mutexes;
  unsigned createMutexError = 0;
  std::vector<std::string> mutexRequests;

  // The hand-off (hand_off.cpp).
  std::string commandLineUtf8;  // unset: the command line as it is
  bool commandLineUtf8Set = false;
  std::string userSid = "S-1-5-21-1000-2000-3000-1001";
  unsigned sessionId = 1;
  WorldMap<std::string, std::pair<int, char>> pipeServers;  // other instances' pipes: outcome, answer
  std::vector<std::string> sentMessages;
  std::vector<unsigned> foregroundAllowed;
  std::vector<std::string> pipeNamesTried;
  unsigned listenError = 0;
  std::string listeningName;
  std::vector<std::string> clientMessages;  // waiting for pollPipe
  std::string pipeAnswers;
  std::string childInput;
  long inputRoom = -1;  // bytes the child's input takes before it is full; -1 no end
  bool inputBroken = false;

  uint64_t availableMemory = 8ull << 30;
  unsigned memoryError = 0;

  WorldMap<uintptr_t, fake::WindowInfo> windows;
  std::vector<uintptr_t> zOrder;  // top first
  std::vector<plat::Window> splashWindows;
  plat::Window foreground = nullptr;
  unsigned splashWindowError = 0;
  WorldMap<uintptr_t, BitmapSize> bitmaps;
  int screenWidth = 1024;
  int screenHeight = 768;

  std::vector<fake::TimerRecord> timers;
  std::vector<uint64_t> timerDue;  // parallel to timers
  int killTimerCalls = 0;
  unsigned setTimerError = 0;
  bool quit = false;
  std::vector<int> quitCodes;
  TickHook tickHook;
  int maxTicks = 100000;
  int ticks = 0;
  int loopRuns = 0;
  uint64_t clock = 10000;
  unsigned slept = 0;

  std::vector<fake::Event> events;
  bool consoleInterruptsPassedOn = false;
  bool consoleInterruptSeen = false;
  unsigned processCodePage = 1252;
  unsigned systemCodePage = 1252;
  std::vector<std::string> problems;
  std::vector<std::string> hangs;

  bool operator==(const World&) const = default;
};

// The one world, made with its defaults on first use and by fake::reset().
World& world();
void resetWorld();

// --- Shared by every area (world.cpp) ---

// A fresh opaque value: one counter for every kind, never reset, so a value
// from an earlier test is unknown to a later one.
uintptr_t newId();
inline uintptr_t idOf(const void* value) { return reinterpret_cast<uintptr_t>(value); }
template <typename Opaque>
Opaque opaque(uintptr_t id) {
  return reinterpret_cast<Opaque>(id);
}

void setError(unsigned code);
// A failure the test armed (error not 0) becomes the call's last error.
bool armedFailure(unsigned error);
void problem(const std::string& what);
void hang(const std::string& what);

std::string upper(std::string s);
bool equalIgnoringCase(const std::string& a, const std::string& b);
std::string hex(uintptr_t value);
inline std::string orEmpty(const char* text) { return text != nullptr ? text : ""; }
// Copies s into buf (size bytes): at most size-1 characters and a NUL.
// Returns the count copied; *cut tells whether s did not fit.
unsigned copyCut(const std::string& s, char* buf, unsigned size, bool* cut);

// How a kind of opaque value is named in problems: "file", "opened".
struct RecordKind {
  const char* noun;
  const char* madeBy;
};

// The open record behind value, or null with the misuse recorded as
// "<function>: <noun> <value> was never <madeBy>" or "... was closed before".
template <typename Record>
Record* openRecord(std::map<uintptr_t, Record>& records, const void* value, const char* function,
                   const RecordKind& kind) {
  auto it = records.find(idOf(value));
  if (it != records.end() && it->second.open) return &it->second;
  problem(std::string(function) + ": " + kind.noun + " " + hex(idOf(value)) +
          (it == records.end() ? std::string(" was never ") + kind.madeBy : std::string(" was closed before")));
  return nullptr;
}

// Closes the record behind value as the close functions do: null is
// accepted, misuse recorded. Returns the record it closed, or null.
template <typename Record>
Record* closeRecord(std::map<uintptr_t, Record>& records, const void* value, const char* function,
                    const RecordKind& kind) {
  if (value == nullptr) return nullptr;
  Record* record = openRecord(records, value, function, kind);
  if (record != nullptr) record->open = false;
  return record;
}

template <typename Record>
int countOpen(const std::map<uintptr_t, Record>& records) {
  int n = 0;
  for (const auto& entry : records) n += entry.second.open ? 1 : 0;
  return n;
}

// --- Start-up and error texts (error_texts.cpp) ---

// The English texts every world starts with (built once).
const std::map<unsigned, std::string>& defaultErrorTexts();

// --- Paths and the file tree (file_system.cpp) ---

// Absolute paths need no current directory; relative ones use the world's.
bool parsePath(const std::string& path, ParsedPath* out);
// For the control API: a path a test gives must parse.
ParsedPath parseOrThrow(const std::string& path);
std::string displayPath(const ParsedPath& p);
std::string pathKey(const ParsedPath& p);
ParsedPath parentOf(ParsedPath p);
FsNode* findNode(const ParsedPath& p);
FsNode* findNode(const char* path);
// The node of an existing path, or null with the last error the C runtime
// leaves: 2 for a path it cannot use, else as missingPathError. *parsed holds
// the parsed path whenever it parses.
FsNode* lookUpPath(const char* path, ParsedPath* parsed);
// The error Windows gives for a missing path: 2 when its directory exists.
unsigned missingPathError(const ParsedPath& p);
// Creates p and its missing ancestors as directories; returns p's node.
FsNode* makeDirectories(const ParsedPath& p);
// Creates the file p in an existing directory, or returns the one there.
FsNode* makeFile(const ParsedPath& p);

// --- Handles and pipes (handles.cpp) ---

plat::Handle newHandle(const HandleRecord& record);
// The record of an open handle, or null: misuse recorded, last error 6.
HandleRecord* openHandle(plat::Handle handle, const char* function);
// An open handle of one of the kinds, or null: any other kind is recorded as
// "<function>: handle <value> <isNot>" and leaves error as the last error.
HandleRecord* handleOfKind(plat::Handle handle, const char* function, std::initializer_list<fake::HandleKind> kinds,
                           const char* isNot, unsigned error);

// --- Mutexes (mutexes_memory.cpp) ---

// A handle to the named mutex was closed.
void releaseMutex(const std::string& name);

// --- Processes (processes.cpp) ---

void endProcessNow(unsigned processId, unsigned exitCode);

// --- Windows (windows.cpp) ---

// A window that exists, or null with last error 1400 (ERROR_INVALID_WINDOW_HANDLE).
fake::WindowInfo* liveWindow(plat::Window window);

// Adds a window at the top or the bottom of the Z order; returns its value.
uintptr_t insertWindow(const fake::WindowInfo& info, bool atTop);
void removeWindowsOf(unsigned processId);

// --- Resources (resources.cpp) ---

// The resource of that type and id in whichever language, or null.
const Resource* resourceInAnyLanguage(unsigned type, unsigned id);
// The error FindResourceExA leaves when (type, id, language) is missing: the
// first of type, name and language that no resource has.
unsigned missingResourceError(unsigned type, unsigned id);

}  // namespace fake::detail
