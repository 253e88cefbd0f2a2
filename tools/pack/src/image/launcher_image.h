// What a Windows image is to this tool: a launcher of ours to pack onto or
// inspect, one this tool wrote, or something else, which it neither packs
// onto nor inspects.
#pragma once

#include <string>

#include "image/pe_image.h"

namespace qpack {

enum class ImageKind {
  Dll,             // a library: it cannot run, with a configuration or without
  OtherProgram,    // an executable without the launcher's code
  BareLauncher,    // the launcher's code without resources (quorvane-bare.exe)
  PackedLauncher,  // the launcher's code with resources: a launcher this tool wrote
};

ImageKind imageKind(const PeImage& image);

// What the kind is, for messages: "a DLL", "a launcher this tool wrote", ...
std::string imageKindText(ImageKind kind);

}  // namespace qpack
