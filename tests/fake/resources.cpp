// The executable's own module, its resources, and the WOW64 question.
#include "fake/world.h"

using namespace fake::detail;

namespace fake::detail {

namespace {

// A null module means the executable, as on Windows.
bool isExecutableModule(plat::Module module) { return module == nullptr || module == fake::moduleHandle(); }

}  // namespace

const Resource* resourceInAnyLanguage(unsigned type, unsigned id) {
  const Resource* found = nullptr;
  // The loop does not stop at the first match: the map is ordered by type, ID and language, so the
  // highest language number wins.
  for (const auto& r : world().resources)
    if (std::get<0>(r.first) == type && std::get<1>(r.first) == id) found = &r.second;
  return found;
}

// Expects that the exact resource is known to be missing. If the world holds just type 5 with ID
// 1, asking for type 6 gives the type error, type 5 with ID 2 the name error, and type 5 with ID 1
// the language error.
unsigned missingResourceError(unsigned type, unsigned id) {
  bool typeSeen = false, nameSeen = false;
  for (const auto& r : world().resources) {
    if (std::get<0>(r.first) != type) continue;
    typeSeen = true;
    if (std::get<1>(r.first) == id) nameSeen = true;
  }
  return !typeSeen ? kErrResourceTypeNotFound : !nameSeen ? kErrResourceNameNotFound : kErrResourceLangNotFound;
}

}  // namespace fake::detail

namespace fake {

plat::Module moduleHandle() { return reinterpret_cast<plat::Module>(static_cast<uintptr_t>(0x400000)); }

void setModulePresent(bool present) { world().modulePresent = present; }

void setExecutablePath(const std::string& path) {
  // Parsing comes first, so a path that does not parse throws before the world is changed.
  ParsedPath parsed = parseOrThrow(path);
  world().executablePath = path;
  if (parsed.parts.empty()) return;
  // makeFile needs an existing directory, so the parents are made first.
  makeDirectories(parentOf(parsed));
  makeFile(parsed);
}

void failModuleFileName(unsigned error) { world().moduleFileNameError = error; }

void setResource(unsigned id, const std::string& bytes, unsigned type, unsigned language) {
  Resource& r = world().resources[ResourceKey(type, id, language)];
  r.bytes = bytes;
  r.unreadableError = 0;
}

void setResourceUnreadable(unsigned id, unsigned error, unsigned type, unsigned language) {
  // A resource that was not there is created with empty bytes, so findResource reports it as
  // unreadable and not as missing.
  world().resources[ResourceKey(type, id, language)].unreadableError = error;
}

void removeResource(unsigned id, unsigned type, unsigned language) {
  world().resources.erase(ResourceKey(type, id, language));
}

// Only the size is set; the bytes of an existing bitmap resource stay.
void setBitmap(unsigned id, int width, int height) {
  Resource& r = world().resources[ResourceKey(kResourceTypeBitmap, id, plat::kLanguageNeutralDefault)];
  r.width = width;
  r.height = height;
  r.unreadableError = 0;
}

void setWow64(bool wow64) { world().wow64 = wow64; }

void setProcess64Bit(bool is64Bit) { world().process64 = is64Bit; }

}  // namespace fake

namespace plat {

Module executableModule() {
  if (!world().modulePresent) {
    setError(kErrModNotFound);
    return nullptr;
  }
  return fake::moduleHandle();
}

unsigned moduleFileName(Module module, char* buf, unsigned size) {
  if (!isExecutableModule(module)) {
    setError(kErrModNotFound);
    return 0;
  }
  if (armedFailure(world().moduleFileNameError)) return 0;
  // A buffer of size 0 has no room even for the NUL.
  if (size == 0) {
    setError(kErrInsufficientBuffer);
    return 0;
  }
  bool cut = false;
  unsigned copied = copyCut(world().executablePath, buf, size, &cut);
  if (!cut) return copied;
  setError(kErrInsufficientBuffer);
  // A cut path is reported by returning the whole size. The default path has 16 characters: a size
  // of 17 returns 16 without an error, while a size of 16 copies 15 characters and a NUL and
  // returns 16 with the error set, so the result equals the size only when cut.
  return size;
}

ResourceLookup findResource(Module module, unsigned type, unsigned id, unsigned language, const char** data,
                            unsigned* size) {
  if (!isExecutableModule(module)) {
    setError(kErrResourceDataNotFound);
    return kResourceMissing;
  }
  auto it = world().resources.find(ResourceKey(type, id, language));
  if (it == world().resources.end()) {
    setError(missingResourceError(type, id));
    return kResourceMissing;
  }
  // *data and *size are written only for a resource that is found. *data then points into the
  // world's own bytes and holds only until that resource is changed or removed.
  if (armedFailure(it->second.unreadableError)) return kResourceUnreadable;
  *data = it->second.bytes.data();
  *size = static_cast<unsigned>(it->second.bytes.size());
  return kResourceFound;
}

bool isWow64Process() { return world().wow64; }

bool processIs64Bit() { return world().process64; }

}  // namespace plat
