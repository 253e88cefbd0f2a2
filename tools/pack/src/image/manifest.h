// The application manifest (RT_MANIFEST 1) of a packed launcher: the
// launcher's own default (resources/quorvane.manifest, built into the tool)
// with the execution level, DPI awareness and code page the configuration
// chooses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/bytes.h"

namespace qpack {

constexpr std::uint16_t kRtManifest = 24;

struct ManifestChoice {
  std::string executionLevel = "asInvoker";
  std::string dpiAwareness = "unaware";
  // "utf-8" makes UTF-8 the process's ANSI code page (Windows 10 1903 and
  // later); the configuration texts are then stored as UTF-8 too.
  std::string codePage = "windows-1252";
  bool utf8() const { return codePage == "utf-8"; }
  bool operator==(const ManifestChoice& other) const {
    return executionLevel == other.executionLevel && dpiAwareness == other.dpiAwareness && codePage == other.codePage;
  }
};

// The words the configuration file accepts, the default first.
const std::vector<std::string>& executionLevels();
const std::vector<std::string>& dpiAwarenesses();
const std::vector<std::string>& codePages();

// The manifest's bytes (UTF-8 XML) for a choice of the words above.
Bytes manifestFor(const ManifestChoice& choice);

// The choice whose manifest is exactly these bytes; nothing for a manifest
// this tool does not write.
std::optional<ManifestChoice> recognizeManifest(const Bytes& data);

}  // namespace qpack
