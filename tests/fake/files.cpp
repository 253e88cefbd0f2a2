// Existence checks and text files read through the C runtime (_stat64,
// _open / _read / _close in text mode).
#include <algorithm>
#include <cstring>

#include "fake/world.h"

using namespace fake::detail;

namespace {

const char kCtrlZ = 0x1A;
const RecordKind kFile{"file", "opened"};

// The runtime library's text-mode translation: CR LF to LF, Ctrl-Z ends.
std::string textModeData(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == kCtrlZ) break;
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  return out;
}

}  // namespace

namespace fake {

int openFileCount() { return countOpen(world().files); }

}  // namespace fake

namespace plat {

bool pathExists(const char* path) {
  ParsedPath parsed;
  return lookUpPath(path, &parsed) != nullptr;
}

File openTextFile(const char* path) {
  ParsedPath parsed;
  FsNode* node = lookUpPath(path, &parsed);
  if (node == nullptr) return nullptr;
  if (node->directory || node->unreadable) {
    setError(kErrAccessDenied);
    return nullptr;
  }
  TextFile file;
  file.data = textModeData(node->content);
  file.readFails = node->readFails;
  uintptr_t id = newId();
  world().files[id] = file;
  return opaque<File>(id);
}

int readTextFile(File file, char* buf, unsigned count) {
  TextFile* f = openRecord(world().files, file, "readTextFile", kFile);
  if (f == nullptr) {
    setError(kErrInvalidHandle);
    return -1;
  }
  if (f->readFails) {
    setError(kErrReadFault);
    return -1;
  }
  size_t n = std::min<size_t>(count, f->data.size() - f->position);
  // Raw bytes, as _read delivers them: no terminator is added.
  std::memcpy(buf, f->data.data() + f->position, n);  // NOLINT(bugprone-not-null-terminated-result)
  f->position += n;
  return static_cast<int>(n);
}

void closeTextFile(File file) { closeRecord(world().files, file, "closeTextFile", kFile); }

}  // namespace plat
