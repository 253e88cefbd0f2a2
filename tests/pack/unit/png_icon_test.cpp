// The PNG reader and writer, the scaling onto squares and the icon made
// from a picture. The PNG fixtures are built here, chunk by chunk, from
// samples that a pattern gives for each pixel.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "data/deflate_data.h"
#include "image/icon_file.h"
#include "image/png.h"
#include "test_support.h"

namespace qpack {
namespace {

// Appends v most significant byte first, the byte order PNG uses for its lengths, sizes and CRCs.
// 0x0102 comes out as 00 00 01 02.
void putBe32(Bytes& out, std::uint32_t v) {
  // The counter has to be signed: the loop ends when shift falls from 0 to -8, and an unsigned one
  // would wrap round instead.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Lays out one chunk as length, type, data, CRC. The length counts the data alone while the CRC
// covers type and data, which is why body starts with the type. A chunk therefore takes 12 bytes
// more than its data, and an empty IEND is exactly 12 bytes; the offsets in the damage tests rest
// on that.
Bytes chunk(const std::string& type, const Bytes& data) {
  Bytes out;
  putBe32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type.begin(), type.end());
  putBytes(body, data);
  putBytes(out, body);
  putBe32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  return out;
}

// The 13 data bytes make a chunk of 25, so whatever follows IHDR in a file starts at offset 8 + 25
// = 33. Values are written unchecked, which lets the refusal test ask for sizes, colour types and
// interlace methods that no valid file has.
Bytes ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t type, std::uint8_t interlace = 0) {
  Bytes d;
  putBe32(d, w);
  putBe32(d, h);
  d.insert(d.end(), {depth, type, 0, 0, interlace});
  return chunk("IHDR", d);
}

// Puts the chunks after the signature in the order given and checks nothing, so tests can leave
// chunks out, double them or misplace them.
Bytes png(const std::vector<Bytes>& chunks) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const Bytes& c : chunks) putBytes(out, c);
  return out;
}

// Compresses filtered rows, such as those from scanlines, into a single chunk. A test that wants
// several IDAT chunks calls this once for each, and each then holds a complete zlib stream of its
// own.
Bytes idat(const Bytes& raw) { return chunk("IDAT", deflateData(raw.data(), raw.size(), DeflateFraming::Zlib)); }

// Samples stored for each pixel: 3 for RGB, 2 for gray with alpha, 4 for RGBA. Gray and palette
// images have one, the latter an index and not a colour.
std::size_t channels(std::uint8_t type) { return type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1; }

// A sample of pixel (x, y), channel k, at depth bits: a pattern that reaches
// the depth's every bit.
using Pattern = std::function<std::uint32_t(std::uint32_t x, std::uint32_t y, std::size_t k)>;
// The multipliers are all odd, so at depth 1 the pattern is the parity of x + y + k, a
// checkerboard. At depth 8, pixel (1, 0) gives 40503 % 256 = 55 for channel 0 and 65516 % 256 =
// 236 for channel 1. The modulus keeps each sample within its depth, which the bit packing in
// scanlines relies on.
Pattern defaultPattern(std::uint8_t depth) {
  return [depth](std::uint32_t x, std::uint32_t y, std::size_t k) {
    return static_cast<std::uint32_t>((x * 40503u + y * 9973u + k * 25013u) % (1u << depth));
  };
}

// Rows of samples packed at depth, each row filtered with filter type
// (row + filterShift) % 5, Adam7's passes when interlaced.
Bytes scanlines(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t type, bool interlaced,
                const Pattern& sample) {
  // One pass over the image: the first pixel it takes, and its steps across and down.
  struct P {
    std::uint32_t x, y, dx, dy;
  };
  // An image without interlacing is treated as one pass that visits each pixel, so the same loop
  // serves both layouts. The order of the seven Adam7 passes is the order of their rows in the
  // stream.
  const std::vector<P> passes = interlaced ? std::vector<P>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                           : std::vector<P>{{0, 0, 1, 1}};
  const std::size_t n = channels(type);
  // Distance in bytes to the matching byte of the pixel on the left, which the filters predict
  // from. It is 6 for 16-bit RGB; for depths below 8 several pixels share a byte and the distance
  // is held at 1, as 0 would make a byte predict itself.
  const std::size_t unit = std::max<std::size_t>(1, n * depth / 8);
  Bytes out;
  // Runs on through all passes and is not reset. As r grows along with it, the filter moves by two
  // for each row: 0, 2, 4, 1, 3, so any five successive rows of a pass use all five filters.
  int filterShift = 0;
  for (const P& p : passes) {
    // The rows are kept unfiltered until the pass is complete, because the filters predict from
    // the original bytes of the row above, not from its filtered ones.
    std::vector<Bytes> rows;
    for (std::uint32_t y = p.y; y < h; y += p.dy) {
      Bytes row;
      // The accumulator starts afresh for each row, since a PNG row always begins on a byte
      // boundary.
      std::uint32_t bits = 0, used = 0;
      for (std::uint32_t x = p.x; x < w; x += p.dx) {
        for (std::size_t k = 0; k < n; ++k) {
          std::uint32_t s = sample(x, y, k);
          // A 16-bit sample is written directly, high byte first; it would step over the used == 8
          // test that empties the accumulator.
          if (depth == 16) {
            row.push_back(static_cast<std::uint8_t>(s >> 8));
            row.push_back(static_cast<std::uint8_t>(s));
            continue;
          }
          // Samples enter from the right, so the leftmost pixel ends up in the highest bits. A
          // sample wider than depth would overwrite its neighbours here.
          bits = (bits << depth) | s;
          used += depth;
          if (used == 8) {
            row.push_back(static_cast<std::uint8_t>(bits));
            bits = used = 0;
          }
        }
      }
      // A last partial byte is moved up and padded with zeros below. 13 pixels of 1 bit leave 5
      // bits after the first byte, which are shifted by 3.
      if (used != 0) row.push_back(static_cast<std::uint8_t>(bits << (8 - used)));
      // A pass that starts to the right of a narrow image has no pixels and must add nothing, not
      // even a filter byte. For a width of 1 this drops the passes that start at x = 4, 2 or 1.
      if (!row.empty()) rows.push_back(row);
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::uint8_t filter = static_cast<std::uint8_t>((r + filterShift++) % 5);
      const Bytes& x = rows[r];
      out.push_back(filter);
      for (std::size_t i = 0; i < x.size(); ++i) {
        // Neighbours outside the pass count as zero: a is the byte to the left, b the one above,
        // and c the one above a. The row above is the previous row of the same pass, not of the
        // picture.
        int a = i >= unit ? x[i - unit] : 0, b = r > 0 ? rows[r - 1][i] : 0;
        int c = r > 0 && i >= unit ? rows[r - 1][i - unit] : 0;
        // Distances of a, b and c from the estimate a + b - c, with the estimate cancelled out of
        // the first two. Ties go to a, then b, then c; the reader has to break them the same way
        // or the bytes come out different.
        int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        int predicted[] = {0, a, b, (a + b) / 2, paeth};
        // The difference is kept modulo 256: a byte 3 predicted as 10 is stored as 249, and adding
        // 10 back gives 3 again.
        out.push_back(static_cast<std::uint8_t>(x[i] - predicted[filter]));
      }
    }
  }
  return out;
}

// The 8-bit value of a sample as the PNG standard scales it.
std::uint8_t scaled(std::uint32_t s, std::uint8_t depth) {
  // Rounds to the nearest value, which at 16 bits is not the same as taking the high byte: sample
  // 129 has high byte 0, yet 129 / 257 is just over one half and becomes 1. At 2 bits, sample 1
  // becomes 85.
  return static_cast<std::uint8_t>((s * 255.0) / ((1u << depth) - 1) + 0.5);
}

Bytes paletteOf(std::size_t entries) {
  Bytes p;
  // Green falls by one for each entry, so no two colours of a palette of up to 256 are equal and a
  // wrong index shows up as a wrong colour.
  for (std::size_t i = 0; i < entries; ++i) p.insert(p.end(), {std::uint8_t(i * 3), std::uint8_t(255 - i), 7});
  return p;
}

struct DecodeCase {
  std::uint8_t type, depth;
  bool interlaced;
};

TEST(Png, EveryColourTypeBitDepthAndInterlaceReads) {
  // Fifteen combinations of colour type and depth, each plain and interlaced, make 30 cases; with
  // four sizes the test reads 120 images.
  std::vector<DecodeCase> cases;
  for (bool interlaced : {false, true}) {
    for (std::uint8_t depth : {1, 2, 4, 8, 16}) cases.push_back({0, depth, interlaced});
    for (std::uint8_t depth : {1, 2, 4, 8}) cases.push_back({3, depth, interlaced});
    for (std::uint8_t type : {2, 4, 6}) {
      for (std::uint8_t depth : {8, 16}) cases.push_back({type, depth, interlaced});
    }
  }
  // Odd sizes: rows that end inside a byte, Adam7 passes of one pixel and
  // empty ones.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{13, 11}, {1, 1}, {3, 2}, {9, 1}};
  for (const DecodeCase& c : cases) {
    for (auto [w, h] : sizes) {
      const std::string name = "type " + std::to_string(c.type) + ", " + std::to_string(c.depth) + " bits" +
                               (c.interlaced ? ", Adam7, " : ", ") + std::to_string(w) + " x " + std::to_string(h);
      Pattern sample = defaultPattern(c.depth);
      // Palettes of 2, 4, 16 and 32 colours for depths 1, 2, 4 and 8. At 8 bits the palette is
      // smaller than the depth allows, which is valid as long as no pixel names a missing entry.
      const std::size_t entries = std::size_t{1} << std::min<int>(c.depth, 5);
      // The default pattern would reach index 255 at 8 bits, beyond the 32 colours there are, so
      // palette images get indexes held below entries.
      if (c.type == 3) sample = [&](std::uint32_t x, std::uint32_t y, std::size_t) { return (x + 3 * y) % entries; };
      std::vector<Bytes> chunks = {ihdr(w, h, c.depth, c.type, c.interlaced)};
      if (c.type == 3) chunks.push_back(chunk("PLTE", paletteOf(entries)));
      chunks.push_back(chunk("tEXt", {'a', 0, 'b'}));  // ancillary: passed over
      chunks.push_back(idat(scanlines(w, h, c.depth, c.type, c.interlaced, sample)));
      chunks.push_back(chunk("IEND", {}));
      RgbaImage image = readPng(png(chunks), "t.png");
      // The size checks are ASSERTs because the loops below index the pixels by w and h, and would
      // read outside a smaller image.
      ASSERT_EQ(image.width, w) << name;
      ASSERT_EQ(image.height, h) << name;
      const Bytes palette = paletteOf(entries);
      for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
          const std::uint8_t* p = image.pixels.data() + (y * w + x) * 4;
          // The expected pixel is worked out from the sample pattern, not from the encoded rows.
          // Images without alpha must come back with alpha 255.
          std::uint8_t want[4];
          if (c.type == 3) {
            std::uint32_t i = sample(x, y, 0);
            want[0] = palette[3 * i], want[1] = palette[3 * i + 1], want[2] = palette[3 * i + 2], want[3] = 255;
          } else if (c.type == 0 || c.type == 4) {
            want[0] = want[1] = want[2] = scaled(sample(x, y, 0), c.depth);
            want[3] = c.type == 4 ? scaled(sample(x, y, 1), c.depth) : 255;
          } else {
            for (std::size_t k = 0; k < 3; ++k) want[k] = scaled(sample(x, y, k), c.depth);
            want[3] = c.type == 6 ? scaled(sample(x, y, 3), c.depth) : 255;
          }
          ASSERT_EQ(Bytes(p, p + 4), Bytes(want, want + 4)) << name << " at " << x << ", " << y;
        }
      }
    }
  }
}

TEST(Png, TransparencyChunksMakePixelsTransparent) {
  struct Case {
    std::uint8_t type, depth;
    Bytes trns;
    Pattern sample;
    std::function<bool(std::uint32_t x, std::uint32_t y)> transparent;
    std::function<std::uint8_t(std::uint32_t x)> alpha;  // palette: each entry's alpha
  };
  // Column 4 of the five repeats the value of column 0, so each value's alpha is also checked
  // where a row wraps round.
  auto column = [](std::uint32_t x, std::uint32_t, std::size_t) { return x % 4; };
  // A gray or RGB key holds two bytes for each channel whatever the depth. 0x1234 and 0x1235 both
  // scale to 18 at 8 bits, so the comparison has to use the full 16-bit samples. In the RGB case
  // the red sample is 1 everywhere and only the diagonal holds 1, 2, 3, so all three channels must
  // match.
  const Case cases[] = {
      {0, 2, {0, 3}, column, [](std::uint32_t x, std::uint32_t) { return x % 4 == 3; }, nullptr},
      {0,
       16,
       {0x12, 0x34},
       [](std::uint32_t x, std::uint32_t, std::size_t) { return x == 1 ? 0x1234u : 0x1235u; },
       [](std::uint32_t x, std::uint32_t) { return x == 1; },
       nullptr},
      {2,
       16,
       {0, 1, 0, 2, 0, 3},
       [](std::uint32_t x, std::uint32_t y, std::size_t k) { return x == y ? static_cast<std::uint32_t>(k + 1) : 1u; },
       [](std::uint32_t x, std::uint32_t y) { return x == y; },
       nullptr},
      // Entries past the chunk's end stay opaque.
      {3,
       4,
       {0, 128},
       column,
       nullptr,
       [](std::uint32_t x) {
         return std::uint8_t(x % 4 == 0 ? 0 : x % 4 == 1 ? 128 : 255);
       }},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> chunks = {ihdr(5, 4, c.depth, c.type)};
    if (c.type == 3) chunks.push_back(chunk("PLTE", paletteOf(4)));
    chunks.push_back(chunk("tRNS", c.trns));
    chunks.push_back(idat(scanlines(5, 4, c.depth, c.type, false, c.sample)));
    chunks.push_back(chunk("IEND", {}));
    RgbaImage image = readPng(png(chunks), "t.png");
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 5; ++x) {
        std::uint8_t alpha = image.pixels[(y * 5 + x) * 4 + 3];
        // alpha is tested first because the palette case leaves transparent empty, and calling an
        // empty std::function throws.
        std::uint8_t want = c.alpha ? c.alpha(x) : c.transparent(x, y) ? 0 : 255;
        EXPECT_EQ(alpha, want) << "type " << int(c.type) << " at " << x << ", " << y;
      }
    }
  }
}

// Refused with a message that begins with the file's name and holds message.
template <typename F>
void expectRefusal(F f, const std::string& file, const std::string& message) {
  // Only FormatError counts as a refusal; another exception leaves this function and fails the
  // test. rfind from position 0 can match only at the start of the text, so the file's name must
  // come first there.
  try {
    f();
    ADD_FAILURE() << message << ": accepted";
  } catch (const FormatError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind(file + ": ", 0), 0u) << text;
    EXPECT_NE(text.find(message), std::string::npos) << message << ": " << text;
  }
}

TEST(Png, DamagedCutShortAndTooLargeFilesAreRefused) {
  // Three rows of one filter byte and 4 x 4 sample bytes make 51 bytes, the figure the messages
  // about too little and too much data expect.
  const Bytes raw = scanlines(4, 3, 8, 6, false, defaultPattern(8));
  const Bytes good = png({ihdr(4, 3, 8, 6), idat(raw), chunk("IEND", {})});
  // The undamaged file must read first; otherwise the refusals below could have a cause other than
  // the damage each case adds.
  ASSERT_EQ(readPng(good, "logo.png").width, 4u);
  Bytes badCrc = good;
  badCrc[8 + 8 + 3] ^= 1;  // a byte of IHDR's width
  Bytes badData = good;
  // The IDAT data starts at 41, and the two bytes skipped are the zlib header, so the changed bit
  // lies in the first byte of compressed data.
  badData[8 + 25 + 8 + 2] ^= 0x40;  // inside the deflate stream, its CRC made to fit
  {
    // Only the lowest byte of the length is read, which is enough while the compressed data stays
    // below 256 bytes. The new CRC covers type and data and goes right after them, so the reader
    // gets past its CRC check and has to find the damage while inflating.
    std::size_t at = 8 + 25, length = ByteView(good, "g").u8(at + 3);
    Bytes body(badData.begin() + at + 4, badData.begin() + at + 8 + length);
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int i = 0; i < 4; ++i) badData[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  }
  Bytes badFilter = raw;
  // The first byte of the rows is a filter type, and the defined ones end at 4.
  badFilter[0] = 5;
  Bytes shortData(raw.begin(), raw.end() - 1);
  Bytes longData = raw;
  longData.push_back(0);
  // Indexes 0 to 3 across each row: valid with a palette of 4, one too many for a palette of 3.
  Bytes palette3 = scanlines(4, 3, 8, 3, false, [](std::uint32_t x, std::uint32_t, std::size_t) { return x; });
  // The cuts follow the chunk sizes: 12 bytes off the end remove IEND exactly, 20 also take the
  // last 8 of the IDAT chunk, and 20 bytes from the start end inside IHDR. Where only the header
  // is bad, the rows still belong to a 4 x 3 image, so the complaint about the header must come
  // before any about the amount of data.
  const std::pair<Bytes, const char*> cases[] = {
      {Bytes(good.begin(), good.begin() + 7), "not a PNG file"},
      {Bytes(good.begin(), good.end() - 12), "cut short: it ends before its IEND chunk"},
      {Bytes(good.begin(), good.end() - 20), "cut short: its IDAT chunk at offset 33 runs past the end"},
      {Bytes(good.begin(), good.begin() + 20), "cut short: its IHDR chunk at offset 8"},
      {badCrc, "damaged: the CRC of its IHDR chunk at offset 8 does not match its data"},
      {badData, "its image data"},
      {png({ihdr(4097, 1, 8, 6), idat(raw), chunk("IEND", {})}),
       "4097 x 1 pixels; an icon is made from at most 4096 pixels a side"},
      {png({ihdr(1, 5000, 1, 0), idat(raw), chunk("IEND", {})}), "1 x 5000 pixels; an icon is made from at most 4096"},
      {png({ihdr(0, 3, 8, 6), idat(raw), chunk("IEND", {})}), "damaged: its header gives 0 x 3 pixels"},
      {png({ihdr(4, 3, 16, 3), idat(raw), chunk("IEND", {})}), "colour type 3 with 16 bits"},
      {png({ihdr(4, 3, 8, 5), idat(raw), chunk("IEND", {})}), "colour type 5 with 8 bits"},
      {png({ihdr(4, 3, 8, 6, 2), idat(raw), chunk("IEND", {})}), "interlace method 2"},
      {png({idat(raw), ihdr(4, 3, 8, 6), chunk("IEND", {})}), "its first chunk is IDAT, not IHDR"},
      {png({ihdr(4, 3, 8, 6), ihdr(4, 3, 8, 6), idat(raw), chunk("IEND", {})}), "a second IHDR chunk"},
      {png({ihdr(4, 3, 8, 6), chunk("IEND", {})}), "no IDAT chunk"},
      {png({ihdr(4, 3, 8, 6), chunk("ABCD", {}), idat(raw), chunk("IEND", {})}), "holds chunk ABCD"},
      {png({ihdr(4, 3, 8, 6), idat(shortData), chunk("IEND", {})}),
       "cut short: its image data inflates to 50 bytes; 4 x 3 pixels need 51"},
      {png({ihdr(4, 3, 8, 6), idat(longData), chunk("IEND", {})}), "inflates to more than 51 bytes"},
      {png({ihdr(4, 3, 8, 6), idat(badFilter), chunk("IEND", {})}), "a row with filter type 5"},
      {png({ihdr(4, 3, 8, 6), idat(Bytes(raw.begin(), raw.begin() + 20)), chunk("tEXt", {}),
            idat(Bytes(raw.begin() + 20, raw.end())), chunk("IEND", {})}),
       "its IDAT chunks are not one run"},
      {png({ihdr(4, 3, 8, 3), idat(palette3), chunk("IEND", {})}), "a palette image without a PLTE chunk"},
      {png({ihdr(4, 3, 8, 3), chunk("PLTE", paletteOf(3)), idat(palette3), chunk("IEND", {})}),
       "a pixel names colour 3 of a palette of 3"},
      {png({ihdr(4, 3, 8, 0), chunk("PLTE", paletteOf(3)), idat(palette3), chunk("IEND", {})}),
       "a palette in a grayscale image"},
      {png({ihdr(4, 3, 2, 3), chunk("PLTE", paletteOf(5)), idat(palette3), chunk("IEND", {})}),
       "a PLTE chunk of 15 bytes (3 for each of 1 to 4 colours)"},
      {png({ihdr(4, 3, 8, 3), chunk("tRNS", {1}), chunk("PLTE", paletteOf(4)), idat(palette3), chunk("IEND", {})}),
       "its tRNS chunk comes before PLTE"},
      {png({ihdr(4, 3, 8, 3), chunk("PLTE", paletteOf(2)), chunk("tRNS", {1, 2, 3}), idat(palette3),
            chunk("IEND", {})}),
       "a tRNS chunk of 3 bytes for its colour type"},
      {png({ihdr(4, 3, 8, 6), chunk("tRNS", {0, 1}), idat(raw), chunk("IEND", {})}),
       "a tRNS chunk in an image with an alpha channel"},
      {png({ihdr(4, 3, 8, 6), idat(raw), chunk("PLTE", paletteOf(2)), chunk("IEND", {})}),
       "its PLTE chunk comes after the image data"},
  };
  for (const auto& [file, message] : cases) {
    expectRefusal([&] { readPng(file, "logo.png"); }, "logo.png", message);
  }
}

// Fills colours and alpha alike with values from 0 to 250. In the 256 x 256 image pixel 62 gets
// alpha 251 * 131 % 251 = 0 while its red is 109, so a writer that cleared the colours of
// transparent pixels would fail the round trip.
RgbaImage patterned(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, Bytes(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 131 % 251);
  return image;
}

TEST(Png, WrittenImagesReadBackAsThePixels) {
  for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{1, 1}, {256, 256}, {17, 3}}) {
    RgbaImage image = patterned(w, h);
    Bytes file = writePng(image);
    RgbaImage back = readPng(file, "written.png");
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_EQ(back.pixels, image.pixels) << w << " x " << h;
  }
  // A smooth picture: the filters must pay, or a 256-pixel icon image grows.
  RgbaImage smooth{256, 256, Bytes(256 * 256 * 4)};
  for (std::uint32_t y = 0; y < 256; ++y) {
    for (std::uint32_t x = 0; x < 256; ++x) {
      std::uint8_t* p = smooth.pixels.data() + (y * 256 + x) * 4;
      // Red and green change by one step along a row or column, which suits the filters, while x ^
      // y keeps blue from being a plain ramp.
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = 255;
    }
  }
  Bytes file = writePng(smooth);
  EXPECT_EQ(readPng(file, "smooth.png").pixels, smooth.pixels);
  // The raw pixels take 262144 bytes, so the limit asks for less than about a sixth of that.
  EXPECT_LT(file.size(), 40000u) << "256 x 256 RGBA in " << file.size() << " bytes";
}

// Each value reads as 0xRRGGBBAA, whatever the byte order of the machine. The number of values
// must be w * h; it is not checked.
RgbaImage pixels(std::uint32_t w, std::uint32_t h, std::vector<std::uint32_t> rgba) {
  RgbaImage image{w, h, {}};
  for (std::uint32_t v : rgba) {
    for (int shift = 24; shift >= 0; shift -= 8) image.pixels.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  return image;
}

TEST(SquareScaled, AreasAveragedWithTheirAlpha) {
  struct Case {
    const char* name;
    RgbaImage source;
    std::uint32_t size;
    RgbaImage expected;
  };
  // Red at alpha 255 and green at 85 weigh 340 together: red is 255 * 255 / 340 = 191 (BF), green
  // 255 * 85 / 340 = 64 (40). Alpha is 340 / 4 = 85 (55), over four pixels and not two, because
  // the 2 x 1 source is padded to a square. In three to two, a target pixel spans 1.5 source
  // pixels: (0 + 90 / 2) / 1.5 = 30 (1E) and (90 / 2 + 180) / 1.5 = 150 (96).
  const Case cases[] = {
      // A transparent pixel lends no colour: red stays red, a quarter opaque.
      {"one red of four", pixels(2, 2, {0xFF000000 | 255, 0x00FF0000, 0x00FF0000, 0x00FF0000}), 1,
       pixels(1, 1, {0xFF000040})},
      {"alpha weights the colours", pixels(2, 1, {0xFF000000 | 255, 0x0000FF00 | 85}), 1, pixels(1, 1, {0xBF004055})},
      // Source pixels cut by a target pixel count by their covered share.
      {"three to two",
       pixels(3, 3,
              {0x000000FF, 0x5A5A5AFF, 0xB4B4B4FF, 0x000000FF, 0x5A5A5AFF, 0xB4B4B4FF, 0x000000FF, 0x5A5A5AFF,
               0xB4B4B4FF}),
       2, pixels(2, 2, {0x1E1E1EFF, 0x969696FF, 0x1E1E1EFF, 0x969696FF})},
      {"the same size", pixels(2, 2, {0x12345678, 0x9ABCDEF0, 0x01020301, 0x00000000}), 2,
       pixels(2, 2, {0x12345678, 0x9ABCDEF0, 0x01020301, 0x00000000})},
      // Not square: centred on a transparent square.
      {"wide, centred with the odd row below", pixels(2, 1, {0x102030FF, 0x405060FF}), 2,
       pixels(2, 2, {0x102030FF, 0x405060FF, 0, 0})},
      {"tall, centred with the odd column on the right", pixels(1, 2, {0x102030FF, 0x405060FF}), 2,
       pixels(2, 2, {0x102030FF, 0, 0x405060FF, 0})},
  };
  for (const Case& c : cases) {
    RgbaImage out = squareScaled(c.source, c.size);
    EXPECT_EQ(out.width, c.expected.width) << c.name;
    EXPECT_EQ(out.height, c.expected.height) << c.name;
    EXPECT_EQ(out.pixels, c.expected.pixels) << c.name;
  }
}

TEST(IconFromPicture, SizesDownToTheSourceNeverEnlarged) {
  // The largest size is the source's own side, capped at 256, followed by those of 48, 32 and 16
  // that are smaller. 100 therefore leads its list, 48 is not listed twice, and a side below 16
  // gives itself alone.
  const std::pair<std::uint32_t, std::vector<std::uint32_t>> cases[] = {
      {4096, {256, 48, 32, 16}},
      {256, {256, 48, 32, 16}},
      {100, {100, 48, 32, 16}},
      {48, {48, 32, 16}},
      {40, {40, 32, 16}},
      {17, {17, 16}},
      {16, {16}},
      {1, {1}},
  };
  for (const auto& [side, sizes] : cases) EXPECT_EQ(iconSizesFor(side), sizes) << side;
}

TEST(IconFromPicture, LargeImagesArePngAndSmallOnesDibsWithTheirMask) {
  // 300 x 200: transparent above and below; the top left pixel of the
  // picture red, the rest half-transparent blue.
  RgbaImage picture{300, 200, Bytes(300 * 200 * 4)};
  for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
    picture.pixels[i + 2] = 255;
    picture.pixels[i + 3] = 128;
  }
  std::vector<IconImage> images = iconFromPicture(picture);
  ASSERT_EQ(images.size(), 4u);
  // An icon entry keeps its width in one byte, where 0 stands for 256.
  const std::uint8_t widths[] = {0, 48, 32, 16};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(images[i].width, widths[i]);
    EXPECT_EQ(images[i].height, widths[i]);
    EXPECT_EQ(images[i].planes, 1);
    EXPECT_EQ(images[i].bitCount, 32);
  }
  // The 256 and 48 pixel images are stored as PNG files, so they are read back and compared with
  // the scaled picture directly.
  for (std::size_t i = 0; i < 2; ++i) {
    RgbaImage png = readPng(images[i].data, "entry");
    std::uint32_t side = i == 0 ? 256 : 48;
    EXPECT_EQ(png.width, side);
    EXPECT_EQ(png.pixels, squareScaled(picture, side).pixels);
  }
  for (std::size_t i = 2; i < 4; ++i) {
    // The width byte can serve as the side here because neither of these two images is the 256
    // one, whose byte is 0.
    const std::uint32_t side = widths[i];
    const Bytes& dib = images[i].data;
    ByteView v(dib, "dib");
    const std::size_t stride = 4;  // 32 or 16 mask bits, padded to 32
    // Header, pixels and mask: 40 + 4096 + 128 = 4264 bytes at side 32, and 40 + 1024 + 64 = 1128
    // at side 16. An ASSERT, since the loops below index straight into the data.
    ASSERT_EQ(dib.size(), 40 + side * side * 4 + side * stride);
    EXPECT_EQ(v.u32(0), 40u);
    EXPECT_EQ(v.u32(4), side);
    EXPECT_EQ(v.u32(8), 2 * side) << "the pixels and the mask";
    EXPECT_EQ(v.u16(12), 1);
    EXPECT_EQ(v.u16(14), 32);
    EXPECT_EQ(v.u32(16), 0u);
    EXPECT_EQ(v.u32(20), side * side * 4 + side * stride);
    RgbaImage square = squareScaled(picture, side);
    // Rows bottom first, BGRA; the mask 1 where transparent.
    for (std::uint32_t y = 0; y < side; ++y) {
      for (std::uint32_t x = 0; x < side; ++x) {
        const std::uint8_t* p = square.pixels.data() + (y * side + x) * 4;
        // Row 0 of the picture is the last one stored: at side 16 its first pixel lies at 40 + 15
        // * 16 * 4 = 1000.
        std::size_t at = 40 + ((side - 1 - y) * side + x) * 4;
        ASSERT_EQ(Bytes(dib.begin() + at, dib.begin() + at + 4), Bytes({p[2], p[1], p[0], p[3]})) << x << ", " << y;
        // The mask follows the pixels and is also stored bottom row first, with the leftmost pixel
        // in the highest bit: x = 9 is found in the row's second byte, shifted down by 6.
        std::size_t maskByte = 40 + side * side * 4 + (side - 1 - y) * stride + x / 8;
        bool masked = (dib[maskByte] >> (7 - x % 8)) & 1;
        ASSERT_EQ(masked, p[3] == 0) << side << " at " << x << ", " << y;
      }
    }
    // The picture is two thirds as high as it is wide, which leaves about a sixth of the square
    // empty above it. The first row lies in that band, and the row at side / 2 lies within the
    // picture.
    EXPECT_EQ(square.pixels[3], 0) << "above the picture: transparent";
    EXPECT_NE(square.pixels[(side / 2 * side) * 4 + 3], 0) << "the picture's middle row";
  }
}

TEST(IconFile, IcoAndPngAreReadAndOtherFormatsNamed) {
  Bytes ico(embedded::kDefaultIcon, embedded::kDefaultIcon + embedded::kDefaultIconSize);
  // Reading an ICO and writing it again must give the same bytes, so neither step may reorder or
  // re-encode the images.
  EXPECT_EQ(icoFile(readIconFile(ico, "app.ico")), ico);
  // A side of 64 gives sizes 64, 48, 32 and 16, hence the four images with 64 first.
  std::vector<IconImage> fromPng = readIconFile(writePng(patterned(64, 64)), "app.png");
  EXPECT_EQ(fromPng.size(), 4u);
  EXPECT_EQ(fromPng[0].width, 64);

  // Copies the whole length of the string, zeros included. A literal turned into a std::string
  // stops at its first zero unless its length is given, as it is for the RIFF, TIFF and cursor
  // headers.
  auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
  // The SVG text opens with a byte order mark and an XML declaration, so it has to be recognised
  // past both. The cursor header differs from an ICO one only in its type, 2 instead of 1. Unknown
  // and empty files share the general wording.
  const std::pair<Bytes, std::string> cases[] = {
      {test::bmp24(2, 2), "a BMP image"},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, "a JPEG image"},
      {bytes("GIF89a\x01\0\x01\0"), "a GIF image"},
      {bytes(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)), "a WebP image"},
      {bytes(std::string("II*\0", 4) + "...."), "a TIFF image"},
      {bytes("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), "an SVG image"},
      {bytes(std::string("\0\0\2\0\1\0", 6)), "a cursor (CUR)"},
      {bytes("icon"), "not an image this tool reads"},
      {{}, "not an image this tool reads"},
  };
  for (const auto& [file, format] : cases) {
    // The expected text repeats the file's name although expectRefusal checks the start itself:
    // this way the format must follow the name directly, with nothing in between.
    expectRefusal([&] { readIconFile(file, "logo.x"); }, "logo.x",
                  "logo.x: " + format + "; the icon is read from an ICO or PNG file");
  }
  // A damaged file of either format is refused as that format.
  expectRefusal([&] { readIconFile(Bytes(ico.begin(), ico.begin() + 10), "app.ico"); }, "app.ico",
                "app.ico: not an ICO file (its directory is cut short)");
  // Dropping the last byte cuts into the CRC of IEND. The signature is intact, so the file must be
  // refused with the PNG reader's message and not as an unknown format.
  Bytes png = writePng(patterned(3, 3));
  expectRefusal([&] { readIconFile(Bytes(png.begin(), png.end() - 1), "app.png"); }, "app.png",
                "app.png: cut short: its IEND chunk");
}

}  // namespace
}  // namespace qpack
