// Kernel handles and anonymous pipes: creation, inheritance, reads, close.
#include <algorithm>
#include <cstring>

#include "fake/world.h"

using namespace fake::detail;

namespace {

// Simulates kernel handles and the anonymous pipes behind them. A handle is an id into the handles
// map of World; closing marks its record as not open but leaves it there, so it can still be asked
// about. Calls that use a handle fetch the record through openHandle or handleOfKind, which set
// the error when they return null. The records of a pipe's ends hold its index in pipes, where the
// waiting bytes and the remaining writers decide how a read turns out.
const RecordKind kHandle{"handle", "created"};

// Writers are the open write handles and the entries in holders, so a pipe can stay alive after
// closeHandle has dropped the last write handle.
bool writerAlive(const Pipe& pipe) { return pipe.writeHandles > 0 || !pipe.holders.empty(); }

// The pipe behind an open read end, or null (a problem is recorded).
Pipe* readablePipe(plat::Handle handle, const char* function) {
  HandleRecord* record =
      handleOfKind(handle, function, {fake::kPipeReadEnd}, "is not the read end of a pipe", kErrAccessDenied);
  return record != nullptr ? &world().pipes[record->pipe] : nullptr;
}

// Looks up without recording a problem, so a test may ask about closed or unknown handles. Closed
// ones are found as well, so callers must look at open themselves.
const HandleRecord* knownHandle(plat::Handle handle) {
  auto it = world().handles.find(idOf(handle));
  return it != world().handles.end() ? &it->second : nullptr;
}

}  // namespace

namespace fake::detail {

plat::Handle newHandle(const HandleRecord& record) {
  uintptr_t id = newId();
  world().handles[id] = record;
  return opaque<plat::Handle>(id);
}

HandleRecord* openHandle(plat::Handle handle, const char* function) {
  HandleRecord* record = openRecord(world().handles, handle, function, kHandle);
  if (record == nullptr) setError(kErrInvalidHandle);
  return record;
}

// Two failures are kept apart: a handle that is not open gives kErrInvalidHandle from openHandle,
// one of the wrong kind is recorded as a problem and gives the caller's error.
HandleRecord* handleOfKind(plat::Handle handle, const char* function, std::initializer_list<fake::HandleKind> kinds,
                           const char* isNot, unsigned error) {
  HandleRecord* record = openHandle(handle, function);
  if (record == nullptr) return nullptr;
  if (std::find(kinds.begin(), kinds.end(), record->kind) != kinds.end()) return record;
  problem(std::string(function) + ": handle " + hex(idOf(handle)) + " " + isNot);
  setError(error);
  return nullptr;
}

}  // namespace fake::detail

namespace fake {

int openHandleCount() { return countOpen(world().handles); }

int openHandleCount(HandleKind kind) {
  int n = 0;
  // Closed records are still in the map, so the kind alone would count too many.
  for (const auto& h : world().handles) n += h.second.open && h.second.kind == kind ? 1 : 0;
  return n;
}

bool handleIsOpen(plat::Handle handle) {
  const HandleRecord* record = knownHandle(handle);
  return record != nullptr && record->open;
}

bool handleIsInheritable(plat::Handle handle) {
  const HandleRecord* record = knownHandle(handle);
  return record != nullptr && record->inheritable;
}

// 0 is raised to 1, as readHandle would otherwise report success with no bytes again and again
// while data waits.
void setPipeChunkSize(unsigned bytes) { world().pipeChunk = bytes == 0 ? 1 : bytes; }

void failCreatePipe(unsigned error) { world().createPipeError = error; }

void failMakeNotInheritable(unsigned error) { world().makeNotInheritableError = error; }

int blockedReads() { return world().blockedReads; }

}  // namespace fake

namespace plat {

bool createPipe(Handle* readEnd, Handle* writeEnd, unsigned) {
  World& w = world();
  if (armedFailure(w.createPipeError)) return false;
  // The index the new pipe will have, so it must be taken before push_back.
  int pipe = static_cast<int>(w.pipes.size());
  w.pipes.push_back(Pipe());
  // Stands for the write end created below; closeHandle counts it down again.
  w.pipes.back().writeHandles = 1;
  *readEnd = newHandle(HandleRecord{fake::kPipeReadEnd, true, true, pipe, 0, "", ""});
  *writeEnd = newHandle(HandleRecord{fake::kPipeWriteEnd, true, true, pipe, 0, "", ""});
  return true;
}

bool makeNotInheritable(Handle handle) {
  // An armed failure comes first and leaves the handle inheritable.
  if (armedFailure(world().makeNotInheritableError)) return false;
  HandleRecord* record = openHandle(handle, "makeNotInheritable");
  if (record == nullptr) return false;
  record->inheritable = false;
  return true;
}

bool readHandle(Handle handle, char* buf, unsigned count, unsigned* got) {
  *got = 0;
  Pipe* pipe = readablePipe(handle, "readHandle");
  if (pipe == nullptr) return false;
  if (count == 0) return true;
  // Waiting bytes come before the question of writers, so what was written before the last writer
  // left can still be read.
  if (!pipe->data.empty()) {
    // At most one chunk per call, so callers must loop: with 10 bytes waiting, a chunk of 4 and a
    // count of 8, the reads give 4, 4 and 2.
    size_t n = std::min<size_t>({count, world().pipeChunk, pipe->data.size()});
    // Raw bytes, as ReadFile delivers them: no terminator is added.
    std::memcpy(buf, pipe->data.data(), n);  // NOLINT(bugprone-not-null-terminated-result)
    pipe->data.erase(0, n);
    *got = static_cast<unsigned>(n);
    return true;
  }
  // Empty with a writer left: the real call would wait, perhaps for good. The test gets a count
  // and a report instead.
  if (writerAlive(*pipe)) {
    ++world().blockedReads;
    hang("readHandle: pipe " + hex(idOf(handle)) + " is empty and its write end is still held: ReadFile would block");
    return false;
  }
  // Empty with no writer left: this error is how a reader learns that the data has ended.
  setError(kErrBrokenPipe);
  return false;
}

// Accepts either end and takes nothing out. Bytes left behind by writers that are gone are still
// reported; only an empty pipe without writers fails.
bool pipeBytesAvailable(Handle pipe, unsigned* available) {
  *available = 0;
  HandleRecord* record = handleOfKind(pipe, "pipeBytesAvailable", {fake::kPipeReadEnd, fake::kPipeWriteEnd},
                                      "is not a pipe", kErrInvalidHandle);
  if (record == nullptr) return false;
  const Pipe& p = world().pipes[record->pipe];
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
  // A handle closed twice stops here, before the count of writers or a mutex could be lowered a
  // second time.
  if (record == nullptr) return;
  record->open = false;
  World& w = world();
  switch (record->kind) {
    case fake::kPipeReadEnd:
      w.pipes[record->pipe].readOpen = false;
      // With the read end gone, nothing can fetch these bytes any more.
      w.pipes[record->pipe].data.clear();
      break;
    case fake::kPipeWriteEnd:
      --w.pipes[record->pipe].writeHandles;
      break;
    case fake::kMutexHandle:
      // Lowers the count of handles under that name; an unnamed mutex has an empty name here.
      releaseMutex(record->mutexName);
      break;
    case fake::kNamedPipeHandle:
      w.listeningName.clear();
      break;
    // These kinds have no further state to undo; clearing open is enough.
    case fake::kProcessHandle:
    case fake::kThreadHandle:
    case fake::kFileHandle:
    case fake::kInputReadEnd:
    case fake::kInputWriteEnd:
      break;
  }
}

}  // namespace plat
