#include "image/resource_section.h"

#include <algorithm>
#include <set>
#include <string>

namespace qpack {
namespace {

constexpr std::size_t kDirectoryHeaderSize = 16;
constexpr std::size_t kDirectoryEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr std::uint32_t kNameIsStringFlag = 0x80000000u;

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
    put32(out, sectionRva + static_cast<std::uint32_t>(dataOffset[key]));
    put32(out, static_cast<std::uint32_t>(data.size()));
    put32(out, 0);  // code page
    put32(out, 0);  // reserved
  }
  for (const auto& [key, data] : resources) {
    padTo(out, 8);
    putBytes(out, data);
  }
  return out;
}

namespace {

// Walks the three levels once. Every directory lies at an offset from the
// root, so the entries that fit between the root and the image's end bound
// the walk of a well-formed tree; directories that overlap each other or
// are shared would multiply it, so both are refused.
class TreeReader {
 public:
  TreeReader(const ByteView& image, const RvaToOffset& toOffset, std::size_t base, ResourceReadWork& work)
      : image_(image),
        toOffset_(toOffset),
        base_(base),
        entryBudget_(base < image.size() ? (image.size() - base) / kDirectoryEntrySize : 0),
        work_(work) {}

  ResourceMap read(std::vector<std::string>* skipped) {
    ResourceMap out;
    visited_.insert(0);
    entries(0, [&](std::uint32_t type, std::uint32_t typeTarget) {
      auto typeWhere = [&] { return "type " + name(type); };
      entries(directory(typeTarget, typeWhere), [&](std::uint32_t id, std::uint32_t nameTarget) {
        auto where = [&] { return typeWhere() + " name " + name(id); };
        entries(directory(nameTarget, where), [&](std::uint32_t language, std::uint32_t leaf) {
          if (leaf & kSubdirectoryFlag) fail("resource " + where() + " nests deeper than three levels");
          DataSpan data = dataOf(leaf, where);
          if (!isNumber(type) || !isNumber(id) || !isNumber(language)) {
            if (skipped) skipped->push_back(where() + " language " + name(language));
            return;
          }
          out[ResourceKey{static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(id),
                          static_cast<std::uint16_t>(language)}] = copy(data);
        });
      });
    });
    return out;
  }

 private:
  [[noreturn]] void fail(const std::string& text) const { throw FormatError(image_.what() + ": " + text); }

  static bool isNumber(std::uint32_t name) { return name <= 0xFFFF; }

  // Calls visit(entry name, target) for each entry of the directory at offset.
  template <typename Visit>
  void entries(std::uint32_t offset, Visit visit) {
    std::size_t at = base_ + offset;
    std::size_t count = static_cast<std::size_t>(image_.u16(at + 12)) + image_.u16(at + 14);
    image_.need(at, kDirectoryHeaderSize + kDirectoryEntrySize * count);
    if (count > entryBudget_ - work_.entries) {
      fail("more resource entries than fit in the resource section (its directories overlap)");
    }
    work_.entries += count;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t entry = at + kDirectoryHeaderSize + kDirectoryEntrySize * i;
      visit(image_.u32(entry), image_.u32(entry + 4));
    }
  }

  // The directory an entry leads to, which no other entry may lead to.
  template <typename Where>
  std::uint32_t directory(std::uint32_t target, const Where& where) {
    if ((target & kSubdirectoryFlag) == 0) fail("resource " + where() + " is data where a directory belongs");
    std::uint32_t offset = target & ~kSubdirectoryFlag;
    if (!visited_.insert(offset).second) {
      fail("resource " + where() + " leads to a directory that is already read (the directories must form a tree)");
    }
    return offset;
  }

  struct DataSpan {
    std::size_t at;
    std::uint32_t size;
  };

  // Where the data of the data entry at leaf lies in the image.
  template <typename Where>
  DataSpan dataOf(std::uint32_t leaf, const Where& where) const {
    std::size_t entry = base_ + leaf;
    std::uint32_t rva = image_.u32(entry);
    std::uint32_t size = image_.u32(entry + 4);
    std::optional<std::size_t> at = size == 0 ? std::optional<std::size_t>(0) : toOffset_(rva);
    if (!at || !image_.has(*at, size)) fail("the data of resource " + where() + " lies outside the file");
    return {*at, size};
  }

  // Data entries may share bytes; what they hold together may not exceed the
  // image, else a small file would copy to many times its size.
  Bytes copy(DataSpan data) {
    if (data.size > image_.size() - work_.dataBytes) {
      fail("the resources hold more data than the file (their data overlaps)");
    }
    work_.dataBytes += data.size;
    return image_.slice(data.at, data.size);
  }

  // A type, name or language as messages show it: its number, or its text
  // cut to kResourceNameShown units. Each text is decoded once.
  std::string name(std::uint32_t entryName) {
    if ((entryName & kNameIsStringFlag) == 0) return std::to_string(entryName);
    auto known = names_.find(entryName);
    if (known != names_.end()) return known->second;
    std::size_t at = base_ + (entryName & ~kNameIsStringFlag);
    std::size_t length = image_.u16(at);
    image_.need(at + 2, 2 * length);
    std::size_t shown = std::min(length, kResourceNameShown);
    std::string text = "\"";
    for (std::size_t i = 0; i < shown; ++i) {
      std::uint16_t c = image_.u16(at + 2 + 2 * i);
      text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    work_.nameUnits += shown;
    text += shown < length ? "...\"" : "\"";
    return names_.emplace(entryName, std::move(text)).first->second;
  }

  const ByteView& image_;
  const RvaToOffset& toOffset_;
  std::size_t base_;  // file offset of the root directory
  std::size_t entryBudget_;
  ResourceReadWork& work_;
  std::set<std::uint32_t> visited_;             // directory offsets, from the root
  std::map<std::uint32_t, std::string> names_;  // shown texts, by the entry's name field
};

}  // namespace

ResourceMap readResourceSection(const ByteView& image, const RvaToOffset& toOffset, std::uint32_t directoryRva,
                                std::vector<std::string>* skipped, ResourceReadWork* work) {
  std::optional<std::size_t> base = toOffset(directoryRva);
  if (!base) throw FormatError(image.what() + ": the resource directory lies outside the sections");
  ResourceReadWork local{};
  return TreeReader(image, toOffset, *base, work ? *work : local).read(skipped);
}

}  // namespace qpack
