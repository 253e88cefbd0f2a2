// The PNG reader (chunks, their order and CRCs, the five filters, Adam7,
// every colour type and bit depth) and the writer of the icon's PNG images.
#include "image/png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "data/deflate_data.h"

namespace qpack {
namespace {

const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kSignatureSize = sizeof kSignature;
constexpr std::size_t kIhdrSize = 13;
// A chunk's length is at most 2^31 - 1 (the PNG standard).
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

enum ColourType : std::uint8_t { Gray = 0, Rgb = 2, Palette = 3, GrayAlpha = 4, Rgba = 6 };

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t depth = 0;
  std::uint8_t colourType = 0;
  bool interlaced = false;
};

// Adam7's seven passes: where each starts and how far apart its pixels lie;
// without interlace, one pass over every pixel.
struct Pass {
  std::uint32_t x, y, dx, dy;
};
const Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
const Pass kWhole[] = {{0, 0, 1, 1}};

std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void putBe32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t crcOf(const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32(crc32(0, Z_NULL, 0), data, static_cast<uInt>(size)));
}

std::size_t channelsOf(std::uint8_t colourType) {
  switch (colourType) {
    case Rgb:
      return 3;
    case GrayAlpha:
      return 2;
    case Rgba:
      return 4;
    default:
      return 1;
  }
}

bool validDepth(std::uint8_t colourType, std::uint8_t depth) {
  switch (colourType) {
    case Gray:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case Palette:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case Rgb:
    case GrayAlpha:
    case Rgba:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// Bytes of one row of width pixels, its filter byte not counted.
std::size_t rowBytes(const Header& h, std::uint32_t width) {
  return (static_cast<std::size_t>(width) * channelsOf(h.colourType) * h.depth + 7) / 8;
}

std::uint32_t passExtent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

struct Chunks {
  Header header;
  Bytes palette;       // RGB triples
  Bytes transparency;  // tRNS as stored
  bool hasTransparency = false;
  Bytes compressed;  // the IDAT chunks' data, joined
};

Header readHeader(const std::uint8_t* d, std::uint32_t length, const std::string& what) {
  if (length != kIhdrSize) throw FormatError(what + ": its IHDR chunk has " + byteCount(length) + ", not 13");
  Header h;
  h.width = be32(d);
  h.height = be32(d + 4);
  h.depth = d[8];
  h.colourType = d[9];
  if (h.width == 0 || h.height == 0 || h.width > kMaxChunkLength || h.height > kMaxChunkLength) {
    throw FormatError(what + ": damaged: its header gives " + std::to_string(h.width) + " x " +
                      std::to_string(h.height) + " pixels");
  }
  if (h.width > kMaxPngSide || h.height > kMaxPngSide) {
    throw FormatError(what + ": " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                      " pixels; an icon is made from at most " + std::to_string(kMaxPngSide) + " pixels a side");
  }
  if (!validDepth(h.colourType, h.depth)) {
    throw FormatError(what + ": damaged: colour type " + std::to_string(h.colourType) + " with " +
                      std::to_string(h.depth) + " bits, which the PNG standard does not define");
  }
  if (d[10] != 0 || d[11] != 0 || d[12] > 1) {
    throw FormatError(what + ": damaged: compression method " + std::to_string(d[10]) + ", filter method " +
                      std::to_string(d[11]) + ", interlace method " + std::to_string(d[12]) +
                      " (the PNG standard defines 0, 0 and 0 or 1)");
  }
  h.interlaced = d[12] == 1;
  return h;
}

void readPalette(Chunks& c, const std::uint8_t* d, std::uint32_t length, const std::string& what) {
  if (c.header.colourType == Gray || c.header.colourType == GrayAlpha) {
    throw FormatError(what + ": damaged: a palette in a grayscale image");
  }
  if (!c.palette.empty()) throw FormatError(what + ": damaged: a second PLTE chunk");
  std::size_t entries = length / 3;
  std::size_t most = c.header.colourType == Palette ? (static_cast<std::size_t>(1) << c.header.depth) : 256;
  if (length % 3 != 0 || entries == 0 || entries > most) {
    throw FormatError(what + ": damaged: a PLTE chunk of " + byteCount(length) + " (3 for each of 1 to " +
                      std::to_string(most) + " colours)");
  }
  c.palette.assign(d, d + length);
}

void readTransparency(Chunks& c, const std::uint8_t* d, std::uint32_t length, const std::string& what) {
  const std::uint8_t type = c.header.colourType;
  if (type == GrayAlpha || type == Rgba) {
    throw FormatError(what + ": damaged: a tRNS chunk in an image with an alpha channel");
  }
  if (c.hasTransparency) throw FormatError(what + ": damaged: a second tRNS chunk");
  if (type == Palette && c.palette.empty()) throw FormatError(what + ": damaged: its tRNS chunk comes before PLTE");
  bool fits = type == Gray ? length == 2 : type == Rgb ? length == 6 : length <= c.palette.size() / 3;
  if (!fits) throw FormatError(what + ": damaged: a tRNS chunk of " + byteCount(length) + " for its colour type");
  c.transparency.assign(d, d + length);
  c.hasTransparency = true;
}

bool isChunkType(const std::uint8_t* t) {
  for (int i = 0; i < 4; ++i) {
    if (!((t[i] >= 'A' && t[i] <= 'Z') || (t[i] >= 'a' && t[i] <= 'z'))) return false;
  }
  return true;
}

// Walks the chunks to IEND: their CRCs, their order, the ones the pixels need.
Chunks readChunks(const Bytes& file, const std::string& what) {
  ByteView view(file, what);
  Chunks c;
  bool seenHeader = false;
  enum { BeforeData, InData, AfterData } data = BeforeData;
  for (std::size_t at = kSignatureSize;;) {
    if (!view.has(at, 8)) throw FormatError(what + ": cut short: it ends before its IEND chunk");
    const std::uint8_t* p = file.data() + at;
    const std::uint32_t length = be32(p);
    const std::uint8_t* type = p + 4;
    if (!isChunkType(type)) {
      throw FormatError(what + ": damaged: no chunk type at offset " + std::to_string(at + 4));
    }
    const std::string name(type, type + 4);
    if (length > kMaxChunkLength || !view.has(at + 8, static_cast<std::size_t>(length) + 4)) {
      throw FormatError(what + ": cut short: its " + name + " chunk at offset " + std::to_string(at) +
                        " runs past the end of the file");
    }
    const std::uint8_t* d = p + 8;
    if (crcOf(type, static_cast<std::size_t>(length) + 4) != be32(d + length)) {
      throw FormatError(what + ": damaged: the CRC of its " + name + " chunk at offset " + std::to_string(at) +
                        " does not match its data");
    }
    at += static_cast<std::size_t>(length) + 12;
    if (!seenHeader && name != "IHDR") throw FormatError(what + ": damaged: its first chunk is " + name + ", not IHDR");
    if (data == InData && name != "IDAT") data = AfterData;
    if (name == "IHDR") {
      if (seenHeader) throw FormatError(what + ": damaged: a second IHDR chunk");
      c.header = readHeader(d, length, what);
      seenHeader = true;
    } else if (name == "IEND") {
      break;
    } else if (name == "IDAT") {
      if (data == AfterData) throw FormatError(what + ": damaged: its IDAT chunks are not one run");
      data = InData;
      c.compressed.insert(c.compressed.end(), d, d + length);
    } else if (name == "PLTE" || name == "tRNS") {
      if (data != BeforeData) throw FormatError(what + ": damaged: its " + name + " chunk comes after the image data");
      if (name == "PLTE") readPalette(c, d, length, what);
      if (name == "tRNS") readTransparency(c, d, length, what);
    } else if (type[0] >= 'A' && type[0] <= 'Z') {
      // A critical chunk (upper-case first letter) that a decoder must know.
      throw FormatError(what + ": holds chunk " + name +
                        ", which the PNG standard does not define and which is marked "
                        "as needed to show the image");
    }
  }
  if (data == BeforeData) throw FormatError(what + ": damaged: no IDAT chunk (no image data)");
  if (c.header.colourType == Palette && c.palette.empty()) {
    throw FormatError(what + ": damaged: a palette image without a PLTE chunk");
  }
  return c;
}

std::uint8_t paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Undoes the filters of rows (each a filter byte and size bytes) in place;
// prior is the row above, none for the first. unit is the bytes of a pixel,
// at least 1.
void unfilterRows(std::uint8_t* rows, std::uint32_t count, std::size_t size, std::size_t unit,
                  const std::string& what) {
  const std::uint8_t* prior = nullptr;
  for (std::uint32_t r = 0; r < count; ++r) {
    std::uint8_t filter = rows[0];
    std::uint8_t* x = rows + 1;
    for (std::size_t i = 0; i < size; ++i) {
      int a = i >= unit ? x[i - unit] : 0;
      int b = prior ? prior[i] : 0;
      int c = prior && i >= unit ? prior[i - unit] : 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          x[i] = static_cast<std::uint8_t>(x[i] + a);
          break;
        case 2:
          x[i] = static_cast<std::uint8_t>(x[i] + b);
          break;
        case 3:
          x[i] = static_cast<std::uint8_t>(x[i] + (a + b) / 2);
          break;
        case 4:
          x[i] = static_cast<std::uint8_t>(x[i] + paeth(a, b, c));
          break;
        default:
          throw FormatError(what + ": damaged: a row with filter type " + std::to_string(filter) +
                            " (the PNG standard defines 0 to 4)");
      }
    }
    prior = x;
    rows += size + 1;
  }
}

// Sample index of a row at depth bits (1, 2, 4, 8 or 16).
std::uint32_t sampleAt(const std::uint8_t* row, std::size_t index, std::uint8_t depth) {
  if (depth == 16) return (static_cast<std::uint32_t>(row[2 * index]) << 8) | row[2 * index + 1];
  if (depth == 8) return row[index];
  std::size_t bit = index * depth;
  unsigned shift = 8 - depth - static_cast<unsigned>(bit % 8);
  return (row[bit / 8] >> shift) & ((1u << depth) - 1);
}

std::uint8_t eightBits(std::uint32_t sample, std::uint8_t depth) {
  if (depth == 16) return static_cast<std::uint8_t>((sample * 255 + 32767) / 65535);
  // 1, 2 and 4 bits: 255 is a multiple of their largest value.
  return static_cast<std::uint8_t>(sample * (255 / ((1u << depth) - 1)));
}

class PixelWriter {
 public:
  PixelWriter(const Chunks& c, RgbaImage& image, const std::string& what) : c_(c), image_(image), what_(what) {}

  // The pixel at index of a row, written at (x, y).
  void put(const std::uint8_t* row, std::size_t index, std::uint32_t x, std::uint32_t y) const {
    const Header& h = c_.header;
    const std::size_t n = channelsOf(h.colourType);
    std::uint32_t s[4];
    for (std::size_t k = 0; k < n; ++k) s[k] = sampleAt(row, index * n + k, h.depth);
    std::uint8_t* p = image_.pixels.data() + (static_cast<std::size_t>(y) * image_.width + x) * 4;
    switch (h.colourType) {
      case Gray:
        p[0] = p[1] = p[2] = eightBits(s[0], h.depth);
        p[3] = c_.hasTransparency && s[0] == stored16(0) ? 0 : 255;
        break;
      case GrayAlpha:
        p[0] = p[1] = p[2] = eightBits(s[0], h.depth);
        p[3] = eightBits(s[1], h.depth);
        break;
      case Rgb:
        for (int k = 0; k < 3; ++k) p[k] = eightBits(s[k], h.depth);
        p[3] = c_.hasTransparency && s[0] == stored16(0) && s[1] == stored16(1) && s[2] == stored16(2) ? 0 : 255;
        break;
      case Rgba:
        for (int k = 0; k < 4; ++k) p[k] = eightBits(s[k], h.depth);
        break;
      case Palette: {
        if (s[0] >= c_.palette.size() / 3) {
          throw FormatError(what_ + ": damaged: a pixel names colour " + std::to_string(s[0]) + " of a palette of " +
                            std::to_string(c_.palette.size() / 3));
        }
        for (int k = 0; k < 3; ++k) p[k] = c_.palette[s[0] * 3 + k];
        p[3] = s[0] < c_.transparency.size() ? c_.transparency[s[0]] : 255;
        break;
      }
    }
  }

 private:
  // tRNS's gray or RGB samples: 16 bits each, whatever the depth.
  std::uint32_t stored16(std::size_t k) const {
    return (static_cast<std::uint32_t>(c_.transparency[2 * k]) << 8) | c_.transparency[2 * k + 1];
  }

  const Chunks& c_;
  RgbaImage& image_;
  const std::string& what_;
};

}  // namespace

bool hasPngSignature(const std::uint8_t* data, std::size_t size) {
  return size >= kSignatureSize && std::equal(kSignature, kSignature + kSignatureSize, data);
}

RgbaImage readPng(const Bytes& file, const std::string& what) {
  if (!hasPngSignature(file.data(), file.size())) throw FormatError(what + ": not a PNG file (no PNG signature)");
  const Chunks c = readChunks(file, what);
  const Header& h = c.header;
  const Pass* passes = h.interlaced ? kAdam7 : kWhole;
  const std::size_t passCount = h.interlaced ? 7 : 1;
  std::size_t expected = 0;
  for (std::size_t i = 0; i < passCount; ++i) {
    std::uint32_t w = passExtent(h.width, passes[i].x, passes[i].dx);
    std::uint32_t rows = passExtent(h.height, passes[i].y, passes[i].dy);
    if (w != 0 && rows != 0) expected += rows * (rowBytes(h, w) + 1);
  }
  Bytes raw =
      inflateData(c.compressed.data(), c.compressed.size(), DeflateFraming::Zlib, expected, what + ": its image data");
  if (raw.size() != expected) {
    throw FormatError(what + ": cut short: its image data inflates to " + byteCount(raw.size()) + "; " +
                      std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels need " +
                      std::to_string(expected));
  }
  RgbaImage image{h.width, h.height, Bytes(static_cast<std::size_t>(h.width) * h.height * 4)};
  PixelWriter writer(c, image, what);
  const std::size_t unit = std::max<std::size_t>(1, channelsOf(h.colourType) * h.depth / 8);
  std::uint8_t* at = raw.data();
  for (std::size_t i = 0; i < passCount; ++i) {
    const Pass& pass = passes[i];
    std::uint32_t w = passExtent(h.width, pass.x, pass.dx);
    std::uint32_t rows = passExtent(h.height, pass.y, pass.dy);
    if (w == 0 || rows == 0) continue;  // an empty pass has no rows, not even their filter bytes
    const std::size_t size = rowBytes(h, w);
    unfilterRows(at, rows, size, unit, what);
    for (std::uint32_t r = 0; r < rows; ++r, at += size + 1) {
      for (std::uint32_t k = 0; k < w; ++k) writer.put(at + 1, k, pass.x + k * pass.dx, pass.y + r * pass.dy);
    }
  }
  return image;
}

namespace {

void putChunk(Bytes& out, const char* type, const Bytes& data) {
  putBe32(out, static_cast<std::uint32_t>(data.size()));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  putBytes(out, data);
  putBe32(out, crcOf(out.data() + start, out.size() - start));
}

// Filter type filter of row x (prior the row above, or none) into out.
void filterRow(std::uint8_t filter, const std::uint8_t* x, const std::uint8_t* prior, std::size_t size,
               std::size_t unit, std::uint8_t* out) {
  for (std::size_t i = 0; i < size; ++i) {
    int a = i >= unit ? x[i - unit] : 0;
    int b = prior ? prior[i] : 0;
    int c = prior && i >= unit ? prior[i - unit] : 0;
    int predicted = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? paeth(a, b, c) : 0;
    out[i] = static_cast<std::uint8_t>(x[i] - predicted);
  }
}

std::uint64_t signedSum(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
  return sum;
}

}  // namespace

Bytes writePng(const RgbaImage& image) {
  Bytes out(kSignature, kSignature + kSignatureSize);
  Bytes header;
  putBe32(header, image.width);
  putBe32(header, image.height);
  header.insert(header.end(), {8, Rgba, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
  putChunk(out, "IHDR", header);
  const std::size_t size = static_cast<std::size_t>(image.width) * 4;
  Bytes raw;
  raw.reserve((size + 1) * image.height);
  std::vector<std::uint8_t> trial(size), best(size);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.pixels.data() + y * size;
    const std::uint8_t* prior = y == 0 ? nullptr : row - size;
    std::uint8_t chosen = 0;
    std::uint64_t least = 0;
    for (std::uint8_t filter = 0; filter <= 4; ++filter) {
      filterRow(filter, row, prior, size, 4, trial.data());
      std::uint64_t sum = signedSum(trial.data(), size);
      if (filter == 0 || sum < least) {
        chosen = filter;
        least = sum;
        best.swap(trial);
      }
    }
    raw.push_back(chosen);
    raw.insert(raw.end(), best.begin(), best.end());
  }
  putChunk(out, "IDAT", deflateData(raw.data(), raw.size(), DeflateFraming::Zlib));
  putChunk(out, "IEND", {});
  return out;
}

}  // namespace qpack
