// The configuration of a packed executable written as a configuration file:
// each setting its resource holds, the icon, the splash bitmap and the
// appended archive as files beside it, and what the file cannot express.
#pragma once

#include <string>
#include <vector>

#include "image/icon.h"
#include "image/pe_image.h"
#include "output/inspector.h"

namespace qpack {

// The configuration (result's toml, files, archiveFile and warnings) of
// executable; baseName names the extracted files (see inspectExecutable).
Inspection writeConfiguration(const PeImage& executable, const std::string& baseName,
                              const std::vector<IconImage>& defaultIcon);

}  // namespace qpack
