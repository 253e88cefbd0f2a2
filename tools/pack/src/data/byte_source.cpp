/*
 * Serves ranges of bytes that lie either in a shared memory buffer or in a file that is opened
 * anew for each read. A set bytes_ pointer selects the memory form, and each operation branches on
 * it. Offsets given by callers count from the source's start, and offset_ is added to reach the
 * buffer or file. Changed bytes of a file are kept in replaced_ and laid over what is read, so the
 * file itself is never written.
 */
#include "data/byte_source.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace qpack {
namespace {

// Opens a stream of its own for each call, so sources share no read position. Seeking past a
// file's end need not fail, which leaves a file that has become too short to readExactly.
std::ifstream openAt(const std::string& path, std::uint64_t offset, const std::string& what) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) throw std::runtime_error(what + ": cannot be read");
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in) throw std::runtime_error(what + ": cannot be read");
  return in;
}

// Compares gcount with the request, since a read that meets the end of the file still delivers the
// bytes before it.
void readExactly(std::ifstream& in, std::uint8_t* into, std::size_t count, const std::string& what) {
  in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
  if (static_cast<std::size_t>(in.gcount()) != count) {
    throw std::runtime_error(what + ": cannot be read (the file is shorter than it was, or a read failed)");
  }
}

}  // namespace

ByteSource::ByteSource() : bytes_(std::make_shared<const Bytes>()) {}

// bytes_ is declared before size_ and so is initialized first, which lets size_ be taken from the
// buffer; the parameter is already moved from by then.
ByteSource::ByteSource(Bytes bytes)
    : bytes_(std::make_shared<const Bytes>(std::move(bytes))), size_(bytes_->size()), what_("data") {}

// Neither opens the file nor checks the range; a wrong path or size shows at the first read. The
// reset matters because the default constructor sets an empty buffer, and a non-null bytes_ would
// mark the source as memory.
ByteSource ByteSource::fileRange(const std::string& path, std::uint64_t offset, std::uint64_t size, std::string what) {
  ByteSource source;
  source.bytes_.reset();
  source.path_ = path;
  source.offset_ = offset;
  source.size_ = size;
  source.what_ = std::move(what);
  return source;
}

void ByteSource::forEachChunk(const std::function<void(const std::uint8_t*, std::size_t)>& sink) const {
  if (bytes_) {
    const std::uint8_t* data = bytes_->data() + offset_;
    // A source of 2.5 MiB arrives as two chunks of 1 MiB and one of 512 KiB; an empty one never
    // calls sink.
    for (std::uint64_t at = 0; at < size_; at += kChunkSize) {
      sink(data + at, static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, size_ - at)));
    }
    return;
  }
  if (size_ == 0) return;
  std::ifstream in = openAt(path_, offset_, what_);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, size_)));
  for (std::uint64_t at = 0; at < size_;) {
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - at));
    readExactly(in, buffer.data(), count, what_);
    // Must come before sink, which would otherwise see the file's old bytes. The buffer is reused
    // for the next chunk, so sink must not keep the pointer.
    replaceIn(buffer.data(), at, count);
    sink(buffer.data(), count);
    at += count;
  }
}

void ByteSource::replaceIn(std::uint8_t* data, std::uint64_t at, std::size_t count) const {
  // lower_bound skips keys before at, so the subtraction cannot wrap below zero. With at 100 and
  // count 50, a key of 120 changes data[20] and a key of 150 ends the loop.
  for (auto it = replaced_.lower_bound(at); it != replaced_.end() && it->first - at < count; ++it) {
    data[it->first - at] = it->second;
  }
}

Bytes ByteSource::read(std::uint64_t offset, std::size_t count) const {
  // Written as a subtraction because offset + count could overflow; the first test ensures that
  // size_ - offset does not wrap.
  if (offset > size_ || count > size_ - offset) {
    throw FormatError(what_ + ": ends early (" + byteCount(count) + " needed at offset " + std::to_string(offset) +
                      ", the data has " + std::to_string(size_) + ")");
  }
  if (bytes_) {
    auto from = bytes_->begin() + static_cast<std::ptrdiff_t>(offset_ + offset);
    return Bytes(from, from + static_cast<std::ptrdiff_t>(count));
  }
  Bytes out(count);
  if (count == 0) return out;
  std::ifstream in = openAt(path_, offset_ + offset, what_);
  readExactly(in, out.data(), count, what_);
  // Keys in replaced_ count from the source's start, hence offset here and not offset_ + offset as
  // for the file.
  replaceIn(out.data(), offset, count);
  return out;
}

Bytes ByteSource::readAll(std::uint64_t limit) const {
  // Checked before read allocates anything, so an oversized file costs no memory.
  if (size_ > limit) {
    throw FormatError(what_ + ": is " + byteCount(size_) + "; more than " + std::to_string(limit) +
                      " is not a file of this kind");
  }
  return read(0, static_cast<std::size_t>(size_));
}

ByteSource ByteSource::slice(std::uint64_t offset, std::uint64_t size, std::string what) const {
  if (offset > size_ || size > size_ - offset) {
    throw FormatError(what_ + ": has no " + byteCount(size) + " at offset " + std::to_string(offset));
  }
  if (bytes_) {
    // The same bytes in memory, not a copy: a reader that tries many
    // slices of its input (the search for an archive's end) copies nothing.
    ByteSource part = *this;
    part.offset_ += offset;
    part.size_ = size;
    part.what_ = std::move(what);
    return part;
  }
  ByteSource part = fileRange(path_, offset_ + offset, size, std::move(what));
  // The replaced bytes that fall within the slice go with it.
  for (auto it = replaced_.lower_bound(offset); it != replaced_.end() && it->first - offset < size; ++it) {
    // Keys are rebased to the slice: with bytes 10 and 20 replaced, slice(8, 5) keeps the first as
    // 2 and drops the second, since 20 - 8 is not below 5.
    part.replaced_.emplace(it->first - offset, it->second);
  }
  return part;
}

ByteSource ByteSource::withBytesAt(std::uint64_t offset, const Bytes& replacement) const {
  if (offset > size_ || replacement.size() > size_ - offset) {
    throw FormatError(what_ + ": has no " + byteCount(replacement.size()) + " at offset " + std::to_string(offset));
  }
  if (bytes_) {
    // The buffer may be shared with other sources and is const, so the change goes into a copy of
    // this source's part.
    Bytes changed = read(0, static_cast<std::size_t>(size_));
    std::copy(replacement.begin(), replacement.end(), changed.begin() + static_cast<std::ptrdiff_t>(offset));
    ByteSource out(std::move(changed));
    out.what_ = what_;
    return out;
  }
  ByteSource out = *this;
  // Reads through a fresh range without replacements to get the file's own bytes. Bytes equal to
  // them are erased from the map, so replaced_ holds real differences only and sameAs can compare
  // the maps directly.
  const Bytes own = fileRange(path_, offset_, size_, what_).read(offset, replacement.size());
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    if (replacement[i] == own[i]) {
      out.replaced_.erase(offset + i);
    } else {
      out.replaced_[offset + i] = replacement[i];
    }
  }
  return out;
}

bool ByteSource::sameAs(const ByteSource& other) const {
  if (size_ != other.size_) return false;
  if (bytes_ && other.bytes_) {
    auto begin = bytes_->begin() + static_cast<std::ptrdiff_t>(offset_);
    return std::equal(begin, begin + static_cast<std::ptrdiff_t>(size_),
                      other.bytes_->begin() + static_cast<std::ptrdiff_t>(other.offset_));
  }
  if (!bytes_ && !other.bytes_) {
    // Compares where the data lies and reads nothing, so equal contents under two different paths
    // do not count as the same. The name in what_ plays no part.
    return path_ == other.path_ && offset_ == other.offset_ && replaced_ == other.replaced_;
  }
  // One in memory, one in a file: compare the file's bytes chunk by chunk.
  const ByteSource& memory = bytes_ ? *this : other;
  const ByteSource& file = bytes_ ? other : *this;
  std::uint64_t at = 0;
  bool same = true;
  file.forEachChunk([&](const std::uint8_t* data, std::size_t count) {
    // Once a chunk differs, same stays false and later comparisons are skipped, though the file is
    // still read to its end.
    same = same &&
           std::equal(data, data + count, memory.bytes_->begin() + static_cast<std::ptrdiff_t>(memory.offset_ + at));
    at += count;
  });
  return same;
}

}  // namespace qpack
