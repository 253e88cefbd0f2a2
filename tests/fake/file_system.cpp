// Windows paths and the in-memory file tree, with the control functions that
// shape it. The C runtime's file functions over it are in files.cpp,
// searches.cpp and log_streams.cpp.
#include <cctype>
#include <stdexcept>

#include "fake/world.h"

using namespace fake::detail;

namespace fake::detail {

namespace {

// Both slashes separate components, so "c:/apps" and "C:\Apps" lead to the same node.
bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Adds the components of s to parts, resolving "." and "..".
void appendComponents(const std::string& s, std::vector<std::string>* parts) {
  std::string part;
  // Runs one step past the last character so that the final component is handled like those
  // followed by a separator.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || isSeparator(s[i])) {
      // At the root ".." is dropped, so a path cannot climb above it. Empty components from
      // doubled or trailing separators are skipped below. With parts {Apps}, "lib\.\..\lib\c" goes
      // to {Apps, lib}, back to {Apps} and ends as {Apps, lib, c}.
      if (part == "..") {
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

// "\\server\share" at the start of path: the root, with *rest after the share.
bool parseUncRoot(const std::string& path, std::string* root, std::string* rest) {
  // Skips the two leading separators, which the caller has already checked. For "\\srv\data\a.txt"
  // the root becomes "\\srv\data" and the rest "\a.txt".
  size_t i = 2;
  std::string server, share;
  while (i < path.size() && !isSeparator(path[i])) server += path[i++];
  if (i < path.size()) ++i;
  while (i < path.size() && !isSeparator(path[i])) share += path[i++];
  // A server without a share, or an empty name from a doubled separator, is not a path; the
  // outputs are then left untouched.
  if (server.empty() || share.empty()) return false;
  *root = "\\\\" + server + "\\" + share;
  *rest = path.substr(i);
  return true;
}

// The path of a new entry below the directory node.
std::string childPath(const FsNode& parent, const std::string& name) {
  // Only the path of a root ends in a backslash, so a second one must not be added there.
  return parent.path + (parent.path.back() == '\\' ? "" : "\\") + name;
}

// For the control API: the node of a path that must exist.
FsNode& nodeOrThrow(const std::string& path) {
  FsNode* node = findNode(path.c_str());
  if (node == nullptr) throw std::invalid_argument("fake: no such file or directory: " + path);
  return *node;
}

}  // namespace

// Turns any spelling into a root and resolved parts. The result is built aside and stored only on
// success, so a failed parse leaves *out as it was.
bool parsePath(const std::string& path, ParsedPath* out) {
  if (path.empty()) return false;
  ParsedPath result;
  std::string rest;
  const ParsedPath& current = world().currentDirectory;
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    if (!parseUncRoot(path, &result.root, &rest)) return false;
  } else if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    result.root = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))) + ":";
    rest = path.substr(2);
    // A drive without a separator after it continues from the current directory, but only on the
    // same drive. With C:\Apps current, "C:x" is C:\Apps\x, while "D:x" is D:\x.
    if ((rest.empty() || !isSeparator(rest[0])) && upper(current.root) == result.root) result.parts = current.parts;
  } else {
    result.root = current.root;
    // A leading separator keeps the current root and drops its directories: "\x" is C:\x when
    // C:\Apps is current.
    if (!isSeparator(path[0])) result.parts = current.parts;
    rest = path;
  }
  appendComponents(rest, &result.parts);
  *out = result;
  return true;
}

ParsedPath parseOrThrow(const std::string& path) {
  ParsedPath parsed;
  if (!parsePath(path, &parsed)) throw std::invalid_argument("fake: not a path: \"" + path + "\"");
  return parsed;
}

std::string displayPath(const ParsedPath& p) {
  std::string s = p.root;
  if (p.parts.empty()) return s + "\\";
  for (const std::string& part : p.parts) s += "\\" + part;
  return s;
}

// Nodes are stored under the upper-case path, which makes lookups ignore case, while the node
// itself keeps the spelling it was created with.
std::string pathKey(const ParsedPath& p) { return upper(displayPath(p)); }

// The parent of a root is the root itself.
ParsedPath parentOf(ParsedPath p) {
  if (!p.parts.empty()) p.parts.pop_back();
  return p;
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

// The lookup that also sets the last error. *parsed is filled even when no node exists, so the
// caller still has the resolved path.
FsNode* lookUpPath(const char* path, ParsedPath* parsed) {
  if (path == nullptr || !parsePath(path, parsed)) {
    setError(kErrFileNotFound);
    return nullptr;
  }
  FsNode* node = findNode(*parsed);
  if (node == nullptr) setError(missingPathError(*parsed));
  return node;
}

// Expects a path already known to be missing. It is "file not found" only if the parent exists and
// is a directory; a missing root or a file in the parent's place gives "path not found".
unsigned missingPathError(const ParsedPath& p) {
  if (p.parts.empty()) return kErrPathNotFound;
  FsNode* parent = findNode(parentOf(p));
  return parent != nullptr && parent->directory ? kErrFileNotFound : kErrPathNotFound;
}

FsNode* makeDirectories(const ParsedPath& p) {
  ParsedPath prefix;
  prefix.root = p.root;
  std::string key = pathKey(prefix);
  FsNode* node = &world().nodes[key];
  // Indexing the map creates a missing node, and an empty path is the sign that it is new and must
  // be filled in.
  if (node->path.empty()) {
    node->path = displayPath(prefix);
    node->directory = true;
  }
  for (const std::string& part : p.parts) {
    std::string parentKey = key;
    // This reference is used after the map may have grown, so the container must keep its elements
    // in place when one is added.
    const FsNode& parent = *node;
    prefix.parts.push_back(part);
    key = pathKey(prefix);
    node = &world().nodes[key];
    if (node->path.empty()) {
      // Built on the parent's stored path, so an existing spelling wins: with C:\Apps present,
      // "c:\apps\Lib" becomes C:\Apps\Lib.
      node->path = childPath(parent, part);
      node->name = part;
      node->parentKey = parentKey;
      node->directory = true;
    } else if (!node->directory) {
      throw std::invalid_argument("fake: a file stands where a directory is wanted: " + node->path);
    }
  }
  return node;
}

// Returns an existing node unchanged, even a directory, so the caller has to check the kind. For a
// new one the path must not be a root and its parent must already exist.
FsNode* makeFile(const ParsedPath& p) {
  FsNode* node = findNode(p);
  if (node != nullptr) return node;
  FsNode* parent = findNode(parentOf(p));
  FsNode& created = world().nodes[pathKey(p)];
  created.name = p.parts.back();
  created.path = childPath(*parent, created.name);
  created.parentKey = pathKey(parentOf(p));
  return &created;
}

}  // namespace fake::detail

namespace fake {

void addDirectory(const std::string& path) { makeDirectories(parseOrThrow(path)); }

// Missing parent directories are made on the way. Adding a file again replaces its content and
// time but keeps marks such as unreadable, since the node is reused.
void addFile(const std::string& path, const std::string& content) {
  ParsedPath parsed = parseOrThrow(path);
  if (parsed.parts.empty()) throw std::invalid_argument("fake: a root is no file: " + path);
  makeDirectories(parentOf(parsed));
  FsNode* node = makeFile(parsed);
  if (node->directory) throw std::invalid_argument("fake: a directory stands there: " + path);
  node->content = content;
  // The clock goes up by one with each file added, so a later one gets a higher time.
  node->writeTime = ++world().fileClock;
}

void setFileWriteTime(const std::string& path, uint64_t writeTime) {
  FsNode* node = findNode(parseOrThrow(path));
  if (node == nullptr || node->directory) throw std::invalid_argument("fake: no such file: " + path);
  node->writeTime = writeTime;
}

// A missing path gives 0 instead of an exception, unlike the setter above.
uint64_t fileWriteTime(const std::string& path) {
  FsNode* node = findNode(parseOrThrow(path));
  return node == nullptr ? 0 : node->writeTime;
}

void removePath(const std::string& path) {
  std::string key = pathKey(parseOrThrow(path));
  // The closing backslash keeps siblings safe: removing C:\Apps\lib takes C:\Apps\lib\a.jar but
  // not C:\Apps\library. The key of a root already ends in one.
  std::string prefix = key.back() == '\\' ? key : key + "\\";
  auto& nodes = world().nodes;
  // The loop header has no increment because erase returns the next node. A path that matches
  // nothing leaves the tree as it is.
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

// An empty result does not tell an empty file from a missing one or a directory.
std::string fileContent(const std::string& path) { return fileExists(path) ? findNode(path.c_str())->content : ""; }

void makeUnreadable(const std::string& path) { nodeOrThrow(path).unreadable = true; }

void makeUnwritable(const std::string& path) { nodeOrThrow(path).unwritable = true; }
void makeReadOnly(const std::string& path) { nodeOrThrow(path).readOnly = true; }

// Unlike makeUnreadable, this lets the file open and makes the reads fail afterwards.
void failReads(const std::string& path) { nodeOrThrow(path).readFails = true; }

}  // namespace fake
