// Helpers of the packing tool's unit tests: the built-in launcher and icon,
// and a small bitmap.
#pragma once

#include <string>

#include "bytes.h"
#include "embedded.h"
#include "icon.h"
#include "pe_image.h"

namespace qpack::test {

inline PeImage builtInLauncher() {
  return parsePeImage(Bytes(embedded::kLauncher, embedded::kLauncher + embedded::kLauncherSize), "launcher");
}

inline std::vector<IconImage> defaultIcon() {
  return parseIcoFile(Bytes(embedded::kDefaultIcon, embedded::kDefaultIcon + embedded::kDefaultIconSize), "icon");
}

// A 24-bit BMP file of width x height with a BITMAPINFOHEADER, pixels
// numbered so that a shifted copy differs; gap bytes between the header and
// the pixels (with bfOffBits saying so).
inline Bytes bmp24(int width, int height, std::size_t gap = 0) {
  std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  Bytes pixels(stride * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  Bytes out = {'B', 'M'};
  put32(out, static_cast<std::uint32_t>(14 + 40 + gap + pixels.size()));
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(14 + 40 + gap));
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(width));
  put32(out, static_cast<std::uint32_t>(height));
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(pixels.size()));
  put32(out, 2835);
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  out.resize(out.size() + gap, 0xEE);
  putBytes(out, pixels);
  return out;
}

}  // namespace qpack::test
