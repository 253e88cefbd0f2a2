#include "image/icon.h"

#include <algorithm>

#include "image/png.h"

namespace qpack {
namespace {

constexpr std::size_t kIconDirSize = 6;
constexpr std::size_t kFileEntrySize = 16;   // ICONDIRENTRY: ends with the image's file offset
constexpr std::size_t kGroupEntrySize = 14;  // GRPICONDIRENTRY: ends with the RT_ICON ID
constexpr std::uint16_t kIconType = 1;
constexpr std::uint16_t kGroupId = 1;
// RT_ICON IDs are 16-bit and start at 1.
constexpr std::size_t kMaxImages = 0xFFFF;

// A DIB icon image starts with a BITMAPINFOHEADER (40 bytes) whose height is
// twice the icon's (the XOR image above the AND mask).
bool isDib(const Bytes& data) {
  // Makes sure that the reads below stay within the data, so that a short image gives false and
  // not a FormatError.
  if (data.size() < 40) return false;
  ByteView view(data, "icon image");
  std::uint16_t bits = view.u16(14);
  return view.u32(0) == 40 && view.u16(12) == 1 &&
         (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

}  // namespace

std::vector<IconImage> parseIcoFile(const Bytes& file, const std::string& what) {
  ByteView view(file, what);
  if (file.size() < kIconDirSize || view.u16(0) != 0 || view.u16(2) != kIconType) {
    throw FormatError(what + ": not an ICO file (no icon directory at its start)");
  }
  std::size_t count = view.u16(4);
  if (count == 0) throw FormatError(what + ": the icon file holds no image");
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t entry = kIconDirSize + kFileEntrySize * i;
    if (!view.has(entry, kFileEntrySize)) throw FormatError(what + ": not an ICO file (its directory is cut short)");
    IconImage image{view.u8(entry),
                    view.u8(entry + 1),
                    view.u8(entry + 2),
                    view.u8(entry + 3),
                    view.u16(entry + 4),
                    view.u16(entry + 6),
                    {}};
    std::uint32_t size = view.u32(entry + 8);
    std::uint32_t offset = view.u32(entry + 12);
    if (size == 0 || !view.has(offset, size)) {
      throw FormatError(what + ": not an ICO file (image " + std::to_string(i + 1) + " lies outside the file)");
    }
    image.data = view.slice(offset, size);
    if (!hasPngSignature(image.data.data(), image.data.size()) && !isDib(image.data)) {
      throw FormatError(what + ": image " + std::to_string(i + 1) + " is neither PNG nor a device-independent bitmap");
    }
    images.push_back(std::move(image));
  }
  return images;
}

namespace {

// The icon directory's header, and the part of an entry that the file and
// the group resource share (the file's entry goes on with the image's offset,
// the group's with its resource ID).
void putIconDirectory(Bytes& out, std::size_t images) {
  put16(out, 0);
  put16(out, kIconType);
  put16(out, static_cast<std::uint16_t>(images));
}

// Writes 12 bytes; the caller must add the last field at once: a 4-byte offset for 16 in the file,
// or a 2-byte ID for 14 in the group.
void putIconEntry(Bytes& out, const IconImage& image) {
  put8(out, image.width);
  put8(out, image.height);
  put8(out, image.colorCount);
  put8(out, image.reserved);
  put16(out, image.planes);
  put16(out, image.bitCount);
  put32(out, static_cast<std::uint32_t>(image.data.size()));
}

}  // namespace

Bytes icoFile(const std::vector<IconImage>& images) {
  Bytes out;
  putIconDirectory(out, images.size());
  // Image data starts after the whole directory. With two images that is 6 + 2 * 16 = 38; if the
  // first has 100 bytes, the second lies at 138.
  std::uint32_t offset = static_cast<std::uint32_t>(kIconDirSize + kFileEntrySize * images.size());
  for (const IconImage& image : images) {
    putIconEntry(out, image);
    put32(out, offset);
    offset += static_cast<std::uint32_t>(image.data.size());
  }
  for (const IconImage& image : images) putBytes(out, image.data);
  return out;
}

void addIconResources(ResourceMap& resources, const std::vector<IconImage>& images, std::uint16_t language) {
  // Checked before the map is touched. With 65535 images id wraps to 0 only after the last has
  // been stored.
  if (images.size() > kMaxImages) throw FormatError("an icon file with more images than resource IDs");
  Bytes group;
  putIconDirectory(group, images.size());
  std::uint16_t id = 1;
  for (const IconImage& image : images) {
    putIconEntry(group, image);
    put16(group, id);
    // Replaces what this key held; entries under other IDs stay in the map.
    resources[ResourceKey{kRtIcon, id, language}] = image.data;
    ++id;
  }
  resources[ResourceKey{kRtGroupIcon, kGroupId, language}] = group;
}

std::optional<std::vector<IconImage>> iconGroupImages(const ResourceMap& resources, std::uint16_t language) {
  auto found = resources.find(ResourceKey{kRtGroupIcon, kGroupId, language});
  if (found == resources.end()) return std::nullopt;
  ByteView view(found->second, "icon group 1");
  if (view.u16(2) != kIconType) throw FormatError("icon group 1: not an icon group");
  std::size_t count = view.u16(4);
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t entry = kIconDirSize + kGroupEntrySize * i;
    IconImage image{view.u8(entry),
                    view.u8(entry + 1),
                    view.u8(entry + 2),
                    view.u8(entry + 3),
                    view.u16(entry + 4),
                    view.u16(entry + 6),
                    {}};
    std::uint16_t id = view.u16(entry + 12);
    auto icon = resources.find(ResourceKey{kRtIcon, id, language});
    if (icon == resources.end()) {
      throw FormatError("icon group 1 names icon " + std::to_string(id) + ", which is missing");
    }
    image.data = icon->second;
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace qpack
