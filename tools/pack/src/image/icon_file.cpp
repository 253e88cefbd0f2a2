// An icon from an ICO or a PNG file: the sizes, their PNG and DIB entries,
// and the refusal of the formats that are neither.
#include "image/icon_file.h"

#include <algorithm>
#include <string_view>

#include "image/png.h"

namespace qpack {
namespace {

// BITMAPINFOHEADER, then the pixels (BGRA) and the AND mask (1 where the
// pixel is transparent, rows padded to 32 bits), both rows bottom first; the
// height counts both.
Bytes dibImage(const RgbaImage& square) {
  const std::uint32_t w = square.width, h = square.height;
  const std::size_t maskStride = (static_cast<std::size_t>(w) + 31) / 32 * 4;
  const std::size_t pixelBytes = static_cast<std::size_t>(w) * h * 4, maskBytes = maskStride * h;
  Bytes out;
  put32(out, 40);
  put32(out, w);
  put32(out, 2 * h);
  put16(out, 1);   // planes
  put16(out, 32);  // bits per pixel
  put32(out, 0);   // BI_RGB
  put32(out, static_cast<std::uint32_t>(pixelBytes + maskBytes));
  for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution, colours used and important
  for (std::uint32_t y = h; y-- > 0;) {
    const std::uint8_t* row = square.pixels.data() + static_cast<std::size_t>(y) * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  for (std::uint32_t y = h; y-- > 0;) {
    Bytes mask(maskStride, 0);
    const std::uint8_t* row = square.pixels.data() + static_cast<std::size_t>(y) * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      if (row[static_cast<std::size_t>(x) * 4 + 3] == 0) mask[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    putBytes(out, mask);
  }
  return out;
}

bool startsWith(const Bytes& file, std::size_t at, std::string_view bytes) {
  return file.size() >= at + bytes.size() &&
         std::equal(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The formats people take an icon for, by their first bytes.
struct Signature {
  std::size_t at;
  std::string_view bytes;
  const char* format;
};
const Signature kOtherFormats[] = {
    {0, {"BM", 2}, "a BMP image"},          {0, {"\xFF\xD8\xFF", 3}, "a JPEG image"},
    {0, {"GIF87a", 6}, "a GIF image"},      {0, {"GIF89a", 6}, "a GIF image"},
    {8, {"WEBP", 4}, "a WebP image"},       {0, {"II*\0", 4}, "a TIFF image"},
    {0, {"MM\0*", 4}, "a TIFF image"},      {4, {"ftypavif", 8}, "an AVIF image"},
    {4, {"ftypheic", 8}, "a HEIF image"},   {0, {"icns", 4}, "an Apple icon (ICNS)"},
    {0, {"\0\0\2\0", 4}, "a cursor (CUR)"},
};

// An SVG file: XML text whose start names an svg element.
bool isSvg(const Bytes& file) {
  std::size_t at = startsWith(file, 0, "\xEF\xBB\xBF") ? 3 : 0;
  while (at < file.size() && (file[at] == ' ' || file[at] == '\t' || file[at] == '\r' || file[at] == '\n')) ++at;
  if (at >= file.size() || file[at] != '<') return false;
  const std::string_view svg = "<svg";
  auto end = file.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(file.size(), 4096));
  return std::search(file.begin(), end, svg.begin(), svg.end()) != end;
}

// What a file that is neither ICO nor PNG is, for the refusal.
std::string otherFormat(const Bytes& file) {
  for (const Signature& s : kOtherFormats) {
    if (startsWith(file, s.at, s.bytes)) return s.format;
  }
  if (isSvg(file)) return "an SVG image";
  return "not an image this tool reads";
}

bool isIco(const Bytes& file) { return startsWith(file, 0, {"\0\0\1\0", 4}); }

}  // namespace

std::vector<std::uint32_t> iconSizesFor(std::uint32_t side) {
  const std::uint32_t largest = std::min(side, kIconSizes[0]);
  std::vector<std::uint32_t> sizes{largest};
  for (std::uint32_t size : kIconSizes) {
    if (size < largest) sizes.push_back(size);
  }
  return sizes;
}

std::vector<IconImage> iconFromPicture(const RgbaImage& picture) {
  std::vector<IconImage> images;
  for (std::uint32_t size : iconSizesFor(std::max(picture.width, picture.height))) {
    RgbaImage square = squareScaled(picture, size);
    // 0 in the directory means 256.
    const std::uint8_t side = static_cast<std::uint8_t>(size == 256 ? 0 : size);
    images.push_back(
        IconImage{side, side, 0, 0, 1, 32, size >= kSmallestPngIconImage ? writePng(square) : dibImage(square)});
  }
  return images;
}

std::vector<IconImage> readIconFile(const Bytes& file, const std::string& what) {
  if (isIco(file)) return parseIcoFile(file, what);
  if (hasPngSignature(file.data(), file.size())) return iconFromPicture(readPng(file, what));
  throw FormatError(what + ": " + otherFormat(file) + "; the icon is read from an ICO or PNG file");
}

}  // namespace qpack
