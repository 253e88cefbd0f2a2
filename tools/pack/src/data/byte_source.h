// Data that is copied rather than held: a range of a file, read in chunks
// when it is needed, or bytes in memory (small files, tests). An application
// archive of hundreds of MB goes from its file to the output this way, so
// the tool's memory does not grow with it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "data/bytes.h"

namespace qpack {

class ByteSource {
 public:
  // Nothing: an empty source.
  ByteSource();
  // Bytes in memory (implicit, so that a loader can hand back a Bytes).
  // cppcheck-suppress noExplicitConstructor
  ByteSource(Bytes bytes);  // NOLINT(google-explicit-constructor)
  // size bytes of the file at path from offset on; what names it in messages.
  static ByteSource fileRange(const std::string& path, std::uint64_t offset, std::uint64_t size, std::string what);

  std::uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::string& what() const { return what_; }

  // Hands the data to sink in order, in chunks of at most kChunkSize bytes.
  // Throws std::runtime_error when the file cannot be read or has become
  // shorter than it was.
  static constexpr std::size_t kChunkSize = 1 << 20;
  void forEachChunk(const std::function<void(const std::uint8_t*, std::size_t)>& sink) const;

  // count bytes from offset (within the source); for headers and trailers.
  Bytes read(std::uint64_t offset, std::size_t count) const;
  // All of it; refused with a FormatError when it is larger than limit.
  Bytes readAll(std::uint64_t limit) const;
  // size bytes from offset on, as a source of their own (a file's range stays
  // in the file); throws FormatError when they are not all within this one.
  ByteSource slice(std::uint64_t offset, std::uint64_t size, std::string what) const;

  // The same data with the bytes at offset replaced by replacement (a few
  // bytes: a field of a record); a file's range stays in the file. Fields
  // replaced one after the other all hold; a replacement that gives back the
  // file's own bytes undoes the earlier one.
  ByteSource withBytesAt(std::uint64_t offset, const Bytes& replacement) const;

  // The same data: the same range of the same file with the same bytes
  // replaced, or equal bytes.
  bool sameAs(const ByteSource& other) const;

 private:
  std::shared_ptr<const Bytes> bytes_;  // in memory, or
  std::string path_;                    // a range of this file
  std::uint64_t offset_ = 0;            // where it begins in either
  std::uint64_t size_ = 0;
  std::string what_;
  // A file's range only: the bytes read as replaced, by their offset in the
  // source (a few fields, so a map of single bytes).
  std::map<std::uint64_t, std::uint8_t> replaced_;

  // Puts the replaced bytes into data, which holds the source's bytes from at on.
  void replaceIn(std::uint8_t* data, std::uint64_t at, std::size_t count) const;
};

}  // namespace qpack
