// Pixels as 8-bit RGBA, and their scaling onto an icon's square by area
// averaging.
#pragma once

#include <cstdint>

#include "data/bytes.h"

namespace qpack {

// Red, green, blue and alpha of 8 bits (alpha not premultiplied), rows top
// first, no padding: width * height * 4 bytes.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes pixels;
};

// The image centred on a transparent square of its longer side, scaled down
// to size x size: each pixel the average of the area it covers, colours
// weighted by their alpha (premultiplied), so that transparent pixels lend
// no colour to their neighbours. Integer arithmetic only: the same pixels on
// every system. size is at least 1 and at most the longer side.
RgbaImage squareScaled(const RgbaImage& image, std::uint32_t size);

}  // namespace qpack
