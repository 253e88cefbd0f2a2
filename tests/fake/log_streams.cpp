// The log stream: fopen(path, "a"), fwrite, fclose over the file tree.
#include "fake/world.h"

using namespace fake::detail;

namespace {

// Fakes append-only log streams on top of the file tree. Opening creates the file if needed and
// stores its node key in a stream record; each write finds the node again by that key and appends
// to its content at once, without buffering. Opens and accepted closes are counted separately from
// the records.
const RecordKind kStream{"stream", "opened"};

}  // namespace

namespace fake {

int openStreamCount() { return countOpen(world().streams); }

int streamsOpened() { return world().streamsOpened; }

int streamsClosed() { return world().streamsClosed; }

}  // namespace fake

namespace plat {

Stream openAppendStream(const char* path) {
  ParsedPath parsed;
  if (path == nullptr || !parsePath(path, &parsed) || parsed.parts.empty()) {
    // A null or empty path gives "path not found"; a root or a malformed path gives "access
    // denied".
    setError(path != nullptr && *path != '\0' ? kErrAccessDenied : kErrPathNotFound);
    return nullptr;
  }
  FsNode* node = findNode(parsed);
  FsNode* parent = findNode(parentOf(parsed));
  if (parent == nullptr || !parent->directory) {
    setError(kErrPathNotFound);
    return nullptr;
  }
  // An unwritable directory blocks the files in it as well, even one that already exists.
  if ((node != nullptr && (node->directory || node->unwritable)) || parent->unwritable) {
    setError(kErrAccessDenied);
    return nullptr;
  }
  makeFile(parsed);
  StreamRecord stream;
  // A key stays usable when the node is erased, where a pointer would dangle. If the file is
  // created again at the same path, later writes go to the new one.
  stream.key = pathKey(parsed);
  uintptr_t id = newId();
  world().streams[id] = stream;
  ++world().streamsOpened;
  return opaque<Stream>(id);
}

void writeStream(Stream stream, const char* text, unsigned length) {
  StreamRecord* record = openRecord(world().streams, stream, "writeStream", kStream);
  if (record == nullptr) return;
  auto node = world().nodes.find(record->key);
  // A file removed while open takes no more writes (failures are not reported).
  if (node != world().nodes.end() && length > 0) node->second.content.append(text, length);
}

void closeStream(Stream stream) {
  // A close that closeRecord refuses is not counted.
  if (closeRecord(world().streams, stream, "closeStream", kStream) != nullptr) ++world().streamsClosed;
}

}  // namespace plat
