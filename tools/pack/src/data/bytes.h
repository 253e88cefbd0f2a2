// Little-endian byte buffers: checked reads of files we did not write, and
// the appends and patches that build the ones we do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qpack {

using Bytes = std::vector<std::uint8_t>;

// An input file that is not what it claims to be (an icon that is no ICO, a
// launcher image that is no PE file ...). The text names the file and the fault.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A read-only view whose every read is checked against its end; a read past
// it throws FormatError naming what was read.
class ByteView {
 public:
  ByteView(const std::uint8_t* data, std::size_t size, std::string what)
      : data_(data), size_(size), what_(std::move(what)) {}
  ByteView(const Bytes& bytes, std::string what) : ByteView(bytes.data(), bytes.size(), std::move(what)) {}

  std::size_t size() const { return size_; }
  const std::uint8_t* data() const { return data_; }
  const std::string& what() const { return what_; }
  bool has(std::size_t offset, std::size_t count) const { return offset <= size_ && count <= size_ - offset; }

  std::uint8_t u8(std::size_t offset) const {
    need(offset, 1);
    return data_[offset];
  }
  std::uint16_t u16(std::size_t offset) const {
    need(offset, 2);
    return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
  }
  std::uint32_t u32(std::size_t offset) const {
    need(offset, 4);
    return static_cast<std::uint32_t>(data_[offset]) | (static_cast<std::uint32_t>(data_[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(data_[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(data_[offset + 3]) << 24);
  }
  Bytes slice(std::size_t offset, std::size_t count) const {
    need(offset, count);
    return Bytes(data_ + offset, data_ + offset + count);
  }
  void need(std::size_t offset, std::size_t count) const {
    if (!has(offset, count)) {
      throw FormatError(what_ + ": ends early (" + std::to_string(count) + " bytes needed at offset " +
                        std::to_string(offset) + ", the data has " + std::to_string(size_) + ")");
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::string what_;
};

inline void put8(Bytes& out, std::uint8_t value) { out.push_back(value); }
inline void put16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void put32(Bytes& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}
inline void putBytes(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Patches a value already written; the caller owns the offset's validity.
inline void set16(Bytes& out, std::size_t offset, std::uint16_t value) {
  out.at(offset) = static_cast<std::uint8_t>(value);
  out.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}
inline void set32(Bytes& out, std::size_t offset, std::uint32_t value) {
  set16(out, offset, static_cast<std::uint16_t>(value));
  set16(out, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// Zero bytes up to the next multiple of alignment (a power of two or not).
inline void padTo(Bytes& out, std::size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

// "1 byte", "2 bytes": a count of bytes for messages.
inline std::string byteCount(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

inline std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace qpack
