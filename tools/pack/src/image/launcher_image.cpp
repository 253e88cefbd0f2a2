#include "image/launcher_image.h"

#include <algorithm>

#include "config/config_table.h"

namespace qpack {

ImageKind imageKind(const PeImage& image) {
  if (image.fileCharacteristics & kImageFileDll) return ImageKind::Dll;
  // The launcher's code is known by the prefix of its own switches, which
  // only it carries (with the NUL that ends the text in its data).
  static const char kMark[] = QVN_SWITCH_PREFIX;
  const auto found = std::search(image.bytes.begin(), image.bytes.end(), kMark, kMark + sizeof kMark);
  if (found == image.bytes.end()) return ImageKind::OtherProgram;
  // The built launchers carry no resources at all; packing gives them a
  // manifest always, and the configuration, icon and version block.
  return image.resourceRva() == 0 ? ImageKind::BareLauncher : ImageKind::PackedLauncher;
}

std::string imageKindText(ImageKind kind) {
  switch (kind) {
    case ImageKind::Dll:
      return "a DLL, not a program";
    case ImageKind::OtherProgram:
      return "a Windows program that is no Quorvane launcher";
    case ImageKind::BareLauncher:
      return "a Quorvane launcher without a configuration (a built launcher image)";
    case ImageKind::PackedLauncher:
      return "a launcher this tool wrote";
  }
  return "";
}

}  // namespace qpack
