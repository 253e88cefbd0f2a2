#include "data/sha1.h"

#include <algorithm>
#include <cstdio>

namespace qpack {
namespace {

// bits must be 1 to 31, since a shift by 32 is undefined.
std::uint32_t rotate(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

}  // namespace

Sha1::Sha1() : state_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void Sha1::add(const std::uint8_t* data, std::size_t size) {
  length_ += size;
  while (size > 0) {
    std::size_t take = std::min(size, buffer_.size() - buffered_);
    std::copy(data, data + take, buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_));
    buffered_ += take;
    data += take;
    size -= take;
    if (buffered_ == buffer_.size()) {
      block(buffer_.data());
      buffered_ = 0;
    }
  }
}

std::array<std::uint8_t, 20> Sha1::finish() {
  // Taken before the padding, because add counts the padding bytes into length_ as well.
  std::uint64_t bits = length_ * 8;
  const std::uint8_t one = 0x80, zero = 0;
  // A 1 bit, then zeros until 56 bytes are buffered, leaving eight for the length. After 3 input
  // bytes that is 0x80 and 52 zeros; after 60 the zeros first complete one block and then run to
  // 56 in the next.
  add(&one, 1);
  while (buffered_ != 56) add(&zero, 1);
  std::uint8_t tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  add(tail, 8);
  std::array<std::uint8_t, 20> digest{};
  for (std::size_t i = 0; i < 20; ++i) digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

void Sha1::block(const std::uint8_t* data) {
  std::uint32_t w[80];
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint8_t* word = data + 4 * i;
    w[i] = static_cast<std::uint32_t>(word[0]) << 24 | static_cast<std::uint32_t>(word[1]) << 16 |
           static_cast<std::uint32_t>(word[2]) << 8 | word[3];
  }
  for (int i = 16; i < 80; ++i) w[i] = rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d), k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d, k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d, k = 0xCA62C1D6u;
    }
    std::uint32_t next = rotate(a, 5) + f + e + k + w[i];
    // From e upwards, so that each variable takes its neighbour's value from before this round.
    e = d, d = c, c = rotate(b, 30), b = a, a = next;
  }
  state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d, state_[4] += e;
}

std::string nameBasedGuid(const std::string& ns, const std::string& name) {
  // The namespace's 16 bytes in network order (its hexadecimal digits in
  // the order written), then the name.
  std::uint8_t bytes[16] = {};
  std::size_t digits = 0;
  for (char c : ns) {
    int value = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (value < 0 || digits == 32) continue;
    bytes[digits / 2] = static_cast<std::uint8_t>(bytes[digits / 2] << 4 | value);
    ++digits;
  }
  Sha1 sha;
  sha.add(bytes, sizeof bytes);
  sha.add(name);
  std::array<std::uint8_t, 20> digest = sha.finish();
  digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);  // version 5
  digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0],
                digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
  return text;
}

}  // namespace qpack
