// Icons: an .ico file becomes the icon group RT_GROUP_ICON 1 with one RT_ICON
// per image (IDs 1 to n, in the file's order), and back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/bytes.h"
#include "image/resource_section.h"

namespace qpack {

struct IconImage {
  std::uint8_t width;   // 0 means 256
  std::uint8_t height;  // 0 means 256
  std::uint8_t colorCount;
  std::uint8_t reserved;
  std::uint16_t planes;
  std::uint16_t bitCount;
  Bytes data;  // a PNG stream or a DIB (BITMAPINFOHEADER, XOR and AND masks)
};

// Reads an .ico file; throws FormatError naming what when it is not one.
std::vector<IconImage> parseIcoFile(const Bytes& file, const std::string& what);

// The .ico file of these images, the images in order right after the directory.
Bytes icoFile(const std::vector<IconImage>& images);

// Adds RT_GROUP_ICON 1 and RT_ICON 1..n under the given language.
void addIconResources(ResourceMap& resources, const std::vector<IconImage>& images, std::uint16_t language);

// The images of icon group 1 (under the given language), or nothing when
// the resources hold no such group. Throws FormatError for a group that names
// an icon the resources do not have.
std::optional<std::vector<IconImage>> iconGroupImages(const ResourceMap& resources, std::uint16_t language);

}  // namespace qpack
