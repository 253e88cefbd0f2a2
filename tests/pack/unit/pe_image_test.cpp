/*
 * Tests how a PE image is parsed, given a resource section and summed, mostly on the built-in
 * launcher and on copies of it with single header fields changed. The usual path is parsePeImage,
 * then imageWithResources, which returns new bytes, then parsePeImage again to look at the
 * sections and readResources to get the resources back. The checksum tests compare peChecksum with
 * the value stored in the launcher and with a plain reference sum. The last two tests expect a
 * FormatError with a given text for images that cannot take resources and for files that are no
 * images.
 */
#include <gtest/gtest.h>

#include "image/pe_image.h"
#include "test_support.h"

namespace qpack {
namespace {

// One entry of 6 bytes and one of 5000, so the section holds both a length that is no multiple of
// four and data longer than a 4096-byte page.
ResourceMap someResources() {
  ResourceMap resources;
  resources[{kRtRcData, 101, kLanguageNeutralDefault}] = {'s', 't', 'a', 'r', 't', 0};
  resources[{kRtRcData, 15, kLanguageNeutralDefault}] = Bytes(5000, 'x');
  return resources;
}

TEST(PeImage, TheChecksumIsTheLinkersOwn) {
  // ld computes the checksum of the launcher it links: ours must agree.
  PeImage launcher = test::builtInLauncher();
  // A field left at 0 would mean that the linker wrote no checksum, and there would be nothing to
  // compare with.
  ASSERT_NE(launcher.checkSum, 0u);
  EXPECT_EQ(peChecksum(launcher.bytes, launcher.checksumOffset(), {}), launcher.checkSum);
  // Split anywhere between image and appended bytes, the sum is the same.
  Bytes head(launcher.bytes.begin(), launcher.bytes.begin() + 1001);
  // 1001 is odd, so the split cuts a 16-bit word: its low byte ends the head and its high byte
  // starts the tail. The sum has to carry that half word across.
  Bytes tail(launcher.bytes.begin() + 1001, launcher.bytes.end());
  EXPECT_EQ(peChecksum(head, launcher.checksumOffset(), tail), launcher.checkSum);
}

// The checksum as the PE format defines it, word by word: the sum of the
// little-endian 16-bit words with the checksum field as zeros, its carries
// folded into 16 bits, plus the file's length.
std::uint32_t referenceChecksum(const Bytes& file, std::size_t field) {
  std::uint64_t sum = 0;
  for (std::size_t at = 0; at < file.size(); at += 2) {
    // The field is masked byte by byte because it may start at an odd offset. With a size of 7 it
    // covers bytes 3 to 6, so the word at 2 keeps its low byte and loses its high one.
    std::uint32_t low = at >= field && at < field + 4 ? 0 : file[at];
    // In a file of odd length the last byte is the low half of a word whose high half counts as 0.
    std::uint32_t high = at + 1 >= file.size() || (at + 1 >= field && at + 1 < field + 4) ? 0 : file[at + 1];
    sum += low | (high << 8);
    // Adds the carry back in at the low end: 0xFFFF + 0xFFFF = 0x1FFFE becomes 0xFFFE + 1 =
    // 0xFFFF.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<std::uint32_t>(((sum & 0xFFFF) + (sum >> 16)) + file.size());
}

TEST(PeImage, TheChecksumOfLargeFilesSplitAnywhere) {
  // Words of 0xFFFF make every carry count; the sizes reach past the 2^14
  // steps of four words after which the sum folds its lanes.
  for (std::size_t size : {std::size_t{7}, std::size_t{4096}, std::size_t{131073}, std::size_t{300000}}) {
    // 2^14 steps of 8 bytes are 131072 bytes, so the size 131073 lies one byte past the first
    // fold.
    Bytes file(size);
    // The odd period of 7 puts the bytes that differ in low and high halves of words alike, so
    // swapped halves would change the sum.
    for (std::size_t i = 0; i < size; ++i) file[i] = i % 7 == 3 ? static_cast<std::uint8_t>(i) : 0xFF;
    const std::size_t field = std::min<std::size_t>(216, size > 4 ? size - 4 : 0);
    // With the field at 216, the split at 217 cuts it after its first byte, and its zeros have to
    // be applied on both sides.
    for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{217}, size / 2 + 1, size}) {
      split = std::min(split, size);
      Bytes head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(split));
      Bytes tail(file.begin() + static_cast<std::ptrdiff_t>(split), file.end());
      EXPECT_EQ(peChecksum(head, field, ByteSource(tail)), referenceChecksum(file, field)) << size << " at " << split;
    }
  }
}

TEST(PeImage, TheResourcesBecomeANewLastSection) {
  PeImage launcher = test::builtInLauncher();
  // Without this the section count below would not grow by one, since resources already there are
  // replaced.
  ASSERT_EQ(launcher.resourceRva(), 0u) << "the built-in launcher carries no resources";
  PeImage packed = parsePeImage(imageWithResources(launcher, someResources()), "packed");
  ASSERT_EQ(packed.sections.size(), launcher.sections.size() + 1);
  for (std::size_t i = 0; i < launcher.sections.size(); ++i) {
    // The launcher's code and data refer to each other by these addresses, so adding a section
    // must not move them.
    EXPECT_EQ(packed.sections[i].virtualAddress, launcher.sections[i].virtualAddress);
    EXPECT_EQ(packed.sections[i].rawPointer, launcher.sections[i].rawPointer);
  }
  const Section& last = packed.sections.back();
  const Section& before = launcher.sections.back();
  EXPECT_EQ(last.name, ".rsrc");
  EXPECT_EQ(last.virtualAddress % launcher.sectionAlignment, 0u);
  // A section's raw data can be longer than its virtual size or shorter, so the new one has to
  // start above the larger of the two.
  EXPECT_GE(last.virtualAddress, before.virtualAddress + std::max(before.virtualSize, before.rawSize));
  EXPECT_EQ(last.rawPointer, launcher.bytes.size()) << "right after the launcher's last byte";
  EXPECT_EQ(last.rawSize % launcher.fileAlignment, 0u);
  EXPECT_EQ(packed.bytes.size(), last.rawPointer + last.rawSize);
  EXPECT_EQ(packed.resourceRva(), last.virtualAddress);
  ByteView view(packed.bytes, "packed");
  // Directory entry 2 is the resource table's, its address first and its size 4 bytes on. The size
  // is the section's virtual one, without the padding to the file alignment.
  EXPECT_EQ(view.u32(packed.dataDirectoryOffset(2) + 4), last.virtualSize);
  std::uint32_t sizeOfImage = view.u32(packed.optionalOffset + 56);
  EXPECT_EQ(sizeOfImage, alignUp(last.virtualAddress + last.virtualSize, launcher.sectionAlignment));
  EXPECT_EQ(readResources(packed, nullptr), someResources());
}

TEST(PeImage, PackingAPackedImageReplacesItsResources) {
  PeImage launcher = test::builtInLauncher();
  Bytes first = imageWithResources(launcher, someResources());
  ResourceMap other;
  other[{kRtRcData, 1, kLanguageNeutralDefault}] = {'o', 0};
  Bytes fromBare = imageWithResources(launcher, other);
  Bytes fromPacked = imageWithResources(parsePeImage(first, "packed"), other);
  // Equal to the last byte, so the larger first set of resources leaves nothing behind, neither
  // data nor a second section nor a header value.
  EXPECT_EQ(fromPacked, fromBare);
}

TEST(PeImage, AnImageThatEndsShortOfItsFileAlignmentIsPaddedBeforeTheNewSection) {
  PeImage launcher = test::builtInLauncher();
  const Section& last = launcher.sections.back();
  ASSERT_EQ(last.rawPointer + last.rawSize, launcher.bytes.size());
  // The last section's raw data 100 bytes shorter, and the file with it.
  Bytes shorter(launcher.bytes.begin(), launcher.bytes.end() - 100);
  // A section header is 40 bytes long, with the raw data's size at offset 16. It shrinks along
  // with the file; otherwise the section would run past the end and the image would not parse.
  set32(shorter, launcher.sectionTableOffset + 40 * (launcher.sections.size() - 1) + 16, last.rawSize - 100);
  Bytes rewritten = imageWithResources(parsePeImage(shorter, "shorter"), someResources());
  PeImage packed = parsePeImage(rewritten, "packed");
  EXPECT_EQ(packed.sections.back().rawPointer, launcher.bytes.size()) << "on the file alignment";
  // Compared from the end of the headers on, because the headers themselves change with the new
  // section.
  EXPECT_TRUE(
      std::equal(shorter.begin() + launcher.sizeOfHeaders, shorter.end(), rewritten.begin() + launcher.sizeOfHeaders))
      << "the sections' data as it was";
  // The 100 bytes between the old end and the new section are zeros.
  EXPECT_EQ(Bytes(rewritten.begin() + shorter.size(), rewritten.begin() + launcher.bytes.size()), Bytes(100, 0));
  EXPECT_EQ(readResources(packed, nullptr), someResources());
}

// Headers alone, with sections that are empty at RVA 0: the new section
// still starts after the headers, where a second packing finds and replaces it.
TEST(PeImage, TheNewSectionNeverOverlapsTheHeaders) {
  PeImage launcher = test::builtInLauncher();
  Bytes headers(launcher.bytes.begin(), launcher.bytes.begin() + launcher.sizeOfHeaders);
  for (std::size_t i = 0; i < launcher.sections.size(); ++i) {
    // Offsets 8 to 20 hold the virtual size, the virtual address, the raw size and the raw
    // pointer. With these at 0 the old sections give no address to start after, which leaves the
    // size of the headers as the lower bound.
    for (std::size_t field = 8; field < 24; field += 4) set32(headers, launcher.sectionTableOffset + 40 * i + field, 0);
  }
  Bytes once = imageWithResources(parsePeImage(headers, "headers"), someResources());
  PeImage packed = parsePeImage(once, "packed");
  EXPECT_GE(packed.sections.back().virtualAddress, alignUp(launcher.sizeOfHeaders, launcher.sectionAlignment));
  EXPECT_EQ(readResources(packed, nullptr), someResources());
  EXPECT_EQ(imageWithResources(packed, someResources()), once);
}

TEST(PeImage, ImagesThatCannotTakeResourcesAreRefused) {
  PeImage launcher = test::builtInLauncher();
  struct Case {
    const char* what;
    std::function<Bytes(Bytes)> make;
    const char* message;
  };
  // Each make gets its own copy of the launcher's bytes, so the faults do not add up.
  const Case cases[] = {
      {"data appended",
       [](Bytes b) {
         b.push_back('P');
         b.push_back('K');
         return b;
       },
       "has data appended"},
      {"a signature",
       [&](Bytes b) {
         // Directory entry 4 is the certificate table's; a size other than 0 there marks the image
         // as signed.
         set32(b, launcher.dataDirectoryOffset(4) + 4, 0x200);
         return b;
       },
       "is signed"},
      {"resources before another section",
       [&](Bytes b) {
         set32(b, launcher.dataDirectoryOffset(2), launcher.sections.front().virtualAddress);
         return b;
       },
       "not its last"},
      {"no room for another section header",
       [&](Bytes b) {
         // The end of the last section header. With SizeOfHeaders set to it, not one byte is left
         // for another header of 40.
         std::uint32_t full = static_cast<std::uint32_t>(launcher.sectionTableOffset + 40 * launcher.sections.size());
         set32(b, launcher.optionalOffset + 60, full);  // SizeOfHeaders: the table fills the headers
         return b;
       },
       "no room"},
      {"two data directories, none for resources",
       [&](Bytes b) {
         // Two entries are numbers 0 and 1, and the resources need number 2.
         set32(b, launcher.optionalOffset + 92, 2);  // NumberOfRvaAndSizes
         return b;
       },
       "no data directory entry for resources"},
      {"sections at the end of the address space",
       [&](Bytes b) {
         // This leaves 4096 bytes below 4 GB, so an address after the section no longer fits in 32
         // bits.
         set32(b, launcher.sectionTableOffset + 12, 0xFFFFF000u);  // the first section's RVA
         return b;
       },
       "no address space"},
  };
  for (const Case& c : cases) {
    try {
      imageWithResources(parsePeImage(c.make(launcher.bytes), "spoilt"), someResources());
      // Reached when nothing was thrown; without it an image that is wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(PeImage, FilesThatAreNoImagesAreRefused) {
  Bytes launcher = test::builtInLauncher().bytes;
  // The 32-bit value at 0x3C is the offset of the PE signature. The optional header begins 24
  // bytes after it, past the 4-byte signature and the 20-byte file header, hence the pe + 24
  // below.
  std::uint32_t pe = ByteView(launcher, "l").u32(0x3C);
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  };
  Bytes badMagic = launcher;
  set16(badMagic, pe + 24, 0x107);
  Bytes farHeader = launcher;
  set32(farHeader, 0x3C, 0x7FFFFFF0);
  Bytes badAlignment = launcher;
  set32(badAlignment, pe + 24 + 36, 3);
  // The first 2048 bytes keep the start of the file with its headers, while the sections' raw data
  // is cut off.
  Bytes sectionsPastTheEnd(launcher.begin(), launcher.begin() + 0x800);
  Bytes headersPastTheEnd = launcher;
  // One byte more than the file holds, the smallest claim that is too large.
  set32(headersPastTheEnd, pe + 24 + 60, static_cast<std::uint32_t>(launcher.size() + 1));
  const Case cases[] = {
      {"an empty file", {}, "no MZ header"},
      {"a text file", Bytes(100, 'a'), "no MZ header"},
      {"a PE header beyond the end", farHeader, "no PE header"},
      {"an unknown optional header", badMagic, "unknown optional header"},
      {"a file alignment of 3", badAlignment, "alignment"},
      {"sections beyond the end", sectionsPastTheEnd, "ends early"},
      {"headers beyond the end", headersPastTheEnd, "file: the headers claim more bytes than the file holds"},
  };
  for (const Case& c : cases) {
    try {
      parsePeImage(c.bytes, "file");
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace qpack
