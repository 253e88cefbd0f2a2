// The simulated folder behind fake_folder_system.h.
#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "fake/fake_folder_system.h"

namespace fakefolder {
namespace {

// Simulates a folder tree in memory, offered both as a FolderSystem table of functions and as
// helpers a test calls directly. All of them share the one Folder that folder() returns, whose
// nodes map a full path to a file's data or a folder mark. Calls that change the tree, other than
// the set-up helpers, spend a step; with none left they fail and leave the nodes alone, so a test
// can stop a sequence midway, look at what remains and go on from a saved tree. Misuse is
// collected in problems.
struct Folder {
  Nodes nodes;
  std::map<int, std::string> open;  // handle -> the file it writes
  std::set<int> failed;             // handles whose last write did not fit
  int nextHandle = 1;
  bool limited = false;
  // Bytes that writeFile may still store, over all handles together; it counts only while limited
  // is set.
  size_t writable = 0;
  long stepsLeft = -1;  // -1: no end
  // moveFile refuses these paths, both as source and as target.
  std::set<std::string, WindowsOrder> inUse;
  std::vector<std::string> made;
  std::vector<std::string> problems;
};

Folder& folder() {
  static Folder f;
  return f;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string parentOf(const std::string& path) {
  size_t cut = path.rfind('\\');
  return cut == std::string::npos ? "" : path.substr(0, cut);
}

// Only records the problem and lets the call go on; the result is always true.
bool checked(const char* path) {
  std::string p = path;
  if (p.find('/') != std::string::npos) folder().problems.push_back("a path with '/': " + p);
  return true;
}

// A path without a backslash, such as "C:", is a folder that needs no node, so the chain of
// parents ends there. Steps play no part here; callers ask dead() or step() themselves.
PathKind kindOf(const std::string& path) {
  if (path.find('\\') == std::string::npos) return PATH_FOLDER;
  auto found = folder().nodes.find(path);
  if (found == folder().nodes.end()) return PATH_MISSING;
  return found->second.folder ? PATH_FOLDER : PATH_FILE;
}

bool parentIsFolder(const std::string& path) { return kindOf(parentOf(path)) == PATH_FOLDER; }

// Once the steps are used up every call fails, as in a process killed there.
bool dead() { return folder().stepsLeft == 0; }
// With one step left the call still succeeds and the next one fails; a negative count is never
// lowered. Callers put step() last in their conditions, so a call refused for another reason
// spends nothing.
bool step() {
  if (dead()) return false;
  if (folder().stepsLeft > 0) --folder().stepsLeft;
  return true;
}

// True only for paths strictly below top: the backslash after the prefix keeps "C:\ab" out of
// "C:\a". Two names are the same when neither sorts before the other, which ignores case.
bool inside(const std::string& path, const std::string& top) {
  return path.size() > top.size() && path[top.size()] == '\\' && !WindowsOrder()(path.substr(0, top.size()), top) &&
         !WindowsOrder()(top, path.substr(0, top.size()));
}

PathKind kind(const char* path) { return checked(path), dead() ? PATH_MISSING : kindOf(path); }

// An existing folder is a success that costs no step. The path goes into made before the outcome
// is known, so refused requests are listed too.
bool makeFolder(const char* path) {
  checked(path);
  folder().made.push_back(path);
  PathKind k = kindOf(path);
  if (k != PATH_MISSING) return !dead() && k == PATH_FOLDER;
  if (!parentIsFolder(path) || !step()) return false;
  folder().nodes[path].folder = true;
  return true;
}

bool removeFolder(const char* path) {
  checked(path);
  if (kindOf(path) != PATH_FOLDER) return false;
  // Only an empty folder may go, so one node below it is enough to refuse.
  for (const auto& [name, node] : folder().nodes) {
    if (inside(name, path)) return false;
  }
  if (!step()) return false;
  folder().nodes.erase(path);
  return true;
}

bool removeTree(const char* path) {
  checked(path);
  if (!step()) return false;
  for (auto it = folder().nodes.begin(); it != folder().nodes.end();) {
    // erase returns the next element, which keeps the loop valid while it removes.
    it = inside(it->first, path) ? folder().nodes.erase(it) : std::next(it);
  }
  folder().nodes.erase(path);
  // False only for a path without a backslash, which counts as a folder whatever is erased.
  return kindOf(path) == PATH_MISSING;
}

bool moveFile(const char* from, const char* to, bool replace) {
  checked(from), checked(to);
  if (kindOf(from) != PATH_FILE || !parentIsFolder(to)) return false;
  PathKind target = kindOf(to);
  if (target == PATH_FOLDER || (target == PATH_FILE && !replace)) return false;
  if (folder().inUse.count(from) || folder().inUse.count(to) || !step()) return false;
  // Copied before the erase, so a file moved onto its own path with replace set keeps its data.
  Node node = folder().nodes[from];
  folder().nodes.erase(from);
  folder().nodes[to] = node;
  return true;
}

// The data is copied, so a later write to one name does not show under the other.
bool linkOrCopy(const char* from, const char* to) {
  checked(from), checked(to);
  if (kindOf(from) != PATH_FILE || kindOf(to) != PATH_MISSING || !parentIsFolder(to) || !step()) return false;
  folder().nodes[to] = folder().nodes[from];
  return true;
}

bool readAt(const char* path, unsigned long long offset, void* buffer, unsigned size, unsigned* got) {
  checked(path);
  if (dead() || kindOf(path) != PATH_FILE) return false;
  const std::string& data = folder().nodes[path].data;
  *got = 0;
  // Reading at or past the end succeeds with *got at 0. A read across the end is short: 10 bytes,
  // offset 8 and size 5 give 2.
  if (offset >= data.size()) return true;
  size_t n = std::min<size_t>(size, data.size() - offset);
  data.copy(static_cast<char*>(buffer), n, offset);
  *got = static_cast<unsigned>(n);
  return true;
}

int createFile(const char* path) {
  checked(path);
  folder().made.push_back(path);
  // An existing file is refused, never opened or emptied.
  if (kindOf(path) != PATH_MISSING || !parentIsFolder(path) || !step()) return -1;
  folder().nodes[path] = Node();
  int handle = folder().nextHandle++;
  folder().open[handle] = path;
  return handle;
}

bool writeFile(int file, const void* data, unsigned size) {
  auto found = folder().open.find(file);
  if (found == folder().open.end()) {
    folder().problems.push_back("a write to a file that is not open");
    return false;
  }
  if (!step()) {
    // Remembered for closeFile, which reports the loss again.
    folder().failed.insert(file);
    return false;
  }
  size_t fits = size;
  // Stores what still fits, as a full disk would: with 10 bytes left, a write of 16 keeps 10,
  // returns false and leaves no room.
  if (folder().limited && fits > folder().writable) fits = folder().writable;
  if (folder().limited) folder().writable -= fits;
  folder().nodes[found->second].data.append(static_cast<const char*>(data), fits);
  if (fits < size) folder().failed.insert(file);
  return fits == size;
}

// Returns false if a write through this handle fell short, even when its caller ignored that. It
// takes no step, so it works after the steps are used up.
bool closeFile(int file) {
  auto found = folder().open.find(file);
  if (found == folder().open.end()) {
    folder().problems.push_back("a file closed that is not open");
    return false;
  }
  folder().open.erase(found);
  return folder().failed.erase(file) == 0;
}

// The entries are matched by position, so their order must follow the fields of FolderSystem.
const FolderSystem kSystem = {kind,       makeFolder, removeFolder, removeTree, moveFile,
                              linkOrCopy, readAt,     createFile,   writeFile,  closeFile};

}  // namespace

// Folds the case of A to Z only. Bytes compare as unsigned, so those from 0x80 up sort after
// ASCII, and a prefix sorts before the longer name.
bool WindowsOrder::operator()(const std::string& a, const std::string& b) const {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(lower(a[i])), y = static_cast<unsigned char>(lower(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

void reset() { folder() = Folder(); }
// Adds the node without a step, and without asking whether its parent exists.
void addFolder(const std::string& path) { folder().nodes[path].folder = true; }
void addFile(const std::string& path, const std::string& data) { folder().nodes[path] = Node{false, data}; }
const Nodes& nodes() { return folder().nodes; }
const FolderSystem& system() { return kSystem; }

// 0 makes the calls fail at once; a negative count lifts the limit.
void stopAfterSteps(long steps) { folder().stepsLeft = steps; }
void keepInUse(const std::string& path) { folder().inUse.insert(path); }
// Brings back the nodes only. Open handles, the step limit and the recorded lists stay, so a test
// that goes on after a stop must also call stopAfterSteps.
void restore(const Nodes& saved) { folder().nodes = saved; }

// Replaces the whole file in one step or changes nothing. The limit of failWritesAfter does not
// apply here.
bool writeWhole(const std::string& path, const std::string& data) {
  if (kindOf(path) == PATH_FOLDER || !parentIsFolder(path) || !step()) return false;
  folder().nodes[path] = Node{false, data};
  return true;
}

bool readWhole(const std::string& path, std::string* data) {
  if (dead() || kindOf(path) != PATH_FILE) return false;
  *data = folder().nodes[path].data;
  return true;
}

void removeFile(const std::string& path) {
  if (kindOf(path) == PATH_FILE && step()) folder().nodes.erase(path);
}

void failWritesAfter(size_t bytes) {
  folder().limited = true;
  folder().writable = bytes;
}

std::vector<std::string> openFiles() {
  std::vector<std::string> paths;
  for (const auto& [handle, path] : folder().open) paths.push_back(path);
  return paths;
}

const std::vector<std::string>& made() { return folder().made; }
const std::vector<std::string>& problems() { return folder().problems; }

}  // namespace fakefolder
