/*
 * Builds icon, bitmap and version resources from files or values, checks their bytes at fixed
 * offsets, and reads them back to the input. The refusal tests start from a good file or block,
 * change one field or cut it, and expect a FormatError with a matching message. The offsets are
 * those of the Windows formats, so a changed layout breaks the checks and the spoiled inputs
 * alike.
 */
#include <gtest/gtest.h>

#include "image/bitmap.h"
#include "image/icon.h"
#include "image/version_info.h"
#include "test_support.h"

namespace qpack {
namespace {

// Passes only if f throws a FormatError whose text contains message. Comparing a part leaves room
// for file names and details around it. An exception of another type is not caught here, so
// GoogleTest reports it as a failure of the whole test.
template <typename F>
void expectFormatError(F f, const std::string& message, const std::string& what) {
  try {
    f();
    ADD_FAILURE() << what << ": accepted";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << what << ": " << e.what();
  }
}

TEST(Icon, TheDefaultIconBecomesAGroupOfFiveImages) {
  Bytes file(embedded::kDefaultIcon, embedded::kDefaultIcon + embedded::kDefaultIconSize);
  std::vector<IconImage> images = parseIcoFile(file, "icon");
  ASSERT_EQ(images.size(), 5u);
  // Largest first, the order in which the file lists its images; the resource IDs checked below
  // follow the same order.
  const int sizes[] = {128, 64, 48, 32, 16};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(images[i].width, sizes[i]);
    EXPECT_EQ(images[i].bitCount, 32);
  }
  EXPECT_EQ(icoFile(images), file) << "an icon laid out like ours is written back unchanged";

  ResourceMap resources;
  addIconResources(resources, images, kLanguageNeutralDefault);
  // Five images and the one group that lists them.
  ASSERT_EQ(resources.size(), 6u);
  const Bytes& group = resources.at({kRtGroupIcon, 1, kLanguageNeutralDefault});
  // A group is a 6-byte header with 14 bytes for an image, here 6 + 70 = 76. An entry in an .ico
  // file takes 16 bytes, because it ends in a 4-byte file offset where the group has a 2-byte
  // resource ID.
  ASSERT_EQ(group.size(), 6u + 14 * 5);
  ByteView view(group, "group");
  EXPECT_EQ(view.u16(2), 1u);
  EXPECT_EQ(view.u16(4), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    std::size_t entry = 6 + 14 * i;
    EXPECT_EQ(view.u8(entry), sizes[i]);
    // Within an entry the image's byte count is at 8 and its ID at 12, so for the second image
    // (entry = 20) they are read at 28 and 32.
    EXPECT_EQ(view.u32(entry + 8), images[i].data.size());
    EXPECT_EQ(view.u16(entry + 12), i + 1) << "RT_ICON IDs 1 to 5 in the file's order";
    EXPECT_EQ(resources.at({kRtIcon, static_cast<std::uint16_t>(i + 1), kLanguageNeutralDefault}), images[i].data);
  }
  std::optional<std::vector<IconImage>> back = iconGroupImages(resources, kLanguageNeutralDefault);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(icoFile(*back), file);
}

TEST(Icon, FilesThatAreNoIconsAreRefused) {
  Bytes good(embedded::kDefaultIcon, embedded::kDefaultIcon + embedded::kDefaultIconSize);
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
  Bytes cursor = good;
  // The word at offset 2 is the type: 1 is an icon, 2 a cursor. The rest of the file stays valid,
  // so the type alone has to cause the refusal.
  set16(cursor, 2, 2);
  Bytes empty = {0, 0, 1, 0, 0, 0};
  Bytes outside = good;
  // The first directory entry begins at 6 and keeps its data offset at 12 within it. An offset
  // equal to the file size points just past the last byte.
  set32(outside, 6 + 12, static_cast<std::uint32_t>(good.size()));
  // Fifteen bytes hold the 6-byte header and only 9 of the first entry's 16.
  Bytes cut(good.begin(), good.begin() + 15);
  Bytes garbage = good;
  // Overwriting the start of the first image destroys its PNG signature or bitmap header size,
  // while the directory that points to it stays valid.
  std::uint32_t first = ByteView(good, "g").u32(6 + 12);
  for (int i = 0; i < 16; ++i) garbage[first + i] = 'z';
  const std::pair<Bytes, const char*> cases[] = {
      {png, "not an ICO file"},        {cursor, "not an ICO file"},
      {empty, "holds no image"},       {outside, "lies outside the file"},
      {cut, "directory is cut short"}, {garbage, "neither PNG nor a device-independent bitmap"},
  };
  for (const auto& [file, message] : cases) {
    expectFormatError([&] { parseIcoFile(file, "logo.ico"); }, message, message);
  }
}

TEST(Bitmap, TheResourceIsTheFileWithoutItsFileHeader) {
  Bytes file = test::bmp24(7, 5);
  Bytes resource = bitmapResource(file, "splash.bmp");
  // The file header takes 14 bytes, and bmpFile has to rebuild it from the resource alone.
  EXPECT_EQ(resource, Bytes(file.begin() + 14, file.end()));
  EXPECT_EQ(bmpFile(resource), file);
  // A top-down bitmap (negative height) is as good.
  Bytes topDown = file;
  // The height is the signed 32-bit field at 22, so -5 is stored as its two's complement,
  // 0xFFFFFFFB.
  set32(topDown, 22, static_cast<std::uint32_t>(-5));
  EXPECT_EQ(bmpFile(bitmapResource(topDown, "splash.bmp")), topDown);
}

TEST(Bitmap, AGapBeforeThePixelsIsLeftOut) {
  Bytes withGap = test::bmp24(7, 5, 6);
  Bytes compact = test::bmp24(7, 5);
  // A bitmap resource has no file header and so no field that says where the pixels start. They
  // have to follow the header and colour table directly, and a gap kept from the file would shift
  // the picture.
  EXPECT_EQ(bitmapResource(withGap, "splash.bmp"), bitmapResource(compact, "splash.bmp"));
}

TEST(Bitmap, FilesThatAreNoBitmapsAreRefused) {
  Bytes good = test::bmp24(7, 5);
  // Changes one field in a copy of the good file, 4 bytes if wide and else 2. The depth at 28
  // needs the narrow form: a 4-byte write there would also change the compression at 30.
  auto spoil = [&](std::size_t offset, std::uint32_t value, bool wide) {
    Bytes b = good;
    wide ? set32(b, offset, value) : set16(b, offset, static_cast<std::uint16_t>(value));
    return b;
  };
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I',
               'H',  'D', 'R', 0,   0,    0,    1,    0,    0, 0, 1, 8,  6};
  Bytes cut(good.begin(), good.end() - 1);
  const std::pair<Bytes, const char*> cases[] = {
      {png, "no \"BM\" header"},
      {Bytes{'B', 'M'}, "no \"BM\" header"},
      {cut, "cut short"},
      {spoil(14, 64, true), "unknown bitmap header"},
      {spoil(18, 0, true), "bad size or planes"},
      {spoil(28, 12, false), "unsupported bitmap depth"},
      {spoil(30, 4, true), "unsupported bitmap compression"},  // BI_JPEG
      {spoil(30, 1, true), "does not fit its depth"},          // RLE8 on 24 bits
      {spoil(10, 20, true), "cut short"},                      // pixels inside the header
  };
  for (const auto& [file, message] : cases) {
    expectFormatError([&] { bitmapResource(file, "splash.png"); }, message, message);
  }
}

TEST(VersionInfo, NumbersOfOneToFourParts) {
  const std::pair<const char*, VersionNumber> good[] = {
      {"2.6.29.0", {2, 6, 29, 0}}, {"1", {1, 0, 0, 0}}, {"65535.0.1", {65535, 0, 1, 0}}};
  for (const auto& [text, number] : good) {
    VersionNumber got{};
    EXPECT_TRUE(parseVersionNumber(text, &got)) << text;
    EXPECT_EQ(got, number) << text;
  }
  // The refused texts include 65536, one more than a 16-bit part holds, and "000001", whose value
  // would fit but whose length does not pass.
  for (const char* text : {"", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "1.-2", "v1", "1.2 ", "000001"}) {
    VersionNumber got{};
    EXPECT_FALSE(parseVersionNumber(text, &got)) << text;
  }
  EXPECT_EQ(versionNumberText({2, 6, 29, 0}), "2.6.29.0");
}

TEST(VersionInfo, TheBlockReadsBackAndItsLengthsAddUp) {
  VersionInfo info;
  info.fileVersion = {2, 6, 29, 0};
  info.productVersion = {3, 0, 0, 1};
  info.strings = {{"CompanyName", "Pelgrad Software"}, {"FileVersion", "2.6.29.0"}, {"Comments", "\xC3\xB6 odd"}};
  Bytes block = versionResource(info);
  ByteView view(block, "block");
  EXPECT_EQ(view.u16(0), block.size()) << "the root's length is the resource's";
  // The fixed part is 52 bytes long. The 6-byte block header and the key, 16 UTF-16 units with its
  // terminator, end at 38, which is padded to 40, so the first child block starts at 40 + 52 = 92.
  EXPECT_EQ(view.u16(2), 52u);
  EXPECT_EQ(view.u32(40), 0xFEEF04BDu) << "the fixed part after the 4-aligned key";
  // The version is two 32-bit halves with the earlier part in the high word: 2.6 is 0x00020006,
  // and 29.0 in the next field is 29 << 16.
  EXPECT_EQ(view.u32(48), (2u << 16) | 6u);
  EXPECT_EQ(view.u32(52), 29u << 16);
  EXPECT_EQ(view.u32(88), 0u) << "no date";
  VersionInfo back = parseVersionResource(block);
  EXPECT_EQ(back.fileVersion, info.fileVersion);
  EXPECT_EQ(back.productVersion, info.productVersion);
  EXPECT_EQ(back.strings, info.strings);
  // The info above sets neither language nor code page, so these are the defaults. The key spells
  // both in hexadecimal: 0409 is the language, and 04E4 is 1252.
  EXPECT_EQ(back.tableKey, "040904E4");
  EXPECT_EQ(back.translationLanguage, 0x0409);
  EXPECT_EQ(back.translationCodePage, 1252);
}

TEST(VersionInfo, ABlockOverTheSixteenBitLengthIsRefused) {
  VersionInfo info;
  // Text is stored as UTF-16, so 40000 characters take 80000 bytes, more than the 16-bit length
  // can count.
  info.strings = {{"Comments", std::string(40000, 'x')}};
  expectFormatError([&] { versionResource(info); }, "longer than 65535 bytes", "a long comment");
}

TEST(VersionInfo, BrokenBlocksAreRefused) {
  VersionInfo info;
  info.strings = {{"CompanyName", "x"}};
  Bytes good = versionResource(info);
  Bytes longRoot = good;
  // The root claims 8 bytes more than the block has.
  set16(longRoot, 0, static_cast<std::uint16_t>(good.size() + 8));
  Bytes noSignature = good;
  set32(noSignature, 40, 0);
  Bytes childOver = good;
  set16(childOver, 92, 0xFFF0);  // StringFileInfo's length
  const std::pair<Bytes, const char*> cases[] = {
      {Bytes{}, "ends early"},
      {longRoot, "overruns its parent"},
      {noSignature, "no VS_VERSION_INFO"},
      {childOver, "overruns its parent"},
  };
  for (const auto& [block, message] : cases) {
    expectFormatError([&] { parseVersionResource(block); }, message, message);
  }
}

}  // namespace
}  // namespace qpack
