// The environment (names case-insensitive) and the current directory.
#include <cstring>
#include <stdexcept>

#include "fake/world.h"

using namespace fake::detail;

namespace fake {

// Keeps the simulated environment and current directory in the shared world, with setup calls for
// tests in fake and the calls of the code under test in plat. Entries are found by upper(name), so
// "Path" and "PATH" meet in one entry, which keeps the spelling it was first set with. setEnv and
// appendToEnv first look for a failure armed by failSetEnv, then change the world through the same
// helpers the tests use.
void setEnvVar(const std::string& name, const std::string& value) {
  EnvEntry& entry = world().environment[upper(name)];
  if (entry.name.empty()) entry.name = name;
  entry.value = value;
}

void setEnvVarOutsideCodePage(const std::string& name, const std::string& value) {
  setEnvVar(name, value);
  world().environment[upper(name)].outsideCodePage = true;
}

bool envVarOutsideCodePage(const std::string& name) {
  auto it = world().environment.find(upper(name));
  return it != world().environment.end() && it->second.outsideCodePage;
}

void removeEnvVar(const std::string& name) { world().environment.erase(upper(name)); }

bool hasEnvVar(const std::string& name) { return world().environment.count(upper(name)) != 0; }

std::string envVar(const std::string& name) {
  auto it = world().environment.find(upper(name));
  return it == world().environment.end() ? "" : it->second.value;
}

Environment environment() {
  Environment result;
  // The spelling reported is the stored one, not the upper-case key the entry is found by.
  for (const auto& entry : world().environment) result.push_back({entry.second.name, entry.second.value});
  return result;
}

void failSetEnv(const std::string& name, unsigned error) {
  if (error == 0)
    world().setEnvFailures.erase(upper(name));
  else
    world().setEnvFailures[upper(name)] = error;
}

void setCurrentDirectory(const std::string& path) {
  ParsedPath parsed = parseOrThrow(path);
  FsNode* node = findNode(parsed);
  // A bad path here is a mistake in the test's setup, so it throws; changeDir reports the same
  // case through the last error.
  if (node == nullptr || !node->directory)
    throw std::invalid_argument("fake: no such directory for the current directory: " + path);
  world().currentDirectory = parsed;
}

std::string currentDirectory() { return displayPath(world().currentDirectory); }

void failCurrentDir(unsigned error) { world().currentDirError = error; }

}  // namespace fake

namespace plat {

unsigned getEnv(const char* name, char* buf, unsigned size) {
  auto it = name != nullptr ? world().environment.find(upper(name)) : world().environment.end();
  bool found = it != world().environment.end();
  if (found && it->second.outsideCodePage) {
    // The mark is tested before the size, so such a variable fails even when the buffer would be
    // large enough.
    if (size > 0) buf[0] = '\0';
    setError(kErrNoUnicodeTranslation);
    return 0;
  }
  // The comparison is strict to leave room for the ending NUL: "abc" needs a size of 4.
  if (found && it->second.value.size() < size) return copyCut(it->second.value, buf, size, nullptr);
  if (size > 0) buf[0] = '\0';
  // Too small a buffer gets the size needed, NUL included: "abc" with size 3 returns 4, and an
  // empty value with size 0 returns 1, so it still differs from an unset name.
  if (found) return static_cast<unsigned>(it->second.value.size() + 1);
  setError(kErrEnvVarNotFound);
  return 0;
}

bool setEnv(const char* name, const char* value) {
  // The null test must come first, as the other two read the string.
  if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) {
    setError(kErrInvalidParameter);
    return false;
  }
  auto failure = world().setEnvFailures.find(upper(name));
  if (failure != world().setEnvFailures.end() && armedFailure(failure->second)) return false;
  if (value == nullptr)
    fake::removeEnvVar(name);
  else
    fake::setEnvVar(name, value);
  return true;
}

bool appendToEnv(const char* name, const char* text) {
  auto failure = world().setEnvFailures.find(upper(name));
  if (failure != world().setEnvFailures.end() && armedFailure(failure->second)) return false;
  std::string value = fake::envVar(name) + text;
  // The limit applies to the joined text without its NUL; a longer result leaves the old value in
  // place.
  if (value.size() > kMostEnvValueLength) {
    setError(kErrFilenameExcedRange);
    return false;
  }
  bool outside = fake::envVarOutsideCodePage(name);
  fake::setEnvVar(name, value);
  world().environment[upper(name)].outsideCodePage = outside;
  return true;
}

unsigned currentDir(char* buf, unsigned size) {
  if (armedFailure(world().currentDirError)) return 0;
  std::string path = fake::currentDirectory();
  // A path of 7 characters fits a size of 8; with 7 the call returns 8 and leaves buf untouched.
  if (path.size() < size) return copyCut(path, buf, size, nullptr);
  return static_cast<unsigned>(path.size() + 1);
}

bool changeDir(const char* path) {
  ParsedPath parsed;
  FsNode* node = lookUpPath(path, &parsed);
  if (node == nullptr) return false;
  if (!node->directory) {
    setError(kErrDirectory);
    return false;
  }
  world().currentDirectory = parsed;
  return true;
}

}  // namespace plat
