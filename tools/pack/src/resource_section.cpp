/*
 * Converts between a flat map of resources and the three-level directory tree of a PE resource
 * section, in both directions. The builder computes the offset of each table and data block first
 * and then writes them in the same sequence, so both passes must walk the same containers alike.
 * The reader descends from the root through type, name and language and uses the caller's function
 * to turn a leaf's address into a file offset. Offsets inside the tree count from the root
 * directory, while the address in a data entry is an RVA.
 */
#include "resource_section.h"

#include <string>

namespace qpack {
namespace {

constexpr std::size_t kDirectoryHeaderSize = 16;
constexpr std::size_t kDirectoryEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
// Set in an entry's second word, this bit says that the other 31 bits are the offset of a further
// directory; without it they are the offset of a data entry.
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000u;
// The same bit in an entry's first word says that the rest is the offset of a name string, not a
// numeric ID.
constexpr std::uint32_t kNameIsStringFlag = 0x80000000u;
// Bounds the work of reading a hostile directory whose entries share subtrees.
constexpr std::size_t kMaxResourcesRead = 100000;

void putDirectoryHeader(Bytes& out, std::size_t idEntries) {
  put32(out, 0);  // characteristics
  put32(out, 0);  // time stamp: none, so that the output is reproducible
  put16(out, 0);  // major version
  put16(out, 0);  // minor version
  put16(out, 0);  // named entries
  put16(out, static_cast<std::uint16_t>(idEntries));
}

std::size_t directorySize(std::size_t entries) { return kDirectoryHeaderSize + kDirectoryEntrySize * entries; }

}  // namespace

Bytes buildResourceSection(const ResourceMap& resources, std::uint32_t sectionRva) {
  // The tree as ordered lists: type -> name -> language -> data.
  std::map<std::uint16_t, std::map<std::uint16_t, std::map<std::uint16_t, const Bytes*>>> tree;
  // The leaves point into resources, so no data is copied. The nested maps also sort the IDs in
  // ascending order, which the format demands of the entries in a directory.
  for (const auto& [key, data] : resources) tree[key.type][key.name][key.language] = &data;

  // Offsets of every table, computed before anything is written.
  std::size_t offset = directorySize(tree.size());
  std::map<std::uint16_t, std::size_t> typeDirectory;
  for (const auto& [type, names] : tree) {
    typeDirectory[type] = offset;
    offset += directorySize(names.size());
  }
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> nameDirectory;
  for (const auto& [type, names] : tree) {
    for (const auto& [name, languages] : names) {
      nameDirectory[{type, name}] = offset;
      offset += directorySize(languages.size());
    }
  }
  std::map<ResourceKey, std::size_t> dataEntry;
  for (const auto& entry : resources) {
    dataEntry[entry.first] = offset;
    offset += kDataEntrySize;
  }
  std::map<ResourceKey, std::size_t> dataOffset;
  for (const auto& [key, data] : resources) {
    // This rounding must match the padding in the final loop, or the data entries would point
    // beside their data.
    offset = alignUp(offset, 8);
    dataOffset[key] = offset;
    offset += data.size();
  }

  Bytes out;
  out.reserve(offset);
  putDirectoryHeader(out, tree.size());
  for (const auto& entry : tree) {
    put32(out, entry.first);
    put32(out, kSubdirectoryFlag | static_cast<std::uint32_t>(typeDirectory[entry.first]));
  }
  for (const auto& [type, names] : tree) {
    putDirectoryHeader(out, names.size());
    for (const auto& entry : names) {
      put32(out, entry.first);
      put32(out, kSubdirectoryFlag | static_cast<std::uint32_t>(nameDirectory[{type, entry.first}]));
    }
  }
  for (const auto& [type, names] : tree) {
    for (const auto& [name, languages] : names) {
      putDirectoryHeader(out, languages.size());
      for (const auto& entry : languages) {
        put32(out, entry.first);
        put32(out, static_cast<std::uint32_t>(dataEntry[ResourceKey{type, name, entry.first}]));
      }
    }
  }
  for (const auto& [key, data] : resources) {
    // This is the one place where the section's own address enters, so the result is right only if
    // the section is really placed at sectionRva.
    put32(out, sectionRva + static_cast<std::uint32_t>(dataOffset[key]));
    put32(out, static_cast<std::uint32_t>(data.size()));
    put32(out, 0);  // code page
    put32(out, 0);  // reserved
  }
  for (const auto& [key, data] : resources) {
    // The output starts at offset 0 of the section, so padding its length to 8 reproduces the
    // offsets computed above.
    padTo(out, 8);
    putBytes(out, data);
  }
  return out;
}

namespace {

// Walks one resource tree for the duration of a single read. It holds references to the caller's
// view and function and must not outlive them. The read counter runs on across all directories and
// levels, so the limit applies to the whole tree.
struct DirectoryReader {
  const ByteView& image;
  const RvaToOffset& toOffset;
  std::size_t base;  // file offset of the root directory
  std::vector<std::string>* skipped;
  std::size_t read = 0;

  // Gives an ID as decimal text and a string name in quotes, for messages and the skipped list.
  // The string is stored as a 16-bit count followed by that many UTF-16 units; units from 0x80 up
  // become '?'.
  std::string entryName(std::uint32_t name) const {
    if ((name & kNameIsStringFlag) == 0) return std::to_string(name);
    std::size_t at = base + (name & ~kNameIsStringFlag);
    std::size_t length = image.u16(at);
    std::string text = "\"";
    for (std::size_t i = 0; i < length; ++i) {
      std::uint16_t c = image.u16(at + 2 + 2 * i);
      text += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return text + "\"";
  }

  // Calls visit(entry name, target) for each entry of the directory at offset.
  template <typename Visit>
  void entries(std::uint32_t offset, Visit visit) {
    std::size_t at = base + offset;
    // Named and numeric entries are counted separately but stored in one run with the same layout,
    // so the sum drives a single loop.
    std::size_t count = static_cast<std::size_t>(image.u16(at + 12)) + image.u16(at + 14);
    for (std::size_t i = 0; i < count; ++i) {
      if (++read > kMaxResourcesRead) throw FormatError(image.what() + ": more resource entries than can be real");
      std::size_t entry = at + kDirectoryHeaderSize + kDirectoryEntrySize * i;
      visit(image.u32(entry), image.u32(entry + 4));
    }
  }

  // Checks that the target is a directory and strips the flag: 0x80000018 becomes offset 24. The
  // text in where only serves the error message.
  std::uint32_t subdirectory(std::uint32_t target, const std::string& where) const {
    if ((target & kSubdirectoryFlag) == 0) {
      throw FormatError(image.what() + ": resource " + where + " is data where a directory belongs");
    }
    return target & ~kSubdirectoryFlag;
  }
};

}  // namespace

ResourceMap readResourceSection(const ByteView& image, const RvaToOffset& toOffset, std::uint32_t directoryRva,
                                std::vector<std::string>* skipped) {
  std::optional<std::size_t> base = toOffset(directoryRva);
  if (!base) throw FormatError(image.what() + ": the resource directory lies outside the sections");
  DirectoryReader reader{image, toOffset, *base, skipped};
  ResourceMap out;
  reader.entries(0, [&](std::uint32_t type, std::uint32_t typeTarget) {
    std::string typeText = reader.entryName(type);
    std::uint32_t names = reader.subdirectory(typeTarget, "type " + typeText);
    reader.entries(names, [&](std::uint32_t name, std::uint32_t nameTarget) {
      std::string nameText = reader.entryName(name);
      std::string where = "type " + typeText + " name " + nameText;
      std::uint32_t languages = reader.subdirectory(nameTarget, where);
      reader.entries(languages, [&](std::uint32_t language, std::uint32_t leaf) {
        if (leaf & kSubdirectoryFlag) {
          throw FormatError(image.what() + ": resource " + where + " nests deeper than three levels");
        }
        std::size_t entry = reader.base + leaf;
        std::uint32_t rva = image.u32(entry);
        std::uint32_t size = image.u32(entry + 4);
        // A resource of size 0 has no bytes to locate, so its address is not looked up.
        std::optional<std::size_t> at = size == 0 ? std::optional<std::size_t>(0) : toOffset(rva);
        if (!at || !image.has(*at, size)) {
          throw FormatError(image.what() + ": the data of resource " + where + " lies outside the file");
        }
        // ResourceKey holds 16-bit IDs, and a cast would turn 0x10000 into 0 and mix up two
        // resources. Such entries are listed if the caller wants them and left out of the result;
        // the range check above has already been applied to them.
        if ((type | name | language) & kNameIsStringFlag || type > 0xFFFF || name > 0xFFFF || language > 0xFFFF) {
          if (skipped) skipped->push_back(where + " language " + reader.entryName(language));
          return;
        }
        // If the same type, name and language occur twice, the later entry replaces the earlier
        // one.
        out[ResourceKey{static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(name),
                        static_cast<std::uint16_t>(language)}] = image.slice(*at, size);
      });
    });
  });
  return out;
}

}  // namespace qpack
