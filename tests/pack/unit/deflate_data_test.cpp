/*
 * Inflates fixed byte streams, then packs texts and inflates them again, and last hands
 * inflateData streams it has to refuse. The framing and the output limit go with the data on each
 * call, so a stream packed with one framing is read back with the same one, apart from a refusal
 * case that mixes them on purpose. A refusal is a FormatError whose whole text is compared,
 * beginning with the name passed as last argument.
 */
#include "data/deflate_data.h"

#include <gtest/gtest.h>

#include <string>

namespace qpack {
namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Streams another deflater wrote (Python's zlib, as a jar tool or an image
// editor would): read as written.
TEST(DeflateData, ReadsWhatOtherDeflatersWrite) {
  const Bytes raw = {0xf3, 0x4d, 0xcc, 0xcc, 0xd3, 0x75, 0xce, 0x49, 0x2c, 0x2e, 0xb6, 0x52, 0x48, 0xce, 0xcf, 0xd5,
                     0x4b, 0xad, 0x48, 0xcc, 0x2d, 0xc8, 0x49, 0xd5, 0xf3, 0x05, 0x8a, 0xf3, 0x72, 0x01, 0x00};
  EXPECT_EQ(inflateData(raw.data(), raw.size(), DeflateFraming::Raw, 1000, "m"),
            bytesOf("Main-Class: com.example.Main\r\n"));
  const Bytes zlib = {0x78, 0x9c, 0x4b, 0x4c, 0x4a, 0x06, 0x00, 0x02, 0x4d, 0x01, 0x27};
  // The limit equals the three bytes of "abc", so output that exactly reaches the limit has to be
  // accepted.
  EXPECT_EQ(inflateData(zlib.data(), zlib.size(), DeflateFraming::Zlib, 3, "z"), bytesOf("abc"));
}

TEST(DeflateData, RoundTripsBothFramingsLargeAndEmpty) {
  std::string large;
  // The largest product, 199999 * 7919, is about 1.58 billion and still fits a 32-bit int; a
  // larger count or factor could overflow.
  for (int i = 0; i < 200000; ++i) large += std::to_string(i * 7919 % 1000) + ",";
  for (DeflateFraming framing : {DeflateFraming::Raw, DeflateFraming::Zlib}) {
    for (const std::string& text : {std::string(), std::string("x"), large}) {
      Bytes packed = deflateData(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), framing);
      EXPECT_EQ(packed, deflateData(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), framing))
          << "the same bytes every time";
      EXPECT_EQ(inflateData(packed.data(), packed.size(), framing, text.size(), "t"), bytesOf(text));
    }
  }
}

// A stream that would grow beyond its limit, one cut short, one damaged and
// one in the other framing: refused, naming the data.
TEST(DeflateData, RefusesWhatIsNotOneBoundedStream) {
  const std::string zeros(1 << 20, '\0');
  Bytes bomb = deflateData(reinterpret_cast<const std::uint8_t*>(zeros.data()), zeros.size(), DeflateFraming::Raw);
  ASSERT_LT(bomb.size(), 2000u);
  Bytes cut(bomb.begin(), bomb.begin() + static_cast<std::ptrdiff_t>(bomb.size() / 2));
  Bytes damaged = bomb;
  // Deflate reads bits from the lowest up: 0xff sets the final-block bit and then gives block type
  // 3.
  damaged[0] = 0xff;  // a reserved block type
  Bytes zlib = deflateData(reinterpret_cast<const std::uint8_t*>("abc"), 3, DeflateFraming::Zlib);
  struct Case {
    const char* name;
    // The reference may bind to the temporary Bytes() of the "empty" case, because brace
    // initialization of an aggregate extends its lifetime to that of the array.
    const Bytes& data;
    DeflateFraming framing;
    std::size_t limit;
    const char* message;
  } cases[] = {
      {"beyond its limit", bomb, DeflateFraming::Raw, zeros.size() - 1, "a.bin: inflates to more than 1048575 bytes"},
      {"cut short", cut, DeflateFraming::Raw, zeros.size(), "a.bin: its compressed data is damaged or cut short"},
      {"damaged", damaged, DeflateFraming::Raw, zeros.size(), "a.bin: its compressed data is damaged or cut short"},
      {"empty", Bytes(), DeflateFraming::Raw, 10, "a.bin: its compressed data is damaged or cut short"},
      {"zlib header as raw", zlib, DeflateFraming::Raw, 10, "a.bin: its compressed data is damaged or cut short"},
  };
  for (const Case& c : cases) {
    try {
      inflateData(c.data.data(), c.data.size(), c.framing, c.limit, "a.bin");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FormatError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace qpack
