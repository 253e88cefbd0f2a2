// The executable reader on any file: headers and sections, the resource tree
// and the appended data. What it accepts lies inside the file, its resources
// cost work in proportion to the file's size and survive being written into
// a new resource section, and the data after the image is the file's tail.
#include <algorithm>
#include <optional>

#include "pack_fuzz_support.h"

using namespace qpack;

namespace {

void checkLayout(const PeImage& image, const std::uint8_t* data, std::size_t size) {
  for (const Section& s : image.sections) {
    if (s.rawSize > 0) FUZZ_CHECK(static_cast<std::uint64_t>(s.rawPointer) + s.rawSize <= size);
  }
  // The image is the file's head, the appended data and a signature (with
  // the padding before it) its tail.
  FUZZ_CHECK(image.bytes.size() == image.imageEnd && image.imageEnd <= size);
  FUZZ_CHECK(std::equal(image.bytes.begin(), image.bytes.end(), data));
  FUZZ_CHECK(image.appended.size() + image.signature.size() == size - image.imageEnd);
  Bytes tail = image.appended.readAll(size);
  FUZZ_CHECK(std::equal(tail.begin(), tail.end(), data + image.imageEnd));
  Bytes signature = image.signature.readAll(size);
  FUZZ_CHECK(std::equal(signature.begin(), signature.end(), data + image.imageEnd + tail.size()));
  // The checksum is the same however the file is split into image and tail.
  PeChecksum whole(image.checksumOffset());
  whole.add(data, size);
  PeChecksum parts(image.checksumOffset());
  parts.add(image.bytes);
  parts.add(tail);
  parts.add(signature);
  FUZZ_CHECK(parts.value() == whole.value());
}

// The resources as readResources returns them, read directly to see the work
// done; nothing when the tree is refused.
std::optional<ResourceMap> checkedResources(const PeImage& image) {
  ByteView view(image.bytes, image.what);
  RvaToOffset toOffset = [&image](std::uint32_t rva) { return image.rvaToOffset(rva); };
  ResourceReadWork work;
  std::vector<std::string> skipped;
  ResourceMap resources;
  try {
    resources = image.resourceRva() == 0 ? ResourceMap()
                                         : readResourceSection(view, toOffset, image.resourceRva(), &skipped, &work);
  } catch (const FormatError&) {
    FUZZ_CHECK(work.entries <= image.bytes.size() / 8 && work.dataBytes <= image.bytes.size());
    return std::nullopt;
  }
  FUZZ_CHECK(work.entries <= image.bytes.size() / 8);
  FUZZ_CHECK(work.dataBytes <= image.bytes.size());
  FUZZ_CHECK(work.nameUnits <= kResourceNameShown * work.entries);
  FUZZ_CHECK(resources.size() + skipped.size() <= work.entries);
  for (const std::string& s : skipped) FUZZ_CHECK(s.size() < 3 * (kResourceNameShown + 40));
  FUZZ_CHECK(readResources(image, nullptr) == resources);
  return resources;
}

// Written into a section of their own and read back, the resources are the same.
void checkRoundTrip(const ResourceMap& resources) {
  constexpr std::uint32_t kRva = 0x5000;
  Bytes section = buildResourceSection(resources, kRva);
  ByteView view(section, "rewritten");
  RvaToOffset toOffset = [&section](std::uint32_t rva) -> std::optional<std::size_t> {
    if (rva < kRva || rva - kRva >= section.size()) return std::nullopt;
    return rva - kRva;
  };
  FUZZ_CHECK(readResourceSection(view, toOffset, kRva, nullptr) == resources);
}

// An image that takes new resources gives one that holds exactly them, and
// giving it the same resources again changes nothing.
void checkNewResources(const PeImage& image, const ResourceMap& resources) {
  Bytes rewritten;
  try {
    rewritten = imageWithResources(image, resources);
  } catch (const FormatError&) {
    return;
  }
  PeImage again = parsePeImage(rewritten, "rewritten.exe");
  FUZZ_CHECK(readResources(again, nullptr) == resources);
  FUZZ_CHECK(again.appended.empty());
  FUZZ_CHECK(imageWithResources(again, resources) == rewritten);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PeImage image;
  try {
    image = parsePeImage(Bytes(data, data + size), "fuzz.exe");
  } catch (const FormatError&) {
    return 0;
  }
  checkLayout(image, data, size);
  std::optional<ResourceMap> resources = checkedResources(image);
  if (!resources) return 0;
  checkRoundTrip(*resources);
  checkNewResources(image, *resources);
  // Most fuzzed images hold no resources: new ones, too.
  ResourceMap some;
  some[ResourceKey{kRtRcData, 1, kLanguageNeutralDefault}] = {'x', 0};
  checkNewResources(image, some);
  return 0;
}
