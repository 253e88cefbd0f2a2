#include "data/deflate_data.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace qpack {
namespace {

// zlib's window bits: negative for raw deflate, 15 with the zlib header.
int windowBits(DeflateFraming framing) { return framing == DeflateFraming::Raw ? -MAX_WBITS : MAX_WBITS; }

// zlib counts in uInt: larger inputs go in pieces.
constexpr std::size_t kPiece = 1u << 30;

// Gives the stream the next piece of the input once it has used the last.
void feed(z_stream& stream, const std::uint8_t* data, std::size_t size, std::size_t& consumed) {
  if (stream.avail_in != 0 || consumed == size) return;
  std::size_t piece = std::min(size - consumed, kPiece);
  stream.next_in = const_cast<Bytef*>(data + consumed);
  stream.avail_in = static_cast<uInt>(piece);
  consumed += piece;
}

}  // namespace

Bytes inflateData(const std::uint8_t* data, std::size_t size, DeflateFraming framing, std::size_t limit,
                  const std::string& what) {
  z_stream stream{};
  if (inflateInit2(&stream, windowBits(framing)) != Z_OK) throw FormatError(what + ": cannot be inflated (zlib)");
  Bytes out;
  std::uint8_t chunk[64 * 1024];
  std::size_t consumed = 0;
  for (;;) {
    feed(stream, data, size, consumed);
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    int status = inflate(&stream, Z_NO_FLUSH);
    std::size_t produced = sizeof chunk - stream.avail_out;
    if (produced > limit - out.size()) {
      inflateEnd(&stream);
      throw FormatError(what + ": inflates to more than " + std::to_string(limit) + " bytes");
    }
    out.insert(out.end(), chunk, chunk + produced);
    if (status == Z_STREAM_END) break;
    // Z_OK made progress; anything else (damaged data, or no progress with
    // all of the input given: a stream cut short) ends it.
    if (status != Z_OK) {
      inflateEnd(&stream);
      throw FormatError(what + ": its compressed data is damaged or cut short");
    }
  }
  inflateEnd(&stream);
  return out;
}

Bytes deflateData(const std::uint8_t* data, std::size_t size, DeflateFraming framing) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits(framing), 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("cannot compress: zlib refused its settings");
  }
  Bytes out;
  std::uint8_t chunk[64 * 1024];
  std::size_t consumed = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    feed(stream, data, size, consumed);
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = deflate(&stream, consumed == size && stream.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR) {
      deflateEnd(&stream);
      throw std::runtime_error("cannot compress: zlib failed");
    }
    out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
  }
  deflateEnd(&stream);
  return out;
}

}  // namespace qpack
