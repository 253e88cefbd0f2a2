// The registry (read only): five roots, each with a 32-bit and a 64-bit view.
#include <algorithm>
#include <cstring>

#include "fake/world.h"

using namespace fake::detail;

namespace {

// These words complete the messages of openRecord, such as "registry key ... was never opened".
const RecordKind kRegKey{"registry key", "opened"};

std::vector<std::string> keyParts(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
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

// regWalk uses the root as an array index, so a value outside this range has to be refused before
// that.
bool isRoot(plat::RegRoot root) { return root >= plat::kClassesRoot && root <= plat::kCurrentConfig; }

RegNode* regWalk(int view, plat::RegRoot root, const std::vector<std::string>& parts, bool create) {
  if (!isRoot(root)) return nullptr;
  RegNode* node = &world().registry[view][root];
  for (const std::string& part : parts) {
    auto it = std::find_if(node->subkeys.begin(), node->subkeys.end(),
                           [&](const RegNode& n) { return equalIgnoringCase(n.name, part); });
    if (it == node->subkeys.end()) {
      if (!create) return nullptr;
      // Growing the vector can move the sibling keys in memory, so a RegNode pointer must not be
      // kept while keys are being added.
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
  // The view is a set of bits: with both set, f runs for the 32-bit tree (0) and then for the
  // 64-bit tree (1).
  if (view & fake::kView32) f(0);
  if (view & fake::kView64) f(1);
}

// The key behind an open handle, or null: the misuse is recorded and the
// call's result is ERROR_INVALID_HANDLE.
RegNode* openKeyNode(plat::RegKey key, const char* function) {
  // The record holds the key's path, not a node pointer, and the tree is walked again at each
  // call, because added keys can move the nodes.
  RegKeyRecord* record = openRecord(world().regKeys, key, function, kRegKey);
  RegNode* node = record != nullptr ? regWalk(record->view, record->root, record->parts, false) : nullptr;
  if (node == nullptr) world().lastRegistryResult = kErrInvalidHandle;
  return node;
}

// The registry functions return their result and leave the last error alone.
unsigned registryResult(unsigned result) { return world().lastRegistryResult = result; }

}  // namespace

namespace fake {

// Missing parent keys are created on the way; a key that exists is left as it is.
void addRegKey(plat::RegRoot root, const std::string& path, RegView view) {
  forViews(view, [&](int v) { regWalk(v, root, keyParts(path), true); });
}

void addRegValue(plat::RegRoot root, const std::string& keyPath, const std::string& name, const std::string& data,
                 RegView view) {
  forViews(view, [&](int v) {
    RegNode* node = regWalk(v, root, keyParts(keyPath), true);
    for (auto& value : node->values) {
      // Value names match without regard to case. A second value of the same name replaces the
      // data but keeps the first spelling.
      if (equalIgnoringCase(value.first, name)) {
        value.second = data;
        // This leaves only the lambda for one view; forViews still goes on to the other.
        return;
      }
    }
    node->values.push_back({name, data});
  });
}

// Creates the key when it is missing. The mark is read only by regOpenKey and only on the key
// being opened: its subkeys still open, and handles opened earlier go on working.
void denyRegKey(plat::RegRoot root, const std::string& path, RegView view) {
  forViews(view, [&](int v) { regWalk(v, root, keyParts(path), true)->denied = true; });
}

const std::vector<RegOpen>& regOpens() { return world().regOpens; }

int openRegKeyCount() { return countOpen(world().regKeys); }

unsigned lastRegistryResult() { return world().lastRegistryResult; }

}  // namespace fake

namespace plat {

// Under WOW64 a 32-bit process opens view 1 with kKeyWow64_64Key and view 0 without it; a 64-bit
// process opens view 1 unless it passes kKeyWow64_32Key.
RegKey regOpenKey(RegRoot root, const char* path, unsigned access) {
  World& w = world();
  // A 64-bit process's own view is the 64-bit one; a 32-bit process reaches
  // it only under WOW64, with the flag.
  bool view64 = w.process64 ? (access & kKeyWow64_32Key) == 0 : w.wow64 && (access & kKeyWow64_64Key) != 0;
  fake::RegOpen record{root, orEmpty(path), access, view64, 0};
  int view = record.view64 ? 1 : 0;
  std::vector<std::string> parts = keyParts(record.path);
  RegNode* node = regWalk(view, root, parts, false);
  // regWalk gives null for a bad root as well as for a missing key, so the root is tested first to
  // tell the two errors apart.
  if (!isRoot(root))
    record.result = kErrInvalidHandle;
  else if (node == nullptr)
    record.result = kErrFileNotFound;
  else if (node->denied)
    record.result = kErrAccessDenied;
  // Failed opens are recorded too, with the error as their result.
  w.regOpens.push_back(record);
  if (registryResult(record.result) != 0) return nullptr;
  uintptr_t id = newId();
  w.regKeys[id] = RegKeyRecord{view, root, parts, true};
  return opaque<RegKey>(id);
}

unsigned regEnumSubkey(RegKey key, unsigned index, char* name, unsigned size) {
  RegNode* node = openKeyNode(key, "regEnumSubkey");
  if (node == nullptr) return kErrInvalidHandle;
  // Subkeys are numbered from 0 in the order they were added; a caller counts up until this
  // result.
  if (index >= node->subkeys.size()) return registryResult(kErrNoMoreItems);
  // The buffer needs room for the NUL too: a name of 5 characters needs a size of at least 6.
  if (node->subkeys[index].name.size() >= size) return registryResult(kErrMoreData);
  copyCut(node->subkeys[index].name, name, size, nullptr);
  return registryResult(kRegSuccess);
}

bool regQueryValue(RegKey key, const char* valueName, char* buf, unsigned* size) {
  RegNode* node = openKeyNode(key, "regQueryValue");
  if (node == nullptr) return false;
  std::string wanted = orEmpty(valueName);
  auto value =
      std::find_if(node->values.begin(), node->values.end(),
                   [&](const std::pair<std::string, std::string>& v) { return equalIgnoringCase(v.first, wanted); });
  if (value == node->values.end()) {
    registryResult(kErrFileNotFound);
    return false;
  }
  const std::string& data = value->second;
  // Without a buffer the call only reports the size, as on Windows.
  if (buf != nullptr) {
    // *size is the buffer's room on entry and the data's length on success. Data of 5 bytes fits a
    // size of 5, as no NUL is added; when it does not fit, *size stays unchanged.
    if (data.size() > *size) {
      registryResult(kErrMoreData);
      return false;
    }
    // The value's bytes as stored, as RegQueryValueExA copies them.
    std::memcpy(buf, data.data(), data.size());  // NOLINT(bugprone-not-null-terminated-result)
  }
  *size = static_cast<unsigned>(data.size());
  registryResult(kRegSuccess);
  return true;
}

void regCloseKey(RegKey key) { closeRecord(world().regKeys, key, "regCloseKey", kRegKey); }

}  // namespace plat
