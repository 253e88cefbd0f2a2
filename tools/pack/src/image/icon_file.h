// The file the icon setting names: an .ico taken as it is, or a PNG from
// which the icon's sizes are made; any other format refused, naming the two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/bytes.h"
#include "image/icon.h"
#include "image/rgba_image.h"

namespace qpack {

// The sizes made from a picture, largest first. A picture smaller than 256
// pixels gives its own size in place of 256 and none larger: Windows scales
// the largest image up itself, and an enlarged copy would only be larger.
constexpr std::uint32_t kIconSizes[] = {256, 48, 32, 16};

// Images of this size and more are stored as PNG, as in the default icon
// (Windows reads PNG icon images since Vista); the smaller ones as 32-bit
// DIBs with their AND mask, which every reader of icons takes.
constexpr std::uint32_t kSmallestPngIconImage = 48;

// The sizes an icon made from a picture whose longer side is side holds.
std::vector<std::uint32_t> iconSizesFor(std::uint32_t side);

// The icon's images made from picture, centred on transparent squares.
std::vector<IconImage> iconFromPicture(const RgbaImage& picture);

// The images of an ICO or PNG file; throws FormatError naming what and, for
// another format, the formats read.
std::vector<IconImage> readIconFile(const Bytes& file, const std::string& what);

}  // namespace qpack
