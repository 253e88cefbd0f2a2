// PNG images: a reader of every colour type, bit depth and interlace method
// of the PNG standard into 8-bit RGBA, and a writer of 8-bit RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/bytes.h"
#include "image/rgba_image.h"

namespace qpack {

// The longest side of a PNG the reader takes: its pixels are held whole
// (4096 x 4096 is 64 MB as RGBA; its 16-bit data inflated twice that), and
// an icon needs 256. A larger image is refused with this limit named.
constexpr std::uint32_t kMaxPngSide = 4096;

bool hasPngSignature(const std::uint8_t* data, std::size_t size);

// The image's pixels. Every chunk's CRC is checked; ancillary chunks (colour
// space, gamma, text ...) are passed over, the colours taken as they are.
// Throws FormatError naming what and the fault for a file that is no PNG, is
// damaged or cut short, or is larger than kMaxPngSide.
RgbaImage readPng(const Bytes& file, const std::string& what);

// The image as a PNG of 8-bit RGBA without interlace: each row with the
// filter whose bytes sum to the least (as signed values), deflated with
// deflateData; the same bytes for the same pixels.
Bytes writePng(const RgbaImage& image);

}  // namespace qpack
