// The PE resource section: the three-level directory (type, name, language)
// with its data entries and data, written from a map of resources and read
// back from an image.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "config/config_table.h"
#include "data/bytes.h"

namespace qpack {

// Resource types this tool writes; the configuration's type and language are
// the launcher's (config/config_table.h).
constexpr std::uint16_t kRtBitmap = 2;
constexpr std::uint16_t kRtIcon = 3;
constexpr std::uint16_t kRtRcData = kConfigResourceType;
constexpr std::uint16_t kRtGroupIcon = 14;
constexpr std::uint16_t kRtVersion = 16;
// Every resource goes under the configuration's language, LANG_NEUTRAL,
// SUBLANG_DEFAULT.
constexpr std::uint16_t kLanguageNeutralDefault = kConfigResourceLanguage;

// Numeric type, numeric name, language. Named types and names are not written
// by this tool; the reader reports them instead of returning them.
struct ResourceKey {
  std::uint16_t type;
  std::uint16_t name;
  std::uint16_t language;
  bool operator<(const ResourceKey& other) const {
    return std::tie(type, name, language) < std::tie(other.type, other.name, other.language);
  }
  bool operator==(const ResourceKey& other) const {
    return type == other.type && name == other.name && language == other.language;
  }
};

using ResourceMap = std::map<ResourceKey, Bytes>;

// The section's bytes for a section that starts at sectionRva: directories
// breadth first (types, then names, then languages, each in ascending order),
// then the data entries, then each resource's data on an 8-byte boundary.
// No time stamps: the same map gives the same bytes.
Bytes buildResourceSection(const ResourceMap& resources, std::uint32_t sectionRva);

// Maps an RVA to a file offset in the image that holds the section.
using RvaToOffset = std::function<std::optional<std::size_t>(std::uint32_t rva)>;

// A named type, name or language appears in messages as this many UTF-16
// units at most, then "...": a name may be 65535 units long.
constexpr std::size_t kResourceNameShown = 40;

// What a read of a resource directory cost. The reader keeps each in
// proportion to the image's size, whatever its tables claim.
struct ResourceReadWork {
  std::size_t entries = 0;    // directory entries visited
  std::size_t nameUnits = 0;  // UTF-16 units of entry names decoded
  std::size_t dataBytes = 0;  // bytes of resource data copied
};

// Reads the resource directory at directoryRva. Named types, names or
// languages are skipped and described in skipped. Throws FormatError for a
// directory that points outside the image, nests deeper than three levels or
// is reached a second time (the tables must form a tree), for more entries
// than fit between the root and the image's end, and for more data than the
// image holds. work, when given, receives what the read cost.
ResourceMap readResourceSection(const ByteView& image, const RvaToOffset& toOffset, std::uint32_t directoryRva,
                                std::vector<std::string>* skipped, ResourceReadWork* work = nullptr);

}  // namespace qpack
