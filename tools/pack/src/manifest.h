// The application manifest (RT_MANIFEST 1) of a packed launcher: the
// launcher's own default (resources/quorvane.manifest, built into the tool)
// with the execution level and DPI awareness the configuration chooses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"

namespace qpack {

constexpr std::uint16_t kRtManifest = 24;

struct ManifestChoice {
  std::string executionLevel = "asInvoker";
  std::string dpiAwareness = "unaware";
  bool operator==(const ManifestChoice& other) const {
    return executionLevel == other.executionLevel && dpiAwareness == other.dpiAwareness;
  }
};

// The words the configuration file accepts, the default first.
const std::vector<std::string>& executionLevels();
const std::vector<std::string>& dpiAwarenesses();

// The manifest's bytes (UTF-8 XML) for a choice of the words above.
Bytes manifestFor(const ManifestChoice& choice);

// The choice whose manifest is exactly these bytes; nothing for a manifest
// this tool does not write.
std::optional<ManifestChoice> recognizeManifest(const Bytes& data);

}  // namespace qpack
