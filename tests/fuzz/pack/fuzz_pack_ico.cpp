// The icon file reader on any file: what it accepts holds at least one image
// that lies inside the file, and writing the images as an icon file or as
// icon resources and reading them back gives the same images.
#include "pack_fuzz_support.h"

using namespace qpack;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes file(data, data + size);
  std::vector<IconImage> images;
  try {
    images = parseIcoFile(file, "fuzz.ico");
  } catch (const FormatError&) {
    return 0;
  }
  FUZZ_CHECK(!images.empty());
  for (const IconImage& image : images) FUZZ_CHECK(!image.data.empty() && image.data.size() <= size);

  // Our own layout is a fixed point: read back, it writes the same bytes.
  Bytes written = icoFile(images);
  FUZZ_CHECK(icoFile(parseIcoFile(written, "written.ico")) == written);

  ResourceMap resources;
  addIconResources(resources, images, kLanguageNeutralDefault);
  FUZZ_CHECK(resources.size() == images.size() + 1);
  std::optional<std::vector<IconImage>> group = iconGroupImages(resources, kLanguageNeutralDefault);
  FUZZ_CHECK(group.has_value());
  FUZZ_CHECK(icoFile(*group) == written);
  return 0;
}
