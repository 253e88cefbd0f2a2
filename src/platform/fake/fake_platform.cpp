// The in-memory fake of the platform seam: every function of platform.h over
// one World, plus the control API of fake_platform.h.
#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <tuple>

namespace {

// Windows error codes the fake reports.
const unsigned kErrFileNotFound = 2;
const unsigned kErrPathNotFound = 3;
const unsigned kErrAccessDenied = 5;
const unsigned kErrInvalidHandle = 6;
const unsigned kErrNoMoreFiles = 18;
const unsigned kErrReadFault = 30;
const unsigned kErrInvalidParameter = 87;
const unsigned kErrBrokenPipe = 109;
const unsigned kErrInsufficientBuffer = 122;
const unsigned kErrModNotFound = 126;
const unsigned kErrEnvVarNotFound = 203;
const unsigned kErrMoreData = 234;
const unsigned kErrNoMoreItems = 259;
const unsigned kErrDirectory = 267;
const unsigned kErrMessageNotFound = 317;
const unsigned kErrInvalidWindow = 1400;
const unsigned kErrResourceDataNotFound = 1812;
const unsigned kErrResourceTypeNotFound = 1813;
const unsigned kErrResourceNameNotFound = 1814;
const unsigned kErrResourceLangNotFound = 1815;

const unsigned kWmTimer = 0x0113;
// Shorter periods are raised to this both when a timer is set and when it is rearmed. A period of
// 0 therefore still moves the clock on by 10 ms per run, so runMessageLoop makes progress in
// virtual time.
const unsigned kMinimumTimerPeriod = 10;  // USER_TIMER_MINIMUM
// Ends text-mode data: textModeData drops this character and what follows it.
const char kCtrlZ = 0x1A;

// Ids for every opaque value the fake hands out. Never reset, so a value from
// an earlier test is unknown to a later one.
uintptr_t gNextId = 0x1000;
// The first id is 0x1004, so a fresh id does not look like a null handle. Handles, files,
// searches, streams, registry keys, windows and bitmaps draw from this one counter, so an id of
// one kind is not found in the map of another kind.
uintptr_t newId() { return gNextId += 4; }

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 can have. The result serves as the key wherever Windows ignores case:
// paths, variable names and registry names.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

std::string hex(uintptr_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Copies s into buf (size bytes): at most size-1 characters and a NUL.
// Returns the count copied; *cut tells whether s did not fit.
unsigned copyCut(const std::string& s, char* buf, unsigned size, bool* cut) {
  // The comparison is strict because the NUL needs a byte of its own: four characters in a buffer
  // of 4 are cut to three, in a buffer of 5 they fit.
  bool fits = s.size() < size;
  if (cut != nullptr) *cut = !fits;
  // With no room at all nothing is written, not even the NUL; *cut has been set by then.
  if (size == 0) return 0;
  unsigned n = fits ? static_cast<unsigned>(s.size()) : size - 1;
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
  return n;
}

// --- Paths ---

struct ParsedPath {
  std::string root;  // "C:" or "\\server\share"
  // Components below the root with "." and ".." already resolved. Empty means the root directory
  // itself.
  std::vector<std::string> parts;
};

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Adds the components of s to parts, resolving "." and "..".
void appendComponents(const std::string& s, std::vector<std::string>* parts) {
  std::string part;
  // The loop runs one index past the end so that the last component is stored as well. With an
  // empty list, "a\.\b\..\c" leaves a and c. Callers may pass a list that already holds the
  // current directory's parts, and ".." then climbs out of those.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || isSeparator(s[i])) {
      if (part == "..") {
        // A ".." at the root is dropped, so a path cannot climb above its root.
        if (!parts->empty()) parts->pop_back();
      } else if (!part.empty() && part != ".") {
        parts->push_back(part);
      }
      part.clear();
    } else {
      part += s[i];
    }
  }
}

// A bare root ends in a backslash ("C:\"), a longer path does not ("C:\Apps"). Code that adds a
// name to such a text, as makeDirectories, makeFile and removePath do, must check for the trailing
// backslash first.
std::string displayPath(const ParsedPath& p) {
  std::string s = p.root;
  if (p.parts.empty()) return s + "\\";
  for (const std::string& part : p.parts) s += "\\" + part;
  return s;
}

// The key of the node map and of the process scripts. Two spellings of a path that differ in case,
// in slash direction or in "." parts give the same key.
std::string pathKey(const ParsedPath& p) { return upper(displayPath(p)); }

// The parent of a root is the root itself, so callers that need a real parent check for empty
// parts.
ParsedPath parentOf(ParsedPath p) {
  if (!p.parts.empty()) p.parts.pop_back();
  return p;
}

// --- The world ---

struct Resource {
  std::string bytes;
  // When not 0, findResource answers kResourceUnreadable and loadBitmap fails, both with this code
  // as the last error.
  unsigned unreadableError = 0;
  int width = 0;
  int height = 0;
};
// The tuple's order matters: findResource reads element 0 as the type and element 1 as the id to
// work out which part of a lookup failed.
typedef std::tuple<unsigned, unsigned, unsigned> ResourceKey;  // type, id, language

struct EnvEntry {
  std::string name;
  std::string value;
};

struct FsNode {
  std::string path;  // as first created
  // Empty for a root directory, which also keeps a root out of the listing that findFirst builds.
  std::string name;
  // The path key of the containing directory. findFirst finds a directory's children by comparing
  // this text, so it must be exactly what pathKey gives for the parent.
  std::string parentKey;
  bool directory = false;
  std::string content;
  // Opening the file for reading is refused with "access denied"; compare readFails, where the
  // open succeeds and the reads fail.
  bool unreadable = false;
  // Set on a file or on its directory, it makes openAppendStream refuse with "access denied".
  bool unwritable = false;
  bool readFails = false;
};

struct TextFile {
  // A copy taken when the file was opened, so later changes to the node do not show in reads
  // through this handle.
  std::string data;  // after text-mode translation
  size_t position = 0;
  bool readFails = false;
  // Closed records stay in their map with this flag false. That is how a second close or a late
  // read is reported as "was closed before" and not as "was never opened". Searches, streams,
  // registry keys and handles work the same way.
  bool open = true;
};

struct Search {
  std::vector<std::string> names;
  // Starts at 1 because findFirst has already delivered names[0].
  size_t next = 1;
  bool open = true;
};

struct StreamRecord {
  // The path key and not a pointer to the node, since removePath may erase the node while the
  // stream is open; writeStream looks it up anew.
  std::string key;
  bool open = true;
};

struct RegNode {
  std::string name;
  std::vector<RegNode> subkeys;  // insertion order
  std::vector<std::pair<std::string, std::string>> values;
  // Opening exactly this key is refused. Keys below it can still be opened, because regWalk passes
  // through without looking at the flag.
  bool denied = false;
};

// Holds the way to the key instead of a pointer to its node: subkeys are kept in vectors, and
// adding one can move its siblings in memory. The functions that use an open key walk the path
// again.
struct RegKeyRecord {
  int view;
  plat::RegRoot root;
  std::vector<std::string> parts;
  bool open = true;
};

struct Pipe {
  std::string data;
  bool readOpen = true;
  int writeHandles = 0;         // the launcher's open write-end handles
  std::set<unsigned> holders;   // running processes holding the write end
};

struct Process {
  fake::ProcessScript script;
  bool ended = false;
  unsigned exitCode = plat::kStillActive;
  // Counts the exit code queries made while the process ran. The script's steps (window shown,
  // process ended) are timed by this count and not by the clock.
  int polls = 0;
  bool windowShown = false;
};

struct HandleRecord {
  fake::HandleKind kind;
  bool open = true;
  bool inheritable = false;
  // Index into World::pipes for the two pipe kinds, -1 for the others. Pipes are not erased from
  // that vector, so the index stays valid as long as the world does.
  int pipe = -1;
  unsigned processId = 0;
  std::string mutexName;
};

struct Mutex {
  int handles = 0;
  // Stands for a holder outside the launcher: the mutex then outlives the launcher's last handle.
  bool foreign = false;
};

struct BitmapSize {
  int width;
  int height;
};

// The whole state of the fake except the id counter. reset replaces it in one step, so a new field
// needs nothing more than its default here, or a line in setDefaults, to start afresh in each
// test.
struct World {
  std::string commandLine = "\"C:\\Apps\\tool.exe\"";
  bool hasShowMode = false;
  int showMode = 0;
  unsigned lastError = 0;
  std::map<unsigned, std::string> errorTexts;

  bool modulePresent = true;
  std::string executablePath = "C:\\Apps\\tool.exe";
  unsigned moduleFileNameError = 0;
  std::map<ResourceKey, Resource> resources;
  bool wow64 = false;

  std::map<std::string, EnvEntry> environment;  // by upper-case name
  std::map<std::string, unsigned> setEnvFailures;

  std::map<std::string, FsNode> nodes;  // by path key
  ParsedPath currentDirectory;
  unsigned currentDirError = 0;
  std::map<uintptr_t, TextFile> files;
  std::map<uintptr_t, Search> searches;
  std::map<uintptr_t, StreamRecord> streams;
  int streamsOpened = 0;
  int streamsClosed = 0;

  RegNode registry[2][5];  // [view: 0 32-bit, 1 64-bit][root]
  std::map<uintptr_t, RegKeyRecord> regKeys;
  std::vector<fake::RegOpen> regOpens;
  unsigned lastRegistryResult = 0;

  std::map<std::string, fake::ProcessScript> scripts;  // by program path key
  // Scripts that apply only when the command line holds a text: (path key, text).
  std::vector<std::pair<std::pair<std::string, std::string>, fake::ProcessScript>> argumentScripts;
  std::vector<fake::ProcessCall> processCalls;
  std::map<unsigned, Process> processes;
  unsigned nextProcessId = 2000;
  unsigned nextThreadId = 3000;
  std::map<uintptr_t, HandleRecord> handles;
  std::vector<Pipe> pipes;
  // The largest piece that one readHandle call delivers. A small value forces callers to put
  // output together from several reads.
  unsigned pipeChunk = 4096;
  unsigned createPipeError = 0;
  unsigned makeNotInheritableError = 0;
  int blockedReads = 0;

  std::map<std::string, Mutex> mutexes;
  unsigned createMutexError = 0;
  std::vector<std::string> mutexRequests;

  uint64_t availableMemory = 8ull << 30;
  unsigned memoryError = 0;

  // Removed windows stay here with exists false, so that tests can still look at them; zOrder
  // lists the existing ones only.
  std::map<uintptr_t, fake::WindowInfo> windows;
  std::vector<uintptr_t> zOrder;  // top first
  std::vector<plat::Window> splashWindows;
  plat::Window foreground = nullptr;
  unsigned splashWindowError = 0;
  std::map<uintptr_t, BitmapSize> bitmaps;
  int screenWidth = 1024;
  int screenHeight = 768;

  std::vector<fake::TimerRecord> timers;
  // When each timer runs next, on the virtual clock. setTimer appends to both vectors together and
  // dead timers are not erased, so one index serves both.
  std::vector<uint64_t> timerDue;  // parallel to timers
  int killTimerCalls = 0;
  unsigned setTimerError = 0;
  bool quit = false;
  std::vector<int> quitCodes;
  std::function<void(int)> tickHook;
  int maxTicks = 100000;
  int ticks = 0;
  int loopRuns = 0;
  // Virtual milliseconds. sleepMs, advanceClock and runMessageLoop move it; no real time passes.
  // It is kept in 64 bits and narrowed to 32 in tickCount and clock.
  uint64_t clock = 10000;
  unsigned slept = 0;

  std::vector<fake::Event> events;
  std::vector<std::string> problems;
  std::vector<std::string> hangs;
};

std::unique_ptr<World> gWorld;

void setDefaults();

World& world() {
  if (!gWorld) {
    // gWorld must be set before setDefaults runs, because the path helpers called there come back
    // to world(). In the other order that inner call would find no world and start building one
    // again, without end.
    gWorld = std::make_unique<World>();
    setDefaults();
  }
  return *gWorld;
}

void setError(unsigned code) { world().lastError = code; }

// Problems are misuses of the platform functions, such as a double close. They are collected
// instead of thrown, so the code under test runs on and the test checks the list afterwards.
void problem(const std::string& what) { world().problems.push_back(what); }

// Hangs are the places where the real system would wait forever. The fake records them and
// returns, so a test fails instead of standing still.
void hang(const std::string& what) { world().hangs.push_back(what); }

// Absolute paths need no current directory; relative ones use the world's.
bool parsePath(const std::string& path, ParsedPath* out) {
  if (path.empty()) return false;
  ParsedPath result;
  std::string rest;
  // The network form, "\\server\share\...". Both names are part of the root, so ".." cannot climb
  // out of the share.
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    size_t i = 2;
    std::string server, share;
    while (i < path.size() && !isSeparator(path[i])) server += path[i++];
    if (i < path.size()) ++i;
    while (i < path.size() && !isSeparator(path[i])) share += path[i++];
    // Without a server and a share there is no root to start from, so "\\server" alone is no path.
    if (server.empty() || share.empty()) return false;
    result.root = "\\\\" + server + "\\" + share;
    rest = path.substr(i);
  } else if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    result.root = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))) + ":";
    rest = path.substr(2);
    const ParsedPath& current = world().currentDirectory;
    // A drive without a separator after it is relative to the current directory, provided that
    // directory is on the same drive. With C:\Work as the current directory, "C:a" is C:\Work\a,
    // while "D:a" is D:\a.
    if ((rest.empty() || !isSeparator(rest[0])) && upper(current.root) == result.root) result.parts = current.parts;
  } else {
    const ParsedPath& current = world().currentDirectory;
    result.root = current.root;
    // A leading separator keeps just the current root: from C:\Work, "\a" is C:\a and "a" is
    // C:\Work\a.
    if (!isSeparator(path[0])) result.parts = current.parts;
    rest = path;
  }
  appendComponents(rest, &result.parts);
  *out = result;
  return true;
}

// For the control API, where a bad path is a mistake in the test itself and should stop it. The
// platform functions call parsePath directly and report a Windows error instead.
ParsedPath parseOrThrow(const std::string& path) {
  ParsedPath parsed;
  if (!parsePath(path, &parsed)) throw std::invalid_argument("fake: not a path: \"" + path + "\"");
  return parsed;
}

FsNode* findNode(const ParsedPath& p) {
  auto it = world().nodes.find(pathKey(p));
  return it == world().nodes.end() ? nullptr : &it->second;
}

FsNode* findNode(const char* path) {
  ParsedPath parsed;
  if (path == nullptr || !parsePath(path, &parsed)) return nullptr;
  return findNode(parsed);
}

// The error Windows gives for a missing path: 2 when its directory exists.
unsigned missingPathError(const ParsedPath& p) {
  // A root has no containing directory that could exist without it, so the answer for a missing
  // root is "path not found".
  if (p.parts.empty()) return kErrPathNotFound;
  FsNode* parent = findNode(parentOf(p));
  return parent != nullptr && parent->directory ? kErrFileNotFound : kErrPathNotFound;
}

// Creates p and its missing ancestors as directories; returns p's node.
FsNode* makeDirectories(const ParsedPath& p) {
  ParsedPath prefix;
  prefix.root = p.root;
  std::string key = pathKey(prefix);
  // operator[] creates the node when it is missing, and an empty path marks it as new. The pointer
  // stays good through the inserts below, since a std::map does not move its elements.
  FsNode* node = &world().nodes[key];
  if (node->path.empty()) {
    node->path = displayPath(prefix);
    node->directory = true;
  }
  for (const std::string& part : p.parts) {
    std::string parentKey = key;
    std::string parentPath = node->path;
    prefix.parts.push_back(part);
    key = pathKey(prefix);
    node = &world().nodes[key];
    if (node->path.empty()) {
      // Built on the parent's stored path, so a new entry takes over the spelling its parents were
      // first created with. The root's path "C:\" already ends in a backslash and gets no second
      // one.
      node->path = parentPath + (parentPath.back() == '\\' ? "" : "\\") + part;
      node->name = part;
      node->parentKey = parentKey;
      node->directory = true;
    } else if (!node->directory) {
      throw std::invalid_argument("fake: a file stands where a directory is wanted: " + node->path);
    }
  }
  return node;
}

// Creates the file p in an existing directory, or returns the one there.
FsNode* makeFile(const ParsedPath& p) {
  // The node found may be a directory, which the caller has to rule out. For a new file the parent
  // must already exist and p must have at least one part, as both are used below without a check.
  FsNode* node = findNode(p);
  if (node != nullptr) return node;
  FsNode* parent = findNode(parentOf(p));
  FsNode& created = world().nodes[pathKey(p)];
  created.name = p.parts.back();
  created.path = parent->path + (parent->path.back() == '\\' ? "" : "\\") + created.name;
  created.parentKey = pathKey(parentOf(p));
  return &created;
}

// The runtime library's text-mode translation: CR LF to LF, Ctrl-Z ends.
std::string textModeData(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == kCtrlZ) break;
    // Only a CR directly before an LF is dropped; a lone CR stays. "a\r\nb\rc" becomes "a\nb\rc".
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  return out;
}

// Case-insensitive wildcard match: '*' any run, '?' one character.
bool wildcardMatch(const std::string& pattern, const std::string& name) {
  // "*.*" counts as "*", as on Windows, so it also finds names without a dot.
  std::string p = upper(pattern == "*.*" ? "*" : pattern);
  std::string s = upper(name);
  size_t pi = 0, si = 0, star = std::string::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      // Remembers the star and where its run starts in the name. The run begins empty and grows
      // when the text after the star does not fit.
      star = pi++;
      mark = si;
    } else if (star != std::string::npos) {
      // Mismatch after a star: the star takes one more character and the rest of the pattern is
      // tried again. For "*.exe" and "a.b.exe" the first dot matches but "b" does not, so the star
      // grows over "a.b" and the second dot fits. Going back to the latest star is enough, because
      // an earlier one could gain nothing by growing.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Stars left at the end match nothing and were skipped above; other characters left over mean
  // the name was too short.
  return pi == p.size();
}

// --- Registry helpers ---

std::vector<std::string> keyParts(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  // Empty components are left out, so leading, trailing and doubled backslashes do not matter. An
  // empty path gives no parts and thereby names the root key.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
  return parts;
}

RegNode* regWalk(int view, plat::RegRoot root, const std::vector<std::string>& parts, bool create) {
  // The root is used as an array index on the next line, so an unknown one has to be stopped here.
  if (root < plat::kClassesRoot || root > plat::kCurrentConfig) return nullptr;
  RegNode* node = &world().registry[view][root];
  for (const std::string& part : parts) {
    auto it = std::find_if(node->subkeys.begin(), node->subkeys.end(),
                           [&](const RegNode& n) { return equalIgnoringCase(n.name, part); });
    if (it == node->subkeys.end()) {
      if (!create) return nullptr;
      // This insert can move the sibling keys in memory, so a RegNode pointer from an earlier walk
      // must not be used after a walk with create set.
      node->subkeys.push_back(RegNode());
      node->subkeys.back().name = part;
      node = &node->subkeys.back();
    } else {
      node = &*it;
    }
  }
  return node;
}

template <typename F>
void forViews(fake::RegView view, F f) {
  // The view is a set of bits: with both set, f runs twice, first for index 0 (32-bit), then for
  // index 1 (64-bit).
  if (view & fake::kView32) f(0);
  if (view & fake::kView64) f(1);
}

RegKeyRecord* openRegKey(plat::RegKey key, const char* function) {
  auto it = world().regKeys.find(reinterpret_cast<uintptr_t>(key));
  // A bad key is recorded as a problem and gives null, but the last error is left alone: the
  // callers put their result into lastRegistryResult.
  if (it == world().regKeys.end() || !it->second.open) {
    problem(std::string(function) + ": registry key " + hex(reinterpret_cast<uintptr_t>(key)) +
            (it == world().regKeys.end() ? " was never opened" : " was closed before"));
    return nullptr;
  }
  return &it->second;
}

// --- Handle, process and pipe helpers ---

plat::Handle newHandle(const HandleRecord& record) {
  uintptr_t id = newId();
  world().handles[id] = record;
  return reinterpret_cast<plat::Handle>(id);
}

HandleRecord* openHandle(plat::Handle handle, const char* function) {
  uintptr_t id = reinterpret_cast<uintptr_t>(handle);
  auto it = world().handles.find(id);
  if (it == world().handles.end() || !it->second.open) {
    // Using a closed or unknown handle is both a recorded problem and an "invalid handle" failure,
    // so the launcher sees what Windows would report and the test sees the misuse.
    problem(std::string(function) + ": handle " + hex(id) +
            (it == world().handles.end() ? " was never created" : " was closed before"));
    setError(kErrInvalidHandle);
    return nullptr;
  }
  return &it->second;
}

Process* processOf(plat::Handle handle, const char* function) {
  HandleRecord* record = openHandle(handle, function);
  if (record == nullptr) return nullptr;
  // Thread handles are accepted too, since their record carries the id of the process they belong
  // to.
  if (record->kind != fake::kProcessHandle && record->kind != fake::kThreadHandle) {
    problem(std::string(function) + ": handle " + hex(reinterpret_cast<uintptr_t>(handle)) +
            " is not a process handle");
    setError(kErrInvalidHandle);
    return nullptr;
  }
  return &world().processes[record->processId];
}

// A reader reaches the end of a pipe only when the launcher has closed its own write end and the
// processes that inherited one have ended. A launcher that keeps its write end open would wait
// forever, which readHandle reports as a hang.
bool writerAlive(const Pipe& pipe) { return pipe.writeHandles > 0 || !pipe.holders.empty(); }

void removeWindowsOf(unsigned processId) {
  World& w = world();
  for (auto& entry : w.windows) {
    if (entry.second.exists && entry.second.processId == processId) {
      entry.second.exists = false;
      w.zOrder.erase(std::remove(w.zOrder.begin(), w.zOrder.end(), entry.first), w.zOrder.end());
    }
  }
}

void endProcessNow(unsigned processId, unsigned exitCode) {
  Process& p = world().processes[processId];
  // The first end counts: a later call changes neither the exit code nor anything else.
  if (p.ended) return;
  p.ended = true;
  p.exitCode = exitCode;
  // An ended process lets go of the pipes it inherited, which is what allows a reader to see the
  // end of the output.
  for (Pipe& pipe : world().pipes) pipe.holders.erase(processId);
  removeWindowsOf(processId);
}

uintptr_t insertWindow(const fake::WindowInfo& info, bool atTop) {
  uintptr_t id = newId();
  world().windows[id] = info;
  world().windows[id].exists = true;
  // The end of zOrder is the bottom of the stack. Windows added by a test go there; splash windows
  // and the windows of scripted programs go to the top.
  if (atTop)
    world().zOrder.insert(world().zOrder.begin(), id);
  else
    world().zOrder.push_back(id);
  return id;
}

// Shows the scripted window and ends the process when the polls made so far
// call for it.
void advanceProcess(unsigned processId) {
  Process& p = world().processes[processId];
  if (p.ended) return;
  // Tested before the end of the process, so a window due at the same poll is still created. It is
  // then removed again in the same step by endProcessNow.
  if (p.script.showsWindow && !p.windowShown && p.polls >= p.script.windowAfterPolls) {
    p.windowShown = true;
    fake::WindowInfo info;
    info.title = p.script.windowTitle;
    info.processId = processId;
    info.visible = p.script.windowVisible;
    insertWindow(info, true);
  }
  // With activePolls 3 and exit code 7, the first three queries answer "still active", the third
  // of them ends the process, and the fourth query returns 7. With activePolls 0 the process has
  // ended when createProcess returns.
  if (!p.script.neverEnds && p.polls >= p.script.activePolls) endProcessNow(processId, p.script.exitCode);
}

// The program of a command line: the quoted first token, else up to a blank.
std::string programOf(const std::string& commandLine) {
  size_t i = commandLine.find_first_not_of(" \t");
  if (i == std::string::npos) return "";
  // Quotes keep blanks inside the program's path: "C:\My App\a.exe" in quotes gives the whole
  // path, without quotes just C:\My. A missing closing quote takes the rest of the line.
  if (commandLine[i] == '"') {
    size_t end = commandLine.find('"', i + 1);
    return commandLine.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
  }
  size_t end = commandLine.find_first_of(" \t", i);
  return commandLine.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

fake::WindowInfo* liveWindow(plat::Window window) {
  auto it = world().windows.find(reinterpret_cast<uintptr_t>(window));
  // A missing window sets the last error but is not recorded as a problem: windows go away with
  // their process, so a caller can rightly hold one that is gone.
  if (it == world().windows.end() || !it->second.exists) {
    setError(kErrInvalidWindow);
    return nullptr;
  }
  return &it->second;
}

void setDefaults() {
  // Goes through gWorld directly, which both callers have filled just before.
  World& w = *gWorld;
  w.errorTexts = {
      {2, "The system cannot find the file specified.\r\n"},
      {3, "The system cannot find the path specified.\r\n"},
      {5, "Access is denied.\r\n"},
      {6, "The handle is invalid.\r\n"},
      {8, "Not enough memory resources are available to process this command.\r\n"},
      {18, "There are no more files.\r\n"},
      {87, "The parameter is incorrect.\r\n"},
      {109, "The pipe has been ended.\r\n"},
      {122, "The data area passed to a system call is too small.\r\n"},
      {183, "Cannot create a file when that file already exists.\r\n"},
      {193, "%1 is not a valid Win32 application.\r\n"},
      {203, "The system could not find the environment option that was entered.\r\n"},
      {232, "The pipe is being closed.\r\n"},
      {234, "More data is available.\r\n"},
      {259, "No more data is available.\r\n"},
      {267, "The directory name is invalid.\r\n"},
      {1400, "Invalid window handle.\r\n"},
      {1812, "The specified image file did not contain a resource section.\r\n"},
      {1813, "The specified resource type cannot be found in the image file.\r\n"},
      {1814, "The specified resource name cannot be found in the image file.\r\n"},
      {1815, "The specified resource language ID cannot be found in the image file.\r\n"},
  };
  ParsedPath work;
  work.root = "C:";
  work.parts = {"Work"};
  w.currentDirectory = work;
  makeDirectories(work);
  // The default executable exists as a file from the start, so code that looks for its own path or
  // folder finds it.
  ParsedPath exe = parseOrThrow(w.executablePath);
  makeDirectories(parentOf(exe));
  makeFile(exe);
}

}  // namespace

// ============================================================================
// The control API
// ============================================================================

namespace fake {

// References handed out by getters such as events() or processCalls() end with the old world and
// must be fetched again. The id counter runs on, so handles kept from before are unknown to the
// new world.
void reset() {
  gWorld = std::make_unique<World>();
  setDefaults();
}

void setCommandLine(const std::string& commandLine) { world().commandLine = commandLine; }

void setStartupShowMode(int mode) {
  world().hasShowMode = true;
  world().showMode = mode;
}

void clearStartupShowMode() { world().hasShowMode = false; }

void setSystemErrorText(unsigned code, const std::string& text) {
  if (text.empty())
    world().errorTexts.erase(code);
  else
    world().errorTexts[code] = text;
}

// A fixed value, the same across resets and also while setModulePresent(false) makes
// executableModule fail.
plat::Module moduleHandle() { return reinterpret_cast<plat::Module>(static_cast<uintptr_t>(0x400000)); }

void setModulePresent(bool present) { world().modulePresent = present; }

void setExecutablePath(const std::string& path) {
  ParsedPath parsed = parseOrThrow(path);
  world().executablePath = path;
  // A path that is only a root has no file name to create; the text is still what moduleFileName
  // reports.
  if (parsed.parts.empty()) return;
  makeDirectories(parentOf(parsed));
  makeFile(parsed);
}

void failModuleFileName(unsigned error) { world().moduleFileNameError = error; }

void setResource(unsigned id, const std::string& bytes, unsigned type, unsigned language) {
  Resource& r = world().resources[ResourceKey(type, id, language)];
  r.bytes = bytes;
  // Giving the resource content makes it readable again after setResourceUnreadable.
  r.unreadableError = 0;
}

void setResourceUnreadable(unsigned id, unsigned error, unsigned type, unsigned language) {
  // Creates the entry if there is none, so the lookup answers "unreadable" and not "missing". The
  // code must not be 0, which stands for a readable resource.
  world().resources[ResourceKey(type, id, language)].unreadableError = error;
}

void removeResource(unsigned id, unsigned type, unsigned language) {
  world().resources.erase(ResourceKey(type, id, language));
}

void setBitmap(unsigned id, int width, int height) {
  Resource& r = world().resources[ResourceKey(kResourceTypeBitmap, id, plat::kLanguageNeutralDefault)];
  r.width = width;
  r.height = height;
  r.unreadableError = 0;
}

void setWow64(bool wow64) { world().wow64 = wow64; }

void setEnvVar(const std::string& name, const std::string& value) {
  EnvEntry& entry = world().environment[upper(name)];
  // The spelling of the first call is kept: setting "Path" and later "PATH" leaves one variable,
  // named "Path", with the later value.
  if (entry.name.empty()) entry.name = name;
  entry.value = value;
}

void removeEnvVar(const std::string& name) { world().environment.erase(upper(name)); }

bool hasEnvVar(const std::string& name) { return world().environment.count(upper(name)) != 0; }

std::string envVar(const std::string& name) {
  auto it = world().environment.find(upper(name));
  // A missing variable and one with an empty value look alike here; hasEnvVar tells them apart.
  return it == world().environment.end() ? "" : it->second.value;
}

Environment environment() {
  Environment result;
  for (const auto& entry : world().environment) result.push_back({entry.second.name, entry.second.value});
  return result;
}

void failSetEnv(const std::string& name, unsigned error) {
  // Code 0 lifts the failure. It applies to plat::setEnv, including removals with a null value;
  // setEnvVar and removeEnvVar of this API are not affected.
  if (error == 0)
    world().setEnvFailures.erase(upper(name));
  else
    world().setEnvFailures[upper(name)] = error;
}

void addDirectory(const std::string& path) { makeDirectories(parseOrThrow(path)); }

void addFile(const std::string& path, const std::string& content) {
  ParsedPath parsed = parseOrThrow(path);
  if (parsed.parts.empty()) throw std::invalid_argument("fake: a root is no file: " + path);
  makeDirectories(parentOf(parsed));
  FsNode* node = makeFile(parsed);
  if (node->directory) throw std::invalid_argument("fake: a directory stands there: " + path);
  // Replaces the content of an existing file but keeps marks such as unreadable or readFails.
  node->content = content;
}

void removePath(const std::string& path) {
  std::string key = pathKey(parseOrThrow(path));
  // The backslash keeps neighbours apart: removing C:\App must not take C:\Apple along. A root's
  // key already ends in one. A path that does not exist is no error.
  std::string prefix = key.back() == '\\' ? key : key + "\\";
  auto& nodes = world().nodes;
  for (auto it = nodes.begin(); it != nodes.end();) {
    if (it->first == key || it->first.compare(0, prefix.size(), prefix) == 0)
      it = nodes.erase(it);
    else
      ++it;
  }
}

bool fileExists(const std::string& path) {
  FsNode* node = findNode(path.c_str());
  return node != nullptr && !node->directory;
}

bool directoryExists(const std::string& path) {
  FsNode* node = findNode(path.c_str());
  return node != nullptr && node->directory;
}

std::string fileContent(const std::string& path) {
  FsNode* node = findNode(path.c_str());
  return node != nullptr && !node->directory ? node->content : "";
}

void setCurrentDirectory(const std::string& path) {
  ParsedPath parsed = parseOrThrow(path);
  FsNode* node = findNode(parsed);
  if (node == nullptr || !node->directory)
    throw std::invalid_argument("fake: no such directory for the current directory: " + path);
  world().currentDirectory = parsed;
}

std::string currentDirectory() { return displayPath(world().currentDirectory); }

void failCurrentDir(unsigned error) { world().currentDirError = error; }

namespace {
FsNode& existingNode(const std::string& path) {
  FsNode* node = findNode(path.c_str());
  if (node == nullptr) throw std::invalid_argument("fake: no such file or directory: " + path);
  return *node;
}
}  // namespace

void makeUnreadable(const std::string& path) { existingNode(path).unreadable = true; }

void makeUnwritable(const std::string& path) { existingNode(path).unwritable = true; }

void failReads(const std::string& path) { existingNode(path).readFails = true; }

int openFileCount() {
  int n = 0;
  for (const auto& f : world().files) n += f.second.open ? 1 : 0;
  return n;
}

int openFindCount() {
  int n = 0;
  for (const auto& s : world().searches) n += s.second.open ? 1 : 0;
  return n;
}

int openStreamCount() {
  int n = 0;
  for (const auto& s : world().streams) n += s.second.open ? 1 : 0;
  return n;
}

int streamsOpened() { return world().streamsOpened; }

int streamsClosed() { return world().streamsClosed; }

void addRegKey(plat::RegRoot root, const std::string& path, RegView view) {
  // Creates the missing parents too; a key that is there stays as it is.
  forViews(view, [&](int v) { regWalk(v, root, keyParts(path), true); });
}

void addRegValue(plat::RegRoot root, const std::string& keyPath, const std::string& name, const std::string& data,
                 RegView view) {
  forViews(view, [&](int v) {
    RegNode* node = regWalk(v, root, keyParts(keyPath), true);
    for (auto& value : node->values) {
      if (equalIgnoringCase(value.first, name)) {
        value.second = data;
        // Leaves the lambda only, so with both views chosen the other view still gets the value.
        return;
      }
    }
    node->values.push_back({name, data});
  });
}

void denyRegKey(plat::RegRoot root, const std::string& path, RegView view) {
  // The key is created when it is missing, since a key that does not exist would give "not found"
  // and not "access denied".
  forViews(view, [&](int v) { regWalk(v, root, keyParts(path), true)->denied = true; });
}

const std::vector<RegOpen>& regOpens() { return world().regOpens; }

int openRegKeyCount() {
  int n = 0;
  for (const auto& k : world().regKeys) n += k.second.open ? 1 : 0;
  return n;
}

unsigned lastRegistryResult() { return world().lastRegistryResult; }

void scriptProgramWhen(const std::string& programPath, const std::string& commandLineHolds,
                       const ProcessScript& script) {
  auto key = std::make_pair(pathKey(parseOrThrow(programPath)), commandLineHolds);
  auto& list = world().argumentScripts;
  // A second script for the same program and text takes the place of the first. The order of the
  // list counts, because createProcess uses the first entry whose text it finds, and prefers it to
  // a script set with scriptProgram. The text is compared with its case.
  for (auto& entry : list) {
    if (entry.first == key) {
      entry.second = script;
      return;
    }
  }
  list.emplace_back(key, script);
}

void scriptProgram(const std::string& programPath, const ProcessScript& script) {
  // The program needs no file in the fake file system: createProcess looks for a file only when it
  // has no script.
  world().scripts[pathKey(parseOrThrow(programPath))] = script;
}

const std::vector<ProcessCall>& processCalls() { return world().processCalls; }

void endProcess(unsigned processId, unsigned exitCode) {
  if (world().processes.count(processId) == 0)
    throw std::invalid_argument("fake: no process with the ID " + std::to_string(processId));
  endProcessNow(processId, exitCode);
}

bool processRunning(unsigned processId) {
  auto it = world().processes.find(processId);
  return it != world().processes.end() && !it->second.ended;
}

int exitCodePolls(unsigned processId) {
  auto it = world().processes.find(processId);
  // Queries made after the process has ended are not counted.
  return it == world().processes.end() ? 0 : it->second.polls;
}

int openHandleCount() {
  int n = 0;
  for (const auto& h : world().handles) n += h.second.open ? 1 : 0;
  return n;
}

int openHandleCount(HandleKind kind) {
  int n = 0;
  for (const auto& h : world().handles) n += h.second.open && h.second.kind == kind ? 1 : 0;
  return n;
}

bool handleIsOpen(plat::Handle handle) {
  auto it = world().handles.find(reinterpret_cast<uintptr_t>(handle));
  return it != world().handles.end() && it->second.open;
}

bool handleIsInheritable(plat::Handle handle) {
  auto it = world().handles.find(reinterpret_cast<uintptr_t>(handle));
  return it != world().handles.end() && it->second.inheritable;
}

// At least 1: with 0, readHandle would succeed with no bytes while data is waiting, and a read
// loop would not end.
void setPipeChunkSize(unsigned bytes) { world().pipeChunk = bytes == 0 ? 1 : bytes; }

void failCreatePipe(unsigned error) { world().createPipeError = error; }

void failMakeNotInheritable(unsigned error) { world().makeNotInheritableError = error; }

int blockedReads() { return world().blockedReads; }

// createInheritableMutex then reports "already exists" for this name, as if another launcher were
// running.
void addForeignMutex(const std::string& name) { world().mutexes[name].foreign = true; }

bool mutexExists(const std::string& name) { return world().mutexes.count(name) != 0; }

void failCreateMutex(unsigned error) { world().createMutexError = error; }

const std::vector<std::string>& mutexRequests() { return world().mutexRequests; }

void setAvailableMemory(uint64_t bytes) { world().availableMemory = bytes; }

void failMemoryQuery(unsigned error) { world().memoryError = error; }

plat::Window addWindow(const std::string& title, unsigned processId, bool visible) {
  WindowInfo info;
  info.title = title;
  info.processId = processId;
  info.visible = visible;
  // Placed at the bottom of the z-order, so windows added in sequence are enumerated in that
  // sequence.
  return reinterpret_cast<plat::Window>(insertWindow(info, false));
}

namespace {
WindowInfo& knownWindow(plat::Window window) {
  auto it = world().windows.find(reinterpret_cast<uintptr_t>(window));
  // A removed window is still known here; only a value that was not handed out by this world
  // throws.
  if (it == world().windows.end()) throw std::invalid_argument("fake: unknown window");
  return it->second;
}
}  // namespace

void removeWindow(plat::Window window) {
  knownWindow(window).exists = false;
  auto& z = world().zOrder;
  z.erase(std::remove(z.begin(), z.end(), reinterpret_cast<uintptr_t>(window)), z.end());
}

void setWindowVisible(plat::Window window, bool visible) { knownWindow(window).visible = visible; }

void setWindowTitle(plat::Window window, const std::string& title) { knownWindow(window).title = title; }

WindowInfo windowInfo(plat::Window window) {
  auto it = world().windows.find(reinterpret_cast<uintptr_t>(window));
  // Returns a copy that also works for removed windows, whose exists field is then false. An
  // unknown window gives a default WindowInfo.
  return it == world().windows.end() ? WindowInfo() : it->second;
}

std::vector<plat::Window> topLevelWindows() {
  std::vector<plat::Window> result;
  for (uintptr_t id : world().zOrder) result.push_back(reinterpret_cast<plat::Window>(id));
  return result;
}

std::vector<plat::Window> splashWindows() { return world().splashWindows; }

plat::Window foregroundWindow() { return world().foreground; }

void failCreateSplashWindow(unsigned error) { world().splashWindowError = error; }

void setScreenSize(int width, int height) {
  world().screenWidth = width;
  world().screenHeight = height;
}

const std::vector<TimerRecord>& timers() { return world().timers; }

int liveTimerCount() {
  int n = 0;
  for (const TimerRecord& t : world().timers) n += t.live ? 1 : 0;
  return n;
}

int killTimerCalls() { return world().killTimerCalls; }

void failSetTimer(unsigned error) { world().setTimerError = error; }

// Called in runMessageLoop after the clock has moved and before the timer's own callback, so a
// test can change the world just before the launcher's code looks at it.
void setTickHook(std::function<void(int tick)> hook) { world().tickHook = std::move(hook); }

void setMaxTicks(int maxTicks) { world().maxTicks = maxTicks; }

int ticks() { return world().ticks; }

int loopRuns() { return world().loopRuns; }

bool quitPosted() { return world().quit; }

std::vector<int> quitCodes() { return world().quitCodes; }

unsigned clock() { return static_cast<unsigned>(world().clock); }

void advanceClock(unsigned ms) { world().clock += ms; }

unsigned sleptMs() { return world().slept; }

const std::vector<Event>& events() { return world().events; }

std::vector<Event> messageBoxes() {
  std::vector<Event> result;
  for (const Event& e : world().events)
    if (e.kind == kMessageBox) result.push_back(e);
  return result;
}

std::vector<std::string> openedDocuments() {
  std::vector<std::string> result;
  for (const Event& e : world().events)
    if (e.kind == kOpenDocument) result.push_back(e.text);
  return result;
}

const std::vector<std::string>& problems() { return world().problems; }

const std::vector<std::string>& hangs() { return world().hangs; }

}  // namespace fake

// ============================================================================
// The platform functions
// ============================================================================

namespace plat {

// --- Process start-up and end ---

const char* processCommandLine() { return world().commandLine.c_str(); }

bool startupShowMode(int* mode) {
  // Leaves *mode untouched without a show mode, so the caller's preset value remains, such as the
  // kShowDefault that qvnEntry puts there.
  if (!world().hasShowMode) return false;
  *mode = world().showMode;
  return true;
}

void exitProcess(unsigned code) {
  // Must not return, as its callers rely on the process being gone; aborting makes a test that
  // gets here fail visibly.
  std::fprintf(stderr, "fake platform: exitProcess(%u) called; the host tests never end the process\n", code);
  std::abort();
}

// --- Last-error code ---

unsigned lastError() { return world().lastError; }

void setLastError(unsigned code) { world().lastError = code; }

unsigned systemErrorText(unsigned code, char* buf, unsigned size) {
  auto it = world().errorTexts.find(code);
  if (it == world().errorTexts.end()) {
    // A code without a text replaces the last error. Callers that still need the original code
    // must have read it before.
    setError(kErrMessageNotFound);
    return 0;
  }
  return copyCut(it->second, buf, size, nullptr);
}

// --- The executable's own module and resources ---

Module executableModule() {
  if (!world().modulePresent) {
    setError(kErrModNotFound);
    return nullptr;
  }
  return fake::moduleHandle();
}

unsigned moduleFileName(Module module, char* buf, unsigned size) {
  // A null module means the executable itself, as on Windows.
  if (module != nullptr && module != fake::moduleHandle()) {
    setError(kErrModNotFound);
    return 0;
  }
  if (world().moduleFileNameError != 0) {
    setError(world().moduleFileNameError);
    return 0;
  }
  const std::string& path = world().executablePath;
  if (size == 0) {
    setError(kErrInsufficientBuffer);
    return 0;
  }
  bool cut = false;
  unsigned copied = copyCut(path, buf, size, &cut);
  if (!cut) return copied;
  setError(kErrInsufficientBuffer);
  // A cut path returns the buffer size, not the number of characters copied. The default path has
  // 16 characters: a buffer of 17 returns 16 with the whole path, a buffer of 16 also returns 16
  // but holds 15 characters. Callers must compare the result with the size.
  return size;
}

ResourceLookup findResource(Module module, unsigned type, unsigned id, unsigned language, const char** data,
                            unsigned* size) {
  if (module != nullptr && module != fake::moduleHandle()) {
    setError(kErrResourceDataNotFound);
    return kResourceMissing;
  }
  const auto& resources = world().resources;
  auto it = resources.find(ResourceKey(type, id, language));
  if (it == resources.end()) {
    // Finds out how far the lookup got, so the error names the first part that does not exist: the
    // type, then the id, then the language.
    bool typeSeen = false, nameSeen = false;
    for (const auto& r : resources) {
      if (std::get<0>(r.first) != type) continue;
      typeSeen = true;
      if (std::get<1>(r.first) == id) nameSeen = true;
    }
    setError(!typeSeen ? kErrResourceTypeNotFound : !nameSeen ? kErrResourceNameNotFound : kErrResourceLangNotFound);
    return kResourceMissing;
  }
  // On success *data points into the world's own copy. It has a length and no promise of a
  // terminator, and it is valid until the resource is set again or removed, or the world is reset.
  if (it->second.unreadableError != 0) {
    setError(it->second.unreadableError);
    return kResourceUnreadable;
  }
  *data = it->second.bytes.data();
  *size = static_cast<unsigned>(it->second.bytes.size());
  return kResourceFound;
}

int isWow64Process() { return world().wow64 ? 1 : 0; }

// --- Environment and current directory ---

unsigned getEnv(const char* name, char* buf, unsigned size) {
  auto it = name != nullptr ? world().environment.find(upper(name)) : world().environment.end();
  if (it == world().environment.end()) {
    if (size > 0) buf[0] = '\0';
    setError(kErrEnvVarNotFound);
    return 0;
  }
  const std::string& value = it->second.value;
  // A value that fits returns its length without the NUL; one that does not returns the size
  // needed with it. For "abc", a buffer of 4 gives 3 and a buffer of 3 gives 4, so the result is
  // below the size exactly when the value was copied. An empty value returns 0 as well, but
  // without setting an error.
  if (value.size() < size) return copyCut(value, buf, size, nullptr);
  if (size > 0) buf[0] = '\0';
  return static_cast<unsigned>(value.size() + 1);
}

bool setEnv(const char* name, const char* value) {
  // Windows separates name and value at "=", so a name that holds one is refused, like an empty or
  // null name.
  if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) {
    setError(kErrInvalidParameter);
    return false;
  }
  auto failure = world().setEnvFailures.find(upper(name));
  if (failure != world().setEnvFailures.end()) {
    setError(failure->second);
    return false;
  }
  if (value == nullptr)
    fake::removeEnvVar(name);
  else
    fake::setEnvVar(name, value);
  return true;
}

unsigned currentDir(char* buf, unsigned size) {
  if (world().currentDirError != 0) {
    setError(world().currentDirError);
    return 0;
  }
  std::string path = displayPath(world().currentDirectory);
  if (path.size() < size) return copyCut(path, buf, size, nullptr);
  // The size needed, with the NUL. The buffer is not touched in this case, so its old text must
  // not be taken for the directory.
  return static_cast<unsigned>(path.size() + 1);
}

bool changeDir(const char* path) {
  ParsedPath parsed;
  if (path == nullptr || !parsePath(path, &parsed)) {
    setError(kErrFileNotFound);
    return false;
  }
  FsNode* node = findNode(parsed);
  if (node == nullptr) {
    setError(missingPathError(parsed));
    return false;
  }
  if (!node->directory) {
    setError(kErrDirectory);
    return false;
  }
  // Changed only after the checks, so a failed call leaves the current directory as it was.
  world().currentDirectory = parsed;
  return true;
}

// --- Files ---

bool pathExists(const char* path) {
  ParsedPath parsed;
  if (path == nullptr || !parsePath(path, &parsed)) {
    setError(kErrFileNotFound);
    return false;
  }
  if (findNode(parsed) != nullptr) return true;
  setError(missingPathError(parsed));
  return false;
}

File openTextFile(const char* path) {
  ParsedPath parsed;
  if (path == nullptr || !parsePath(path, &parsed)) {
    setError(kErrFileNotFound);
    return nullptr;
  }
  FsNode* node = findNode(parsed);
  if (node == nullptr) {
    setError(missingPathError(parsed));
    return nullptr;
  }
  if (node->directory || node->unreadable) {
    setError(kErrAccessDenied);
    return nullptr;
  }
  TextFile file;
  // The translation is done once for the whole file, so a CR LF pair that falls across two reads
  // is still joined.
  file.data = textModeData(node->content);
  file.readFails = node->readFails;
  uintptr_t id = newId();
  world().files[id] = file;
  return reinterpret_cast<File>(id);
}

int readTextFile(File file, char* buf, unsigned count) {
  auto it = world().files.find(reinterpret_cast<uintptr_t>(file));
  if (it == world().files.end() || !it->second.open) {
    problem("readTextFile: file " + hex(reinterpret_cast<uintptr_t>(file)) +
            (it == world().files.end() ? " was never opened" : " was closed before"));
    setError(kErrInvalidHandle);
    return -1;
  }
  TextFile& f = it->second;
  if (f.readFails) {
    setError(kErrReadFault);
    return -1;
  }
  // At the end of the data this is 0, which the caller sees as the end of the file; -1 is kept for
  // failures.
  size_t n = std::min<size_t>(count, f.data.size() - f.position);
  // Raw bytes, as _read delivers them: no terminator is added.
  std::memcpy(buf, f.data.data() + f.position, n);  // NOLINT(bugprone-not-null-terminated-result)
  f.position += n;
  return static_cast<int>(n);
}

void closeTextFile(File file) {
  if (file == nullptr) return;
  auto it = world().files.find(reinterpret_cast<uintptr_t>(file));
  if (it == world().files.end() || !it->second.open) {
    problem("closeTextFile: file " + hex(reinterpret_cast<uintptr_t>(file)) +
            (it == world().files.end() ? " was never opened" : " was closed before"));
    return;
  }
  it->second.open = false;
}

Find findFirst(const char* pattern, char* name, unsigned size, bool* cut) {
  if (pattern == nullptr || *pattern == '\0') {
    setError(kErrFileNotFound);
    return nullptr;
  }
  std::string text = pattern;
  size_t last = text.find_last_of("\\/");
  std::string directory, namePattern;
  if (last != std::string::npos) {
    directory = text.substr(0, last + 1);
    namePattern = text.substr(last + 1);
  } else if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
    directory = text.substr(0, 2);
    namePattern = text.substr(2);
  } else {
    namePattern = text;
  }
  ParsedPath dir = world().currentDirectory;
  if (!directory.empty() && !parsePath(directory, &dir)) {
    setError(kErrPathNotFound);
    return nullptr;
  }
  FsNode* node = findNode(dir);
  if (node == nullptr || !node->directory) {
    setError(kErrPathNotFound);
    return nullptr;
  }
  Search search;
  // A pattern that ends in a separator names no entry, so the search ends in "file not found" even
  // if the directory has files.
  if (!namePattern.empty()) {
    // Subdirectories list "." and ".." first and a root has neither. A caller that walks through
    // folders must skip these two names.
    if (!dir.parts.empty()) {
      for (const char* dots : {".", ".."})
        if (wildcardMatch(namePattern, dots)) search.names.push_back(dots);
    }
    std::vector<const FsNode*> children;
    std::string key = pathKey(dir);
    for (const auto& entry : world().nodes)
      if (entry.second.parentKey == key && !entry.second.name.empty()) children.push_back(&entry.second);
    // The order is fixed by name without regard to case, so results do not depend on the order in
    // which a test created its files.
    std::sort(children.begin(), children.end(),
              [](const FsNode* a, const FsNode* b) { return upper(a->name) < upper(b->name); });
    for (const FsNode* child : children)
      if (wildcardMatch(namePattern, child->name)) search.names.push_back(child->name);
  }
  if (search.names.empty()) {
    setError(kErrFileNotFound);
    return nullptr;
  }
  // The first match is delivered with the search handle itself; *cut tells the caller that the
  // name is not complete and must not be used to open the file.
  copyCut(search.names[0], name, size, cut);
  uintptr_t id = newId();
  world().searches[id] = search;
  return reinterpret_cast<Find>(id);
}

bool findNext(Find find, char* name, unsigned size, bool* cut) {
  auto it = world().searches.find(reinterpret_cast<uintptr_t>(find));
  if (it == world().searches.end() || !it->second.open) {
    problem("findNext: search " + hex(reinterpret_cast<uintptr_t>(find)) +
            (it == world().searches.end() ? " was never started" : " was closed before"));
    setError(kErrInvalidHandle);
    return false;
  }
  Search& s = it->second;
  // The normal end of a search: false with "no more files", which a caller can tell from a bad
  // handle by the last error.
  if (s.next >= s.names.size()) {
    setError(kErrNoMoreFiles);
    return false;
  }
  copyCut(s.names[s.next++], name, size, cut);
  return true;
}

void findClose(Find find) {
  if (find == nullptr) return;
  auto it = world().searches.find(reinterpret_cast<uintptr_t>(find));
  if (it == world().searches.end() || !it->second.open) {
    problem("findClose: search " + hex(reinterpret_cast<uintptr_t>(find)) +
            (it == world().searches.end() ? " was never started" : " was closed before"));
    return;
  }
  it->second.open = false;
}

Stream openAppendStream(const char* path) {
  ParsedPath parsed;
  if (path == nullptr || !parsePath(path, &parsed) || parsed.parts.empty()) {
    // A root such as "C:\" is a path but no file, hence "access denied"; a null or empty path is
    // "path not found".
    setError(path != nullptr && *path != '\0' ? kErrAccessDenied : kErrPathNotFound);
    return nullptr;
  }
  FsNode* node = findNode(parsed);
  FsNode* parent = findNode(parentOf(parsed));
  if (parent == nullptr || !parent->directory) {
    setError(kErrPathNotFound);
    return nullptr;
  }
  // An unwritable directory also blocks appending to files that already exist in it.
  if ((node != nullptr && (node->directory || node->unwritable)) || parent->unwritable) {
    setError(kErrAccessDenied);
    return nullptr;
  }
  // An existing file keeps its content, as the stream appends. The parent check above has to come
  // first, because makeFile uses the parent without testing it.
  makeFile(parsed);
  StreamRecord stream;
  stream.key = pathKey(parsed);
  uintptr_t id = newId();
  world().streams[id] = stream;
  ++world().streamsOpened;
  return reinterpret_cast<Stream>(id);
}

void writeStream(Stream stream, const char* text, unsigned length) {
  auto it = world().streams.find(reinterpret_cast<uintptr_t>(stream));
  if (it == world().streams.end() || !it->second.open) {
    problem("writeStream: stream " + hex(reinterpret_cast<uintptr_t>(stream)) +
            (it == world().streams.end() ? " was never opened" : " was closed before"));
    return;
  }
  auto node = world().nodes.find(it->second.key);
  // A file removed while open takes no more writes (failures are not reported).
  if (node != world().nodes.end() && length > 0) node->second.content.append(text, length);
}

void closeStream(Stream stream) {
  if (stream == nullptr) return;
  auto it = world().streams.find(reinterpret_cast<uintptr_t>(stream));
  if (it == world().streams.end() || !it->second.open) {
    problem("closeStream: stream " + hex(reinterpret_cast<uintptr_t>(stream)) +
            (it == world().streams.end() ? " was never opened" : " was closed before"));
    return;
  }
  it->second.open = false;
  ++world().streamsClosed;
}

// --- Registry ---

RegKey regOpenKey(RegRoot root, const char* path, unsigned access) {
  World& w = world();
  // The 64-bit view is taken only when the launcher is set up as a 32-bit process on 64-bit
  // Windows and asks for it. Otherwise the open goes to the 32-bit view, whatever the access flags
  // say.
  fake::RegOpen record{root, path != nullptr ? path : "", access, w.wow64 && (access & kKeyWow64_64Key) != 0, 0};
  int view = record.view64 ? 1 : 0;
  std::vector<std::string> parts = keyParts(record.path);
  RegNode* node = regWalk(view, root, parts, false);
  if (root < kClassesRoot || root > kCurrentConfig)
    record.result = kErrInvalidHandle;
  else if (node == nullptr)
    record.result = kErrFileNotFound;
  else if (node->denied)
    record.result = kErrAccessDenied;
  // Failed attempts are recorded as well, so a test can check the order in which views and keys
  // were tried.
  w.regOpens.push_back(record);
  // Registry functions on Windows return their code instead of setting the last error; the fake
  // keeps it apart in the same way, so a registry miss does not overwrite an earlier error.
  w.lastRegistryResult = record.result;
  if (record.result != 0) return nullptr;
  uintptr_t id = newId();
  w.regKeys[id] = RegKeyRecord{view, root, parts, true};
  return reinterpret_cast<RegKey>(id);
}

unsigned regEnumSubkey(RegKey key, unsigned index, char* name, unsigned size) {
  World& w = world();
  RegKeyRecord* record = openRegKey(key, "regEnumSubkey");
  RegNode* node = record != nullptr ? regWalk(record->view, record->root, record->parts, false) : nullptr;
  if (node == nullptr)
    w.lastRegistryResult = kErrInvalidHandle;
  else if (index >= node->subkeys.size())
    w.lastRegistryResult = kErrNoMoreItems;
  else if (node->subkeys[index].name.size() >= size)
    w.lastRegistryResult = kErrMoreData;
  else
    w.lastRegistryResult = 0;
  if (w.lastRegistryResult != 0) return w.lastRegistryResult;
  copyCut(node->subkeys[index].name, name, size, nullptr);
  return 0;
}

bool regQueryValue(RegKey key, const char* valueName, char* buf, unsigned* size) {
  World& w = world();
  RegKeyRecord* record = openRegKey(key, "regQueryValue");
  RegNode* node = record != nullptr ? regWalk(record->view, record->root, record->parts, false) : nullptr;
  if (node == nullptr) {
    w.lastRegistryResult = kErrInvalidHandle;
    return false;
  }
  // A null name asks for the key's default value, which is stored under the empty name.
  std::string wanted = valueName != nullptr ? valueName : "";
  auto value = std::find_if(node->values.begin(), node->values.end(),
                            [&](const std::pair<std::string, std::string>& v) { return equalIgnoringCase(v.first, wanted); });
  if (value == node->values.end()) {
    w.lastRegistryResult = kErrFileNotFound;
    return false;
  }
  const std::string& data = value->second;
  // Without a buffer the call only reports the size, as on Windows.
  if (buf != nullptr) {
    // No room for a NUL is asked for: four bytes of data fit a buffer of 4 and come without a
    // terminator unless the data holds one. The caller has to add its own, as readRegistryValueRef
    // does by keeping one byte back.
    if (data.size() > *size) {
      w.lastRegistryResult = kErrMoreData;
      return false;
    }
    // The value's bytes as stored, as RegQueryValueExA copies them.
    std::memcpy(buf, data.data(), data.size());  // NOLINT(bugprone-not-null-terminated-result)
  }
  *size = static_cast<unsigned>(data.size());
  w.lastRegistryResult = 0;
  return true;
}

void regCloseKey(RegKey key) {
  if (key == nullptr) return;
  RegKeyRecord* record = openRegKey(key, "regCloseKey");
  if (record != nullptr) record->open = false;
}

// --- Processes and pipes ---

bool createProcess(char* commandLine, unsigned creationFlags, Handle stdOutput, ProcessInfo* info) {
  World& w = world();
  *info = ProcessInfo();
  // A snapshot of what the child would receive, taken before the outcome is known: the directory
  // and environment at this moment and the flags. Failed starts are recorded too, with started
  // left false.
  fake::ProcessCall call{commandLine != nullptr ? commandLine : "",
                         creationFlags,
                         stdOutput,
                         displayPath(w.currentDirectory),
                         fake::environment(),
                         {},
                         false,
                         0};
  // Inheritance goes by the handle's own flag and not by its use as standard output, so a pipe end
  // left inheritable by mistake shows up in this list.
  for (const auto& h : w.handles)
    if (h.second.open && h.second.inheritable) call.inheritedHandles.push_back(reinterpret_cast<Handle>(h.first));
  HandleRecord* output = nullptr;
  if (stdOutput != nullptr) output = openHandle(stdOutput, "createProcess (standard output)");

  std::string program = programOf(call.commandLine);
  ParsedPath programPath;
  bool parsed = parsePath(program, &programPath);
  auto script = parsed ? w.scripts.find(pathKey(programPath)) : w.scripts.end();
  const fake::ProcessScript* chosen = script != w.scripts.end() ? &script->second : nullptr;
  if (parsed) {
    std::string arguments = call.commandLine.substr(std::min(call.commandLine.size(), program.size()));
    // The first matching entry wins and replaces the program's general script found above.
    for (const auto& entry : w.argumentScripts) {
      if (entry.first.first == pathKey(programPath) && arguments.find(entry.first.second) != std::string::npos) {
        chosen = &entry.second;
        break;
      }
    }
  }
  fake::ProcessScript behaviour;
  if (chosen != nullptr) {
    behaviour = *chosen;
    if (behaviour.startError != 0) {
      setError(behaviour.startError);
      w.processCalls.push_back(call);
      return false;
    }
  } else {
    // Without a script the program must at least exist as a file, and then behaves like a default
    // ProcessScript.
    FsNode* node = parsed ? findNode(programPath) : nullptr;
    if (node == nullptr || node->directory) {
      setError(node == nullptr ? kErrFileNotFound : kErrAccessDenied);
      w.processCalls.push_back(call);
      return false;
    }
  }

  unsigned processId = w.nextProcessId += 4;
  unsigned threadId = w.nextThreadId += 4;
  Process& process = w.processes[processId];
  process.script = behaviour;
  for (Handle inherited : call.inheritedHandles) {
    const HandleRecord& h = w.handles[reinterpret_cast<uintptr_t>(inherited)];
    // The child now keeps the write end open in its own right, so the pipe does not end when the
    // launcher closes its handle, but only when the child has ended too.
    if (h.kind == fake::kPipeWriteEnd) w.pipes[h.pipe].holders.insert(processId);
  }
  // The scripted output goes into the pipe all at once at the start, and only if the child could
  // really inherit the write end and somebody can still read it.
  if (output != nullptr && output->kind == fake::kPipeWriteEnd && output->inheritable && w.pipes[output->pipe].readOpen)
    w.pipes[output->pipe].data += behaviour.output;

  // The new process and thread handles are not inheritable, so they do not appear among the
  // inherited handles of a later child.
  HandleRecord processHandle{fake::kProcessHandle, true, false, -1, processId, ""};
  HandleRecord threadHandle{fake::kThreadHandle, true, false, -1, processId, ""};
  info->process = newHandle(processHandle);
  info->thread = newHandle(threadHandle);
  info->processId = processId;
  info->threadId = threadId;
  call.started = true;
  call.processId = processId;
  w.processCalls.push_back(call);
  // Last on purpose: a script with activePolls 0 ends the process right here, and that must
  // release the pipe ends registered above. The caller still receives valid handles to the ended
  // process.
  advanceProcess(processId);
  return true;
}

bool processExitCode(Handle process, unsigned* code) {
  Process* p = processOf(process, "processExitCode");
  if (p == nullptr) return false;
  if (p->ended) {
    *code = p->exitCode;
    return true;
  }
  *code = kStillActive;
  // The answer is already set to "still active", so the query that brings the process to its end
  // does not report it yet; the next one does.
  ++p->polls;
  advanceProcess(world().handles[reinterpret_cast<uintptr_t>(process)].processId);
  return true;
}

bool processHasEnded(Handle process) {
  Process* p = processOf(process, "processHasEnded");
  // Does not count as a poll, so a scripted process is not brought nearer to its end by this
  // question.
  return p != nullptr && p->ended;
}

bool terminateProcess(Handle process, unsigned code) {
  Process* p = processOf(process, "terminateProcess");
  if (p == nullptr) return false;
  // Windows refuses to terminate a process that has ended, and the exit code it ended with stays.
  if (p->ended) {
    setError(kErrAccessDenied);
    return false;
  }
  endProcessNow(world().handles[reinterpret_cast<uintptr_t>(process)].processId, code);
  return true;
}

bool createPipe(Handle* readEnd, Handle* writeEnd) {
  World& w = world();
  if (w.createPipeError != 0) {
    setError(w.createPipeError);
    return false;
  }
  int pipe = static_cast<int>(w.pipes.size());
  w.pipes.push_back(Pipe());
  // Both ends start out inheritable. Before a child is started the launcher has to take the read
  // end out with makeNotInheritable, or the child receives that as well.
  w.pipes.back().writeHandles = 1;
  *readEnd = newHandle(HandleRecord{fake::kPipeReadEnd, true, true, pipe, 0, ""});
  *writeEnd = newHandle(HandleRecord{fake::kPipeWriteEnd, true, true, pipe, 0, ""});
  return true;
}

bool makeNotInheritable(Handle handle) {
  // A failure set by the test comes before the handle check, so a bad handle is not recorded as a
  // problem while it is active.
  if (world().makeNotInheritableError != 0) {
    setError(world().makeNotInheritableError);
    return false;
  }
  HandleRecord* record = openHandle(handle, "makeNotInheritable");
  if (record == nullptr) return false;
  record->inheritable = false;
  return true;
}

namespace {
// The pipe behind an open read end, or null (a problem is recorded).
Pipe* readablePipe(Handle handle, const char* function) {
  HandleRecord* record = openHandle(handle, function);
  if (record == nullptr) return nullptr;
  if (record->kind != fake::kPipeReadEnd) {
    problem(std::string(function) + ": handle " + hex(reinterpret_cast<uintptr_t>(handle)) +
            " is not the read end of a pipe");
    setError(kErrAccessDenied);
    return nullptr;
  }
  return &world().pipes[record->pipe];
}
}  // namespace

bool readHandle(Handle handle, char* buf, unsigned count, unsigned* got) {
  *got = 0;
  Pipe* pipe = readablePipe(handle, "readHandle");
  if (pipe == nullptr) return false;
  if (count == 0) return true;
  // Waiting data is delivered first, even if the writers are gone. With the default chunk of 4096,
  // 10000 bytes arrive as 4096, 4096 and 1808; after that the read blocks or reports the end.
  if (!pipe->data.empty()) {
    size_t n = std::min<size_t>({count, world().pipeChunk, pipe->data.size()});
    // Raw bytes, as ReadFile delivers them: no terminator is added.
    std::memcpy(buf, pipe->data.data(), n);  // NOLINT(bugprone-not-null-terminated-result)
    pipe->data.erase(0, n);
    *got = static_cast<unsigned>(n);
    return true;
  }
  if (writerAlive(*pipe)) {
    ++world().blockedReads;
    hang("readHandle: pipe " + hex(reinterpret_cast<uintptr_t>(handle)) +
         " is empty and its write end is still held: ReadFile would block");
    // Returns false without setting an error, so the last error does not say "broken pipe" here;
    // the recorded hang is the sign of this case.
    return false;
  }
  // Empty and without writers is the regular end of the output: the read fails with "broken pipe",
  // as on Windows.
  setError(kErrBrokenPipe);
  return false;
}

bool pipeBytesAvailable(Handle pipe, unsigned* available) {
  *available = 0;
  HandleRecord* record = openHandle(pipe, "pipeBytesAvailable");
  if (record == nullptr) return false;
  if (record->kind != fake::kPipeReadEnd && record->kind != fake::kPipeWriteEnd) {
    problem("pipeBytesAvailable: handle " + hex(reinterpret_cast<uintptr_t>(pipe)) + " is not a pipe");
    setError(kErrInvalidHandle);
    return false;
  }
  const Pipe& p = world().pipes[record->pipe];
  // Output left behind by an ended process is still counted; the failure comes only once it has
  // been read.
  if (p.data.empty() && !writerAlive(p)) {
    setError(kErrBrokenPipe);
    return false;
  }
  *available = static_cast<unsigned>(p.data.size());
  return true;
}

void closeHandle(Handle handle) {
  if (handle == nullptr) return;
  HandleRecord* record = openHandle(handle, "closeHandle");
  if (record == nullptr) return;
  // Marked before the effects of closing are worked out, so a second close of the same handle ends
  // in openHandle as a problem and does not lower a counter twice.
  record->open = false;
  World& w = world();
  switch (record->kind) {
    case fake::kPipeReadEnd:
      w.pipes[record->pipe].readOpen = false;
      // Nobody can read the rest any more, so it is dropped.
      w.pipes[record->pipe].data.clear();
      break;
    case fake::kPipeWriteEnd:
      // Only the launcher's share goes down; processes that inherited the write end still hold the
      // pipe open.
      --w.pipes[record->pipe].writeHandles;
      break;
    case fake::kMutexHandle: {
      auto m = w.mutexes.find(record->mutexName);
      // The name disappears with the last handle, and the next create counts as new again. A
      // foreign mutex stays.
      if (m != w.mutexes.end() && --m->second.handles == 0 && !m->second.foreign) w.mutexes.erase(m);
      break;
    }
    case fake::kProcessHandle:
    case fake::kThreadHandle:
      // Closing these handles does not end the process, and its record stays for later questions.
      break;
  }
}

void sleepMs(unsigned ms) {
  // Returns at once. Timers that fall due during the sleep do not run here but in the next turn of
  // the message loop.
  world().clock += ms;
  world().slept += ms;
}

unsigned tickCount() { return static_cast<unsigned>(world().clock); }

Handle createInheritableMutex(const char* name) {
  World& w = world();
  w.mutexRequests.push_back(name != nullptr ? name : "");
  if (w.createMutexError != 0) {
    setError(w.createMutexError);
    return nullptr;
  }
  HandleRecord record{fake::kMutexHandle, true, true, -1, 0, ""};
  if (name == nullptr) {  // an unnamed mutex is always new
    setError(kErrorSuccess);
    return newHandle(record);
  }
  record.mutexName = name;
  auto existing = w.mutexes.find(name);
  // Must be decided before the next line, where operator[] creates the entry and the name would
  // then exist in any case. An existing mutex still gives a valid handle, so callers tell a second
  // instance by the last error, which is therefore set to success for a new one.
  setError(existing != w.mutexes.end() ? kErrorAlreadyExists : kErrorSuccess);
  ++w.mutexes[name].handles;
  return newHandle(record);
}

// --- Memory ---

bool availablePhysicalMemory(uint64_t* bytes) {
  if (world().memoryError != 0) {
    setError(world().memoryError);
    return false;
  }
  *bytes = world().availableMemory;
  return true;
}

// --- Windows, timer and message loop ---

Window createSplashWindow(Module) {
  World& w = world();
  if (w.splashWindowError != 0) {
    setError(w.splashWindowError);
    return nullptr;
  }
  fake::WindowInfo info;
  info.processId = fake::kOwnProcessId;
  info.splash = true;
  Window window = reinterpret_cast<Window>(insertWindow(info, true));
  w.splashWindows.push_back(window);
  return window;
}

Bitmap loadBitmap(Module instance, unsigned id) {
  // Unlike findResource, a null module is not taken as the executable.
  if (instance != fake::moduleHandle()) {
    setError(kErrResourceTypeNotFound);
    return nullptr;
  }
  bool typeSeen = false;
  const Resource* found = nullptr;
  for (const auto& r : world().resources) {
    if (std::get<0>(r.first) != fake::kResourceTypeBitmap) continue;
    typeSeen = true;
    // The language is ignored; with several languages under one id the one with the highest number
    // is used, as the map is sorted by it.
    if (std::get<1>(r.first) == id) found = &r.second;
  }
  if (found == nullptr) {
    setError(typeSeen ? kErrResourceNameNotFound : kErrResourceTypeNotFound);
    return nullptr;
  }
  if (found->unreadableError != 0) {
    setError(found->unreadableError);
    return nullptr;
  }
  uintptr_t handle = newId();
  world().bitmaps[handle] = BitmapSize{found->width, found->height};
  return reinterpret_cast<Bitmap>(handle);
}

void setWindowBitmap(Window window, Bitmap bitmap) {
  fake::WindowInfo* info = liveWindow(window);
  if (info == nullptr) return;
  info->bitmap = bitmap;
  // Taking the bitmap away leaves the window at the size it had.
  if (bitmap == nullptr) return;
  auto it = world().bitmaps.find(reinterpret_cast<uintptr_t>(bitmap));
  if (it == world().bitmaps.end()) {
    problem("setWindowBitmap: bitmap " + hex(reinterpret_cast<uintptr_t>(bitmap)) + " was never loaded");
    return;
  }
  // A SS_BITMAP static takes the bitmap's size.
  info->width = it->second.width;
  info->height = it->second.height;
}

bool windowRect(Window window, Rect* rect) {
  fake::WindowInfo* info = liveWindow(window);
  if (info == nullptr) return false;
  *rect = Rect{info->x, info->y, info->x + info->width, info->y + info->height};
  return true;
}

int screenWidth() { return world().screenWidth; }

int screenHeight() { return world().screenHeight; }

void moveWindow(Window window, int x, int y) {
  fake::WindowInfo* info = liveWindow(window);
  if (info == nullptr) return;
  info->x = x;
  info->y = y;
  ++info->moves;
}

void showWindow(Window window, int mode) {
  fake::WindowInfo* info = liveWindow(window);
  if (info == nullptr) return;
  info->showModes.push_back(mode);
  // Every mode except hiding counts as visible, minimized ones included.
  info->visible = mode != kShowHide;
}

void updateWindow(Window window) {
  fake::WindowInfo* info = liveWindow(window);
  if (info != nullptr) ++info->updates;
}

void setForegroundWindow(Window window) {
  fake::WindowInfo* info = liveWindow(window);
  if (info == nullptr) return;
  ++info->foregroundCalls;
  world().foreground = window;
}

bool setTimer(Window window, uintptr_t id, unsigned periodMs, TimerProc proc) {
  World& w = world();
  if (w.setTimerError != 0) {
    setError(w.setTimerError);
    return false;
  }
  // A null window is allowed and gives a timer without a window; a window that is gone is an
  // error.
  if (window != nullptr && liveWindow(window) == nullptr) return false;
  // Setting an existing timer again replaces it.
  for (fake::TimerRecord& t : w.timers)
    if (t.live && t.window == window && t.id == id) t.live = false;
  w.timers.push_back(fake::TimerRecord{window, id, periodMs, proc, true});
  w.timerDue.push_back(w.clock + std::max(periodMs, kMinimumTimerPeriod));
  return true;
}

void killTimer(Window window, uintptr_t id) {
  World& w = world();
  // Counts calls that match no live timer too.
  ++w.killTimerCalls;
  for (fake::TimerRecord& t : w.timers)
    if (t.live && t.window == window && t.id == id) t.live = false;
}

void runMessageLoop() {
  ++world().loopRuns;
  for (int ran = 0;; ++ran) {
    // The quit request is used up here. One posted before the loop starts ends it before any timer
    // runs, and a later loop begins without it.
    if (world().quit) {
      world().quit = false;
      return;
    }
    World& w = world();
    // Picks the live timer that is due first. For equal times the strict comparison keeps the one
    // that was set earlier.
    int next = -1;
    for (size_t i = 0; i < w.timers.size(); ++i)
      if (w.timers[i].live && (next < 0 || w.timerDue[i] < w.timerDue[next])) next = static_cast<int>(i);
    if (next < 0) {
      hang("runMessageLoop: no live timer and no quit message: GetMessageA would wait forever");
      return;
    }
    // The limit holds for one run of the loop, whereas ticks counts on over all runs.
    if (ran >= w.maxTicks) {
      hang("runMessageLoop: no quit message after " + std::to_string(w.maxTicks) + " ticks");
      return;
    }
    // Jumps straight to the due time. If sleepMs has already moved the clock past it, the timer
    // runs late and the clock does not go back.
    if (w.timerDue[next] > w.clock) w.clock = w.timerDue[next];
    int tick = ++w.ticks;
    if (w.tickHook) w.tickHook(tick);
    // The hook may have killed the timer or changed the world.
    World& after = world();
    // The hook may even have called reset, so the index is checked before it is used. The tick has
    // been counted although no callback runs.
    if (static_cast<size_t>(next) >= after.timers.size() || !after.timers[next].live) continue;
    // A copy, because the callback may set another timer and thereby move the vector's elements.
    fake::TimerRecord timer = after.timers[next];
    // Rearmed before the callback, so that a callback which kills its timer has the last word. The
    // next time is reckoned from the due time and not from the clock: with a period of 100, a
    // timer due at 10100 that runs at 10350 is next due at 10200 and catches up.
    after.timerDue[next] += std::max(timer.periodMs, kMinimumTimerPeriod);
    if (timer.proc != nullptr) timer.proc(timer.window, kWmTimer, timer.id, static_cast<unsigned>(after.clock));
  }
}

void postQuitMessage(int code) {
  world().quit = true;
  world().quitCodes.push_back(code);
}

void enumTopLevelWindows(EnumWindowsProc callback, intptr_t parameter) {
  // The callback may close or create windows, which changes zOrder, so the loop runs over a copy
  // and skips windows that have gone since.
  std::vector<uintptr_t> snapshot = world().zOrder;
  for (uintptr_t id : snapshot) {
    auto it = world().windows.find(id);
    if (it == world().windows.end() || !it->second.exists) continue;
    if (!callback(reinterpret_cast<Window>(id), parameter)) return;
  }
}

Window nextTopLevelWindow(Window after) {
  const std::vector<uintptr_t>& z = world().zOrder;
  // Null asks for the topmost window, so a caller can start the walk with null and pass each
  // result back in.
  if (after == nullptr) return z.empty() ? nullptr : reinterpret_cast<Window>(z.front());
  auto it = std::find(z.begin(), z.end(), reinterpret_cast<uintptr_t>(after));
  // The walk cannot go on from a window that is gone. Only the last error tells this null from the
  // one at the end of the list.
  if (it == z.end()) {
    setError(kErrInvalidWindow);
    return nullptr;
  }
  ++it;
  return it == z.end() ? nullptr : reinterpret_cast<Window>(*it);
}

int windowText(Window window, char* buf, int maxCount) {
  fake::WindowInfo* info = liveWindow(window);
  // Without room for even a NUL the buffer is left alone; otherwise it is terminated, also for a
  // window that is gone.
  if (maxCount <= 0) return 0;
  if (info == nullptr) {
    buf[0] = '\0';
    return 0;
  }
  return static_cast<int>(copyCut(info->title, buf, static_cast<unsigned>(maxCount), nullptr));
}

unsigned windowProcessId(Window window) {
  fake::WindowInfo* info = liveWindow(window);
  // 0 stands for a window that is gone; real processes here have ids from 2004 on.
  return info != nullptr ? info->processId : 0;
}

bool windowIsVisible(Window window) {
  fake::WindowInfo* info = liveWindow(window);
  return info != nullptr && info->visible;
}

// --- User-visible reports ---

void messageBox(const char* text, const char* title) {
  // Returns at once, as if the user had closed the box. Boxes and opened documents share one event
  // list, so a test can check which came first.
  world().events.push_back(fake::Event{fake::kMessageBox, text != nullptr ? text : "", title != nullptr ? title : ""});
}

void openDocument(const char* target) {
  world().events.push_back(fake::Event{fake::kOpenDocument, target != nullptr ? target : "", ""});
}

}  // namespace plat
