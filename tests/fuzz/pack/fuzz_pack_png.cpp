// The PNG reader on any file: what it accepts is an image within the size
// limit whose pixels our writer stores and reads back unchanged, and the
// icon made from it holds the sizes it reaches, each image one that the icon
// file reader and a PNG or DIB reading take. An input the reader refuses is
// read once more with its chunks' CRCs made to fit: a mutation seldom keeps
// a CRC right, and the code behind the check would otherwise stay unreached.
#include <zlib.h>

#include "image/icon_file.h"
#include "image/png.h"
#include "pack_fuzz_support.h"

using namespace qpack;

namespace {

// Icons are made from images up to this many pixels: the scaling of a larger
// one takes longer than an input should under the sanitizers.
constexpr std::size_t kMostPixelsScaled = 1 << 20;

void checkIcon(const RgbaImage& image) {
  std::vector<IconImage> icon = iconFromPicture(image);
  std::vector<std::uint32_t> sizes = iconSizesFor(std::max(image.width, image.height));
  FUZZ_CHECK(icon.size() == sizes.size());
  for (std::size_t i = 0; i < icon.size(); ++i) {
    FUZZ_CHECK(sizes[i] >= 1 && sizes[i] <= 256 && (i == 0 || sizes[i] < sizes[i - 1]));
    FUZZ_CHECK(icon[i].width == static_cast<std::uint8_t>(sizes[i]) && icon[i].height == icon[i].width);
    if (sizes[i] >= kSmallestPngIconImage) {
      RgbaImage entry = readPng(icon[i].data, "entry.png");
      FUZZ_CHECK(entry.width == sizes[i] && entry.height == sizes[i]);
    } else {
      FUZZ_CHECK(icon[i].data.size() == 40 + sizes[i] * sizes[i] * 4 + (sizes[i] + 31) / 32 * 4 * sizes[i]);
    }
  }
  Bytes file = icoFile(icon);
  FUZZ_CHECK(icoFile(readIconFile(file, "icon.ico")) == file);
}

// The file with each chunk's CRC set to its type's and data's, up to the
// first chunk that runs past the end.
Bytes withCrcsThatFit(Bytes file) {
  for (std::size_t at = 8; at + 12 <= file.size();) {
    std::size_t length = (std::size_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    if (length > file.size() - at - 12) break;
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, file.data() + at + 4, static_cast<uInt>(length + 4)));
    for (int i = 0; i < 4; ++i) file[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += length + 12;
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes file(data, data + size);
  RgbaImage image;
  try {
    image = readPng(file, "fuzz.png");
  } catch (const FormatError&) {
    try {
      image = readPng(withCrcsThatFit(file), "fuzz.png");
    } catch (const FormatError&) {
      return 0;
    }
  }
  FUZZ_CHECK(image.width >= 1 && image.width <= kMaxPngSide && image.height >= 1 && image.height <= kMaxPngSide);
  FUZZ_CHECK(image.pixels.size() == std::size_t{image.width} * image.height * 4);
  Bytes written = writePng(image);
  RgbaImage back = readPng(written, "written.png");
  FUZZ_CHECK(back.width == image.width && back.height == image.height && back.pixels == image.pixels);
  if (image.pixels.size() / 4 <= kMostPixelsScaled) checkIcon(image);
  return 0;
}
