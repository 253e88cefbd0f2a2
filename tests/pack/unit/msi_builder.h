// Compound files and MSI databases made from bytes, for the tests of the
// tool's MSI reader: the smallest layout that Windows Installer's format
// allows (512-byte sectors; streams under 4096 bytes in the mini stream),
// with the places of its structures, so that a test can break one of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/bytes.h"

namespace qpack::test {

constexpr std::uint32_t kFree = 0xFFFFFFFFu, kEnd = 0xFFFFFFFEu, kFatSector = 0xFFFFFFFDu;

struct NamedStream {
  std::u16string name;
  Bytes data;
};

struct CompoundLayout {
  Bytes file;
  std::vector<std::size_t> entryAt;  // the file offset of each stream's directory entry, in the streams' order
  std::size_t fatAt = 0;             // the file offset of the FAT's first sector
  std::size_t miniFatAt = 0;         // of the mini FAT's, when there is one
  std::vector<std::uint32_t> start;  // each stream's first sector, or mini sector
  std::vector<std::size_t> dataAt;   // the file offset of each stream's first byte
};

inline std::size_t sectorAt(std::uint32_t sector) { return (std::size_t{sector} + 1) * 512; }

// The streams in a version 3 compound file; the directory a chain of right
// siblings under the root (a tree the reader accepts, if not balanced).
inline CompoundLayout compoundFile(const std::vector<NamedStream>& streams) {
  CompoundLayout out;
  std::vector<std::uint32_t> fat, miniFat;
  std::vector<Bytes> sectors;
  auto chainOf = [](std::vector<std::uint32_t>& table, std::uint32_t first, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      table.push_back(i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : kEnd);
    }
  };
  auto addSectors = [&](const Bytes& data) {
    auto first = static_cast<std::uint32_t>(sectors.size());
    std::size_t count = (data.size() + 511) / 512;
    for (std::size_t i = 0; i < count; ++i) {
      Bytes sector(data.begin() + static_cast<std::ptrdiff_t>(512 * i),
                   data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), 512 * (i + 1))));
      sector.resize(512, 0);
      sectors.push_back(sector);
    }
    chainOf(fat, first, count);
    return count == 0 ? kEnd : first;
  };
  Bytes mini;
  for (const NamedStream& s : streams) {
    if (s.data.size() >= 4096) {
      out.start.push_back(addSectors(s.data));
      continue;
    }
    auto first = static_cast<std::uint32_t>(mini.size() / 64);
    std::size_t count = (s.data.size() + 63) / 64;
    putBytes(mini, s.data);
    padTo(mini, 64);
    chainOf(miniFat, first, count);
    out.start.push_back(count == 0 ? kEnd : first);
  }
  std::uint32_t miniStart = addSectors(mini);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    // The mini stream's sectors follow each other.
    out.dataAt.push_back(streams[i].data.size() >= 4096 ? sectorAt(out.start[i])
                                                        : sectorAt(miniStart) + 64 * std::size_t{out.start[i]});
  }
  Bytes miniFatBytes;
  for (std::uint32_t next : miniFat) put32(miniFatBytes, next);
  while (miniFatBytes.size() % 512 != 0) put32(miniFatBytes, kFree);
  std::uint32_t miniFatStart = addSectors(miniFatBytes);
  if (miniFatStart != kEnd) out.miniFatAt = sectorAt(miniFatStart);

  auto entry = [](const std::u16string& name, std::uint8_t type, std::uint32_t right, std::uint32_t child,
                  std::uint32_t start, std::uint32_t size) {
    Bytes e;
    for (char16_t c : name) put16(e, c);
    e.resize(64, 0);
    put16(e, static_cast<std::uint16_t>(name.empty() ? 0 : 2 * (name.size() + 1)));
    put8(e, type);
    put8(e, 1);  // black
    put32(e, kFree);
    put32(e, right);
    put32(e, child);
    e.resize(0x74, 0);
    put32(e, start);
    put32(e, size);
    put32(e, 0);
    return e;
  };
  Bytes directory =
      entry(u"Root Entry", 5, kFree, streams.empty() ? kFree : 1, miniStart, static_cast<std::uint32_t>(mini.size()));
  for (std::size_t i = 0; i < streams.size(); ++i) {
    std::uint32_t right = i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kFree;
    putBytes(directory,
             entry(streams[i].name, 2, right, kFree, out.start[i], static_cast<std::uint32_t>(streams[i].data.size())));
  }
  while (directory.size() % 512 != 0) putBytes(directory, entry(u"", 0, kFree, kFree, 0, 0));
  std::uint32_t directoryStart = addSectors(directory);
  for (std::size_t i = 0; i < streams.size(); ++i) out.entryAt.push_back(sectorAt(directoryStart) + 128 * (i + 1));

  // The FAT covers itself too.
  std::size_t fatSectors = 1;
  while ((sectors.size() + fatSectors) > 128 * fatSectors) ++fatSectors;
  auto fatStart = static_cast<std::uint32_t>(sectors.size());
  for (std::size_t i = 0; i < fatSectors; ++i) fat.push_back(kFatSector);
  Bytes fatBytes;
  for (std::uint32_t next : fat) put32(fatBytes, next);
  while (fatBytes.size() % 512 != 0) put32(fatBytes, kFree);
  for (std::size_t i = 0; i < fatSectors; ++i) {
    sectors.emplace_back(fatBytes.begin() + static_cast<std::ptrdiff_t>(512 * i),
                         fatBytes.begin() + static_cast<std::ptrdiff_t>(512 * (i + 1)));
  }
  out.fatAt = sectorAt(fatStart);

  Bytes& file = out.file;
  put32(file, 0xE011CFD0u);
  put32(file, 0xE11AB1A1u);
  file.resize(0x18, 0);
  put16(file, 0x3E);
  put16(file, 3);
  put16(file, 0xFFFE);
  put16(file, 9);
  put16(file, 6);
  file.resize(0x2C, 0);
  put32(file, static_cast<std::uint32_t>(fatSectors));
  put32(file, directoryStart);
  put32(file, 0);
  put32(file, 4096);
  put32(file, miniFatStart);
  put32(file, miniFatStart == kEnd ? 0 : static_cast<std::uint32_t>(miniFatBytes.size() / 512));
  put32(file, kEnd);
  put32(file, 0);
  for (std::size_t i = 0; i < 109; ++i) put32(file, i < fatSectors ? static_cast<std::uint32_t>(fatStart + i) : kFree);
  for (const Bytes& sector : sectors) putBytes(file, sector);
  return out;
}

// A table's stream name, packed as MSI stream names are (written apart from
// the reader's own packing, so that a fault in one shows).
inline std::u16string tableStream(const std::string& table) {
  const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._";
  std::u16string name(1, u'\x4840');
  for (std::size_t i = 0; i < table.size(); i += 2) {
    std::size_t first = alphabet.find(table[i]);
    if (i + 1 < table.size()) {
      name.push_back(static_cast<char16_t>(0x3800 + first + (alphabet.find(table[i + 1]) << 6)));
    } else {
      name.push_back(static_cast<char16_t>(0x4800 + first));
    }
  }
  return name;
}

// An MSI database with a Property table of these rows, its strings in
// codePage (stored as given), and a summary with a package code.
struct MsiContents {
  std::vector<std::pair<std::string, std::string>> properties;
  std::uint32_t codePage = 1252;
  bool threeByteStrings = false;
  std::vector<std::string> tables = {"Property"};  // what _Tables lists
};

struct BuiltMsi {
  CompoundLayout layout;
  // The streams' indexes in layout.entryAt.
  static constexpr std::size_t kPool = 0, kData = 1, kTables = 2, kColumns = 3, kProperty = 4, kSummary = 5;
};

// A summary with a package code and, when given, a template ("x64;1033")
// whose stored size is templateSize (its length and NUL by default).
inline Bytes summaryStream(const std::string& packageCode, const std::string& templateText = "",
                           std::uint32_t templateSize = 0) {
  Bytes s;
  put16(s, 0xFFFE);
  put16(s, 0);
  put32(s, 0x00020006);
  s.resize(24, 0);
  put32(s, 1);
  s.resize(44, 0);  // the section's format identifier
  put32(s, 48);
  const bool withTemplate = !templateText.empty();
  Bytes section;
  put32(section, 0);  // its size, below
  put32(section, withTemplate ? 2 : 1);
  put32(section, 9);  // the revision number: the package code
  put32(section, withTemplate ? 24 : 16);
  if (withTemplate) {
    put32(section, 7);  // the template, after the package code
    put32(section, static_cast<std::uint32_t>(24 + 8 + packageCode.size() + 1));
  }
  put32(section, 30);
  put32(section, static_cast<std::uint32_t>(packageCode.size() + 1));
  putBytes(section, Bytes(packageCode.begin(), packageCode.end()));
  put8(section, 0);
  if (withTemplate) {
    put32(section, 30);
    put32(section, templateSize != 0 ? templateSize : static_cast<std::uint32_t>(templateText.size() + 1));
    putBytes(section, Bytes(templateText.begin(), templateText.end()));
    put8(section, 0);
  }
  padTo(section, 4);
  set32(section, 0, static_cast<std::uint32_t>(section.size()));
  putBytes(s, section);
  return s;
}

inline BuiltMsi msiDatabase(const MsiContents& contents) {
  std::vector<std::string> strings;
  // The empty string is no string of the pool: a null cell.
  auto ref = [&strings](const std::string& text) {
    if (text.empty()) return std::uint32_t{0};
    for (std::size_t i = 0; i < strings.size(); ++i) {
      if (strings[i] == text) return static_cast<std::uint32_t>(i + 1);
    }
    strings.push_back(text);
    return static_cast<std::uint32_t>(strings.size());
  };
  const std::size_t width = contents.threeByteStrings ? 3 : 2;
  auto putRef = [width](Bytes& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value));
    if (width == 3) put8(out, static_cast<std::uint8_t>(value >> 16));
  };
  Bytes tables, columns, property;
  for (const std::string& table : contents.tables) putRef(tables, ref(table));
  // _Columns: Table, Number, Name, Type, column by column.
  const std::uint32_t propertyTable = ref("Property");
  putRef(columns, propertyTable);
  putRef(columns, propertyTable);
  put16(columns, 0x8001);
  put16(columns, 0x8002);
  putRef(columns, ref("Property"));
  putRef(columns, ref("Value"));
  put16(columns, 0x8000 | 0x2D48);  // s72, the key
  put16(columns, 0x8000 | 0x0F00);  // l0
  for (const auto& row : contents.properties) putRef(property, ref(row.first));
  for (const auto& row : contents.properties) putRef(property, ref(row.second));
  Bytes pool, data;
  put32(pool, contents.codePage | (contents.threeByteStrings ? 0x80000000u : 0));
  for (const std::string& s : strings) {
    if (s.size() >= 0x10000) {
      put16(pool, 0);
      put16(pool, 1);
      put32(pool, static_cast<std::uint32_t>(s.size()));
    } else {
      put16(pool, static_cast<std::uint16_t>(s.size()));
      put16(pool, 1);
    }
    putBytes(data, Bytes(s.begin(), s.end()));
  }
  BuiltMsi built;
  built.layout = compoundFile({{tableStream("_StringPool"), pool},
                               {tableStream("_StringData"), data},
                               {tableStream("_Tables"), tables},
                               {tableStream("_Columns"), columns},
                               {tableStream("Property"), property},
                               {u"\x05SummaryInformation", summaryStream("{01234567-89AB-CDEF-0123-456789ABCDEF}")}});
  return built;
}

}  // namespace qpack::test
