// Wildcard searches through the C runtime (_findfirst / _findnext /
// _findclose) over the file tree.
#include <algorithm>
#include <cctype>
#include <utility>

#include "fake/world.h"

using namespace fake::detail;

namespace {

// Runs a search by collecting all matching names up front and handing them out one by one.
// findFirst splits the pattern into directory and name, lists the directory, returns the first
// name and stores the list under a new id; findNext steps through that list until it is used up.
// Files added or removed meanwhile therefore do not affect a search already started.
const RecordKind kSearch{"search", "started"};

// Wildcard match of an upper-case name against an upper-case pattern: '*'
// any run, '?' one character.
bool wildcardMatch(const std::string& p, const std::string& s) {
  size_t pi = 0, si = 0, star = std::string::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

struct PatternParts {
  std::string directory;  // up to the last separator, or a bare drive; "" for none
  std::string name;
};

PatternParts splitPattern(const std::string& text) {
  // The separator stays with the directory, so "C:\*" gives "C:\" and not the bare drive "C:",
  // which is what "C:*" gives.
  size_t last = text.find_last_of("\\/");
  if (last != std::string::npos) return {text.substr(0, last + 1), text.substr(last + 1)};
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':')
    return {text.substr(0, 2), text.substr(2)};
  return {"", text};
}

// The names in dir that match, case-insensitively, in the order a listing
// gives them. Each name is upper-cased once, not at every comparison of the
// sort: a class path of many wildcards searches many times per input.
std::vector<std::string> matchingNames(const ParsedPath& dir, const std::string& namePattern) {
  std::vector<std::string> names;
  if (namePattern.empty()) return names;
  const std::string pattern = namePattern == "*.*" ? std::string("*") : upper(namePattern);
  if (!dir.parts.empty()) {
    for (const char* dots : {".", ".."})
      if (wildcardMatch(pattern, dots)) names.push_back(dots);
  }
  std::vector<std::pair<std::string, const FsNode*>> children;  // by upper-case name
  std::string key = pathKey(dir);
  for (const auto& entry : world().nodes)
    if (entry.second.parentKey == key && !entry.second.name.empty())
      children.emplace_back(upper(entry.second.name), &entry.second);
  std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& child : children)
    if (wildcardMatch(pattern, child.first)) names.push_back(child.second->name);
  return names;
}

}  // namespace

namespace fake {

int openFindCount() { return countOpen(world().searches); }

}  // namespace fake

namespace plat {

Find findFirst(const char* pattern, char* name, unsigned size, bool* cut) {
  if (pattern == nullptr || *pattern == '\0') {
    setError(kErrFileNotFound);
    return nullptr;
  }
  PatternParts parts = splitPattern(pattern);
  ParsedPath dir = world().currentDirectory;
  if (!parts.directory.empty() && !parsePath(parts.directory, &dir)) {
    setError(kErrPathNotFound);
    return nullptr;
  }
  FsNode* node = findNode(dir);
  if (node == nullptr || !node->directory) {
    setError(kErrPathNotFound);
    return nullptr;
  }
  Search search;
  search.names = matchingNames(dir, parts.name);
  if (search.names.empty()) {
    setError(kErrFileNotFound);
    return nullptr;
  }
  copyCut(search.names[0], name, size, cut);
  uintptr_t id = newId();
  world().searches[id] = std::move(search);
  return opaque<Find>(id);
}

bool findNext(Find find, char* name, unsigned size, bool* cut) {
  Search* s = openRecord(world().searches, find, "findNext", kSearch);
  if (s == nullptr) {
    setError(kErrInvalidHandle);
    return false;
  }
  if (s->next >= s->names.size()) {
    setError(kErrNoMoreFiles);
    return false;
  }
  copyCut(s->names[s->next++], name, size, cut);
  return true;
}

void findClose(Find find) { closeRecord(world().searches, find, "findClose", kSearch); }

}  // namespace plat
