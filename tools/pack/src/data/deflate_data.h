// Deflate-compressed data, as zip entries (raw) and PNG images (a zlib
// stream) hold it, through zlib; every inflation bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/bytes.h"

namespace qpack {

enum class DeflateFraming { Raw, Zlib };

// The data inflated; throws FormatError naming what when it is not one
// complete stream, or when it would inflate to more than limit bytes (a
// zip bomb is refused, never held).
Bytes inflateData(const std::uint8_t* data, std::size_t size, DeflateFraming framing, std::size_t limit,
                  const std::string& what);

// The data compressed at zlib's best level: the same bytes for the same
// input with the zlib both tools link.
Bytes deflateData(const std::uint8_t* data, std::size_t size, DeflateFraming framing);

}  // namespace qpack
