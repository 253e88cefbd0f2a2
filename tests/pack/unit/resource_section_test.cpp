#include <gtest/gtest.h>

#include "resource_section.h"

namespace qpack {
namespace {

constexpr std::uint32_t kRva = 0x23000;

// The section as the only content of an image mapped at kRva.
ResourceMap readBack(const Bytes& section, std::vector<std::string>* skipped = nullptr) {
  ByteView view(section, "section");
  auto toOffset = [&](std::uint32_t rva) -> std::optional<std::size_t> {
    if (rva < kRva || rva - kRva >= section.size()) return std::nullopt;
    return rva - kRva;
  };
  return readResourceSection(view, toOffset, kRva, skipped);
}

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
  EXPECT_EQ(readBack(buildResourceSection(resources, kRva)), resources);
  EXPECT_EQ(readBack(buildResourceSection({}, kRva)), ResourceMap());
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
  auto dir = [&](std::uint16_t named, std::uint16_t ids) {
    put32(s, 0); put32(s, 0); put16(s, 0); put16(s, 0); put16(s, named); put16(s, ids);
  };
  dir(1, 0);                  // 0: root
  put32(s, 0x80000000u | 72); // name string at 72
  put32(s, 0x80000000u | 24);
  dir(0, 1);                  // 24: names
  put32(s, 7);
  put32(s, 0x80000000u | 48);
  dir(0, 1);                  // 48: languages
  put32(s, 0x0400);
  put32(s, 80);
  put16(s, 2); put16(s, 'A'); put16(s, 'B'); put16(s, 0);  // 72: the name
  put32(s, kRva + 96); put32(s, 2); put32(s, 0); put32(s, 0);  // 80: data entry
  put16(s, 0x4242);           // 96: data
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
      {"a type entry that points back at the root", [](Bytes& s) { set32(s, 20, 0x80000000u); },
       "nests deeper than three levels"},
      {"a type entry that is data", [](Bytes& s) { set32(s, 20, 0); }, "is data where a directory belongs"},
      {"a directory beyond the end", [](Bytes& s) { set32(s, 20, 0x80000000u | 0x7FFFF0); }, "ends early"},
      // Entries read from what follows the root, whatever they make of it.
      {"an entry count beyond the end", [](Bytes& s) { set16(s, 14, 0xFFFF); }, ""},
  };
  for (const Case& c : cases) {
    Bytes section = buildResourceSection(sample(), kRva);
    c.spoil(section);
    try {
      readBack(section);
      ADD_FAILURE() << c.what << ": read without complaint";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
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

}  // namespace
}  // namespace qpack
