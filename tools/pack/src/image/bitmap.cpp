#include "image/bitmap.h"

#include <cstdint>
#include <cstdlib>

namespace qpack {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;  // BITMAPCOREHEADER
constexpr std::uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER; V2, V3, V4 and V5 extend it
constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

struct DibLayout {
  std::size_t tableEnd;      // header, masks and colour table, from the header's start
  std::uint64_t pixelBytes;  // what the pixels need at least
};

// start is where the bitmap header lies in view, while the returned tableEnd counts from start, so
// callers add start back. A header cut short throws FormatError through the view's checked reads.
DibLayout dibLayout(const ByteView& view, std::size_t start, const std::string& what) {
  std::uint32_t headerSize = view.u32(start);
  std::int64_t width = 0, height = 0;
  std::uint32_t planes = 0, bits = 0, compression = kBiRgb, colorsUsed = 0, imageSize = 0;
  std::size_t entrySize = 4;
  if (headerSize == kCoreHeaderSize) {
    width = view.u16(start + 4);
    height = view.u16(start + 6);
    planes = view.u16(start + 8);
    bits = view.u16(start + 10);
    entrySize = 3;
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
    width = static_cast<std::int32_t>(view.u32(start + 4));
    // Signed: a negative height marks rows stored top-down, which is accepted except with RLE.
    height = static_cast<std::int32_t>(view.u32(start + 8));
    planes = view.u16(start + 12);
    bits = view.u16(start + 14);
    compression = view.u32(start + 16);
    imageSize = view.u32(start + 20);
    colorsUsed = view.u32(start + 32);
  } else {
    throw FormatError(what + ": not a BMP file (unknown bitmap header of " + std::to_string(headerSize) + " bytes)");
  }
  if (width <= 0 || height == 0 || planes != 1) throw FormatError(what + ": not a BMP file (bad size or planes)");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    throw FormatError(what + ": unsupported bitmap depth of " + std::to_string(bits) + " bits");
  }
  bool rle = compression == kBiRle8 || compression == kBiRle4;
  if (compression != kBiRgb && compression != kBiBitfields && !rle) {
    throw FormatError(what + ": unsupported bitmap compression " + std::to_string(compression) +
                      " (use an uncompressed BMP)");
  }
  if ((compression == kBiRle8 && bits != 8) || (compression == kBiRle4 && bits != 4) ||
      (compression == kBiBitfields && bits != 16 && bits != 32) || (rle && height < 0)) {
    throw FormatError(what + ": bitmap compression does not fit its depth");
  }
  // Only the 40-byte header is followed by separate masks, three of 4 bytes; the longer ones hold
  // them inside.
  std::size_t masks = (compression == kBiBitfields && headerSize == kInfoHeaderSize) ? 12 : 0;
  // Zero means the full table up to 8 bits: 256 entries of 4 bytes, 1024 in all, at 8 bits; above
  // that, no table.
  std::uint64_t colors = colorsUsed != 0 ? colorsUsed : (bits <= 8 ? (1u << bits) : 0);
  if (colors > 256 && bits <= 8) throw FormatError(what + ": colour table larger than its depth allows");
  DibLayout layout{headerSize + masks + static_cast<std::size_t>(colors * entrySize), 0};
  if (rle) {
    if (imageSize == 0) throw FormatError(what + ": compressed bitmap without its data size");
    layout.pixelBytes = imageSize;
  } else {
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words, 32
    // bytes.
    std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    layout.pixelBytes = stride * static_cast<std::uint64_t>(std::llabs(height));
  }
  return layout;
}

}  // namespace

Bytes bitmapResource(const Bytes& file, const std::string& what) {
  ByteView view(file, what);
  if (file.size() < kFileHeaderSize + kCoreHeaderSize || file[0] != 'B' || file[1] != 'M') {
    throw FormatError(what + ": not a BMP file (no \"BM\" header)");
  }
  std::uint32_t pixelsAt = view.u32(10);
  DibLayout layout = dibLayout(view, kFileHeaderSize, what);
  std::size_t tableEnd = kFileHeaderSize + layout.tableEnd;
  // The second test keeps the subtraction in the third from wrapping.
  if (pixelsAt < tableEnd || pixelsAt > file.size() || file.size() - pixelsAt < layout.pixelBytes) {
    throw FormatError(what + ": the BMP file is cut short (its pixels do not fit in it)");
  }
  Bytes out(file.begin() + kFileHeaderSize, file.begin() + static_cast<std::ptrdiff_t>(tableEnd));
  out.insert(out.end(), file.begin() + pixelsAt, file.end());
  return out;
}

Bytes bmpFile(const Bytes& resource) {
  Bytes header = {'B', 'M'};
  put32(header, static_cast<std::uint32_t>(kFileHeaderSize + resource.size()));
  put32(header, 0);
  Bytes probe = header;
  // header has 10 bytes so far; the zeros fill the place of the pixel offset, which is known only
  // after dibLayout has read the resource.
  probe.resize(kFileHeaderSize, 0);
  probe.insert(probe.end(), resource.begin(), resource.end());
  DibLayout layout = dibLayout(ByteView(probe, "bitmap 1"), kFileHeaderSize, "bitmap 1");
  put32(header, static_cast<std::uint32_t>(kFileHeaderSize + layout.tableEnd));
  putBytes(header, resource);
  return header;
}

}  // namespace qpack
