// Named mutexes (the single-instance guard) and the memory query.
#include "fake/world.h"

using namespace fake::detail;

namespace fake::detail {

void releaseMutex(const std::string& name) {
  World& w = world();
  auto m = w.mutexes.find(name);
  // A mutex lives while a handle to it is open, or another process holds it.
  if (m != w.mutexes.end() && --m->second.handles == 0 && !m->second.foreign) w.mutexes.erase(m);
}

}  // namespace fake::detail

namespace fake {

void addForeignMutex(const std::string& name) { world().mutexes[name].foreign = true; }

bool mutexExists(const std::string& name) { return world().mutexes.count(name) != 0; }

void failCreateMutex(unsigned error) { world().createMutexError = error; }

const std::vector<std::string>& mutexRequests() { return world().mutexRequests; }

void setAvailableMemory(uint64_t bytes) { world().availableMemory = bytes; }

void failMemoryQuery(unsigned error) { world().memoryError = error; }

}  // namespace fake

namespace plat {

Handle createInheritableMutex(const char* name) {
  World& w = world();
  w.mutexRequests.push_back(orEmpty(name));
  if (armedFailure(w.createMutexError)) return nullptr;
  HandleRecord record{fake::kMutexHandle, true, true, -1, 0, "", ""};
  if (name == nullptr) {  // an unnamed mutex is always new
    setError(kErrorSuccess);
    return newHandle(record);
  }
  record.mutexName = name;
  auto existing = w.mutexes.find(name);
  setError(existing != w.mutexes.end() ? kErrorAlreadyExists : kErrorSuccess);
  ++w.mutexes[name].handles;
  return newHandle(record);
}

bool availablePhysicalMemory(uint64_t* bytes) {
  if (armedFailure(world().memoryError)) return false;
  *bytes = world().availableMemory;
  return true;
}

}  // namespace plat
