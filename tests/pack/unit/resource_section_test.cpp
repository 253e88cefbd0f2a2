#include <gtest/gtest.h>

#include "image/resource_section.h"

namespace qpack {
namespace {

constexpr std::uint32_t kRva = 0x23000;

// The section as the only content of an image mapped at kRva.
ResourceMap readBack(const Bytes& section, std::vector<std::string>* skipped = nullptr,
                     ResourceReadWork* work = nullptr) {
  ByteView view(section, "section");
  auto toOffset = [&](std::uint32_t rva) -> std::optional<std::size_t> {
    if (rva < kRva || rva - kRva >= section.size()) return std::nullopt;
    return rva - kRva;
  };
  return readResourceSection(view, toOffset, kRva, skipped, work);
}

// The FormatError that reading the section throws, or "" when it reads.
std::string refusal(const Bytes& section, ResourceReadWork* work = nullptr) {
  try {
    readBack(section, nullptr, work);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "";
}

// Raw tables for sections this tool would never write.
void putDirectory(Bytes& s, std::uint16_t named, std::uint16_t ids) {
  put32(s, 0);
  put32(s, 0);
  put16(s, 0);
  put16(s, 0);
  put16(s, named);
  put16(s, ids);
}
void putEntry(Bytes& s, std::uint32_t name, std::uint32_t target) {
  put32(s, name);
  put32(s, target);
}
void putDataEntry(Bytes& s, std::uint32_t offset, std::uint32_t size) {
  put32(s, kRva + offset);
  put32(s, size);
  put32(s, 0);
  put32(s, 0);
}
std::uint32_t get32(const Bytes& s, std::size_t at) { return ByteView(s, "section").u32(at); }
constexpr std::uint32_t kDir = 0x80000000u;
constexpr std::uint32_t kNamed = 0x80000000u;

ResourceMap sample() {
  ResourceMap resources;
  resources[{kRtRcData, 101, 0x0400}] = {'a', 0};
  resources[{kRtRcData, 1, 0x0400}] = {'%', 'P', 0};
  resources[{kRtRcData, 1, 0x0409}] = {'x'};
  resources[{kRtIcon, 2, 0x0400}] = Bytes(1001, 0x11);
  resources[{kRtIcon, 1, 0x0400}] = Bytes(3, 0x22);
  resources[{kRtVersion, 1, 0x0400}] = {};
  return resources;
}

TEST(ResourceSection, WhatIsWrittenReadsBackUnchanged) {
  ResourceMap resources = sample();
  ResourceReadWork work;
  EXPECT_EQ(readBack(buildResourceSection(resources, kRva), nullptr, &work), resources);
  EXPECT_EQ(readBack(buildResourceSection({}, kRva)), ResourceMap());
  // Three types, five names, six languages; every byte of data copied once.
  EXPECT_EQ(work.entries, 3u + 5u + 6u);
  EXPECT_EQ(work.dataBytes, 2u + 3u + 1u + 1001u + 3u);
  EXPECT_EQ(work.nameUnits, 0u);
}

TEST(ResourceSection, DirectoriesAreSortedAndDataAlignedWithoutTimeStamps) {
  Bytes section = buildResourceSection(sample(), kRva);
  ByteView view(section, "section");
  // Root: no time stamp, three numeric types in ascending order.
  EXPECT_EQ(view.u32(4), 0u);
  EXPECT_EQ(view.u16(12), 0u);
  ASSERT_EQ(view.u16(14), 3u);
  EXPECT_EQ(view.u32(16), kRtIcon);
  EXPECT_EQ(view.u32(24), kRtRcData);
  EXPECT_EQ(view.u32(32), kRtVersion);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(view.u32(20 + 8 * i) & 0x80000000u) << "type entries name directories";
  // The RCDATA names: 1 and 101 in order; name 1 has two languages.
  std::uint32_t names = view.u32(28) & 0x7FFFFFFFu;
  ASSERT_EQ(view.u16(names + 14), 2u);
  EXPECT_EQ(view.u32(names + 16), 1u);
  EXPECT_EQ(view.u32(names + 24), 101u);
  std::uint32_t languages = view.u32(names + 20) & 0x7FFFFFFFu;
  ASSERT_EQ(view.u16(languages + 14), 2u);
  EXPECT_EQ(view.u32(languages + 16), 0x0400u);
  EXPECT_EQ(view.u32(languages + 24), 0x0409u);
  // Its data entry holds an RVA inside the section, 8-byte aligned, and the size.
  std::uint32_t entry = view.u32(languages + 20);
  EXPECT_FALSE(entry & 0x80000000u);
  std::uint32_t rva = view.u32(entry);
  EXPECT_EQ(view.u32(entry + 4), 3u);
  EXPECT_EQ((rva - kRva) % 8, 0u);
  EXPECT_EQ(section[rva - kRva], '%');
}

TEST(ResourceSection, TheSameResourcesGiveTheSameBytes) {
  EXPECT_EQ(buildResourceSection(sample(), kRva), buildResourceSection(sample(), kRva));
  EXPECT_NE(buildResourceSection(sample(), kRva), buildResourceSection(sample(), kRva + 0x1000))
      << "the data entries hold RVAs";
}

TEST(ResourceSection, NamedEntriesAreReportedNotReturned) {
  // Root with one named type ("AB") whose tree leads to one data entry.
  Bytes s;
  putDirectory(s, 1, 0);  // 0: root
  putEntry(s, kNamed | 72, kDir | 24);
  putDirectory(s, 0, 1);  // 24: names
  putEntry(s, 7, kDir | 48);
  putDirectory(s, 0, 1);  // 48: languages
  putEntry(s, 0x0400, 80);
  put16(s, 2);
  put16(s, 'A');
  put16(s, 'B');
  put16(s, 0);             // 72: the name
  putDataEntry(s, 96, 2);  // 80
  put16(s, 0x4242);        // 96: data
  std::vector<std::string> skipped;
  EXPECT_TRUE(readBack(s, &skipped).empty());
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0], "type \"AB\" name 7 language 1024");
}

TEST(ResourceSection, HostileDirectoriesAreRefusedNotFollowed) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    const char* message;
  };
  // The sample section: root at 0, type directories from 40 on.
  const Case cases[] = {
      {"a type entry that points back at the root", [](Bytes& s) { set32(s, 20, kDir); },
       "section: resource type 3 leads to a directory that is already read"},
      {"two types that share their names", [](Bytes& s) { set32(s, 28, get32(s, 20)); },
       "section: resource type 10 leads to a directory that is already read"},
      {"a name that leads to its own directory", [](Bytes& s) { set32(s, (get32(s, 28) & ~kDir) + 20, get32(s, 28)); },
       "section: resource type 10 name 1 leads to a directory that is already read"},
      {"a language entry that leads to a directory",
       [](Bytes& s) { set32(s, (get32(s, (get32(s, 28) & ~kDir) + 20) & ~kDir) + 20, kDir | 40); },
       "section: resource type 10 name 1 nests deeper than three levels"},
      {"a type entry that is data", [](Bytes& s) { set32(s, 20, 0); }, "is data where a directory belongs"},
      {"a directory beyond the end", [](Bytes& s) { set32(s, 20, 0x80000000u | 0x7FFFF0); }, "ends early"},
      {"an entry count beyond the end", [](Bytes& s) { set16(s, 14, 0xFFFF); }, "section: ends early"},
  };
  for (const Case& c : cases) {
    Bytes section = buildResourceSection(sample(), kRva);
    c.spoil(section);
    std::string message = refusal(section);
    EXPECT_FALSE(message.empty()) << c.what << ": read without complaint";
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
  }
  // One resource: three directories of one entry (24 bytes each), its data
  // entry at 72 and its data at 88. A size that reaches past the end:
  ResourceMap small;
  small[{kRtRcData, 1, 0x400}] = {'a'};
  Bytes one = buildResourceSection(small, kRva);
  ASSERT_EQ(one.size(), 89u);
  set32(one, 76, 2);
  try {
    readBack(one);
    ADD_FAILURE() << "data beyond the end read without complaint";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("lies outside the file"), std::string::npos) << e.what();
  }
}

// A names directory of many entries that all carry one name of 65535 units,
// each leading to its own languages directory and all to one data entry:
// the name is decoded once, and only as far as a message shows it.
TEST(ResourceSection, ManyEntriesSharingOneLongNameDecodeItOnce) {
  constexpr std::uint32_t kNames = 20000;
  constexpr std::uint32_t kLanguages = 40 + 8 * kNames;
  constexpr std::uint32_t kData = kLanguages + 24 * kNames;
  constexpr std::uint32_t kName = kData + 16 + 8;
  Bytes s;
  putDirectory(s, 0, 1);  // root
  putEntry(s, kRtRcData, kDir | 24);
  putDirectory(s, kNames, 0);  // 24: names
  for (std::uint32_t i = 0; i < kNames; ++i) putEntry(s, kNamed | kName, kDir | (kLanguages + 24 * i));
  for (std::uint32_t i = 0; i < kNames; ++i) {
    putDirectory(s, 0, 1);
    putEntry(s, 0x0400, kData);
  }
  putDataEntry(s, kData + 16, 1);
  put32(s, 'x');
  put32(s, 0);
  put16(s, 0xFFFF);
  for (int i = 0; i < 0xFFFF; ++i) put16(s, 'N');
  ASSERT_EQ(s.size(), kName + 2 + 2 * 0xFFFFu);

  std::vector<std::string> skipped;
  ResourceReadWork work;
  EXPECT_TRUE(readBack(s, &skipped, &work).empty());
  ASSERT_EQ(skipped.size(), kNames);
  std::string shown = "\"" + std::string(kResourceNameShown, 'N') + "...\"";
  EXPECT_EQ(skipped.front(), "type 10 name " + shown + " language 1024");
  EXPECT_EQ(skipped.back(), skipped.front());
  EXPECT_EQ(work.nameUnits, kResourceNameShown);
  EXPECT_EQ(work.entries, 1u + 2u * kNames);
  EXPECT_EQ(work.dataBytes, 0u) << "skipped resources are not copied";
}

// Directories may lie inside one another's entries. Each of these languages
// directories starts one entry after the last and counts its entries from
// what it overlaps (1024 of them), so each new one would add 1024 entries
// while the section grows by 8 bytes: the walk stops at the entries that fit
// in the section.
TEST(ResourceSection, OverlappingDirectoriesAreReadOnlyAsFarAsTheSectionHoldsEntries) {
  constexpr std::uint32_t kNames = 100;
  constexpr std::uint32_t kDataEntry = 1024;  // doubles as each languages directory's entry count
  constexpr std::uint32_t kOverlap = kDataEntry + 16;
  Bytes s;
  putDirectory(s, 0, 1);
  putEntry(s, kRtRcData, kDir | 24);
  putDirectory(s, 0, kNames);  // 24: names, each to the next overlapping directory
  for (std::uint32_t i = 0; i < kNames; ++i) putEntry(s, i + 1, kDir | (kOverlap + 8 * i));
  s.resize(kDataEntry, 0);
  putDataEntry(s, 0, 0);
  for (std::uint32_t i = 0; i < kNames + 1 + kDataEntry; ++i) putEntry(s, 0x0400, kDataEntry);
  ResourceReadWork work;
  std::string message = refusal(s, &work);
  EXPECT_NE(message.find("section: more resource entries than fit in the resource section"), std::string::npos)
      << message;
  EXPECT_LE(work.entries, s.size() / 8);
  EXPECT_GT(work.entries, kDataEntry) << "one overlapping directory is read before the limit";
}

// Data entries that share their bytes: copied only while the copies together
// stay within the file's size.
TEST(ResourceSection, SharedDataIsCopiedOnlyAsFarAsTheFileHoldsBytes) {
  auto section = [](std::uint32_t names, std::uint32_t dataSize) {
    std::uint32_t languages = 40 + 8 * names;
    std::uint32_t dataEntry = languages + 24 * names;
    Bytes s;
    putDirectory(s, 0, 1);
    putEntry(s, kRtRcData, kDir | 24);
    putDirectory(s, 0, static_cast<std::uint16_t>(names));
    for (std::uint32_t i = 0; i < names; ++i) putEntry(s, i + 1, kDir | (languages + 24 * i));
    for (std::uint32_t i = 0; i < names; ++i) {
      putDirectory(s, 0, 1);
      putEntry(s, 0x0400, dataEntry);
    }
    putDataEntry(s, dataEntry + 16, dataSize);
    s.resize(s.size() + dataSize, 'd');
    return s;
  };
  // Twice 100 bytes in a section of 220: read, one copy each.
  Bytes fits = section(2, 100);
  ASSERT_EQ(fits.size(), 220u);
  ResourceReadWork work;
  ResourceMap read = readBack(fits, nullptr, &work);
  EXPECT_EQ(read.size(), 2u);
  EXPECT_EQ(work.dataBytes, 200u);
  // Three times 200 bytes in a section of 352: refused before the copies outgrow it.
  Bytes overlaps = section(3, 200);
  ASSERT_EQ(overlaps.size(), 352u);
  ResourceReadWork refused;
  std::string message = refusal(overlaps, &refused);
  EXPECT_NE(message.find("section: the resources hold more data than the file"), std::string::npos) << message;
  EXPECT_LE(refused.dataBytes, overlaps.size());
}

}  // namespace
}  // namespace qpack
