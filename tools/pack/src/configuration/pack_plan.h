// What goes into a packed executable: the configuration values, the icon,
// the splash bitmap, the version block and the archive to append.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "configuration/installer_plan.h"
#include "data/byte_source.h"
#include "data/bytes.h"
#include "image/icon.h"
#include "image/manifest.h"
#include "image/resource_section.h"
#include "image/version_info.h"

namespace qpack {

struct PackPlan {
  std::map<int, std::string> config;  // configuration ID -> value (Windows-1252 or UTF-8, without its NUL)
  std::vector<IconImage> icon;        // the configured icon's images, or the default icon's
  std::optional<Bytes> splash;        // RT_BITMAP 1 data
  std::optional<VersionInfo> version;
  std::optional<ByteSource> archive;       // appended to the executable (a zip archive)
  std::uint32_t signatureSpace = 0;        // archive.signature_space, 0 when not given
  ManifestChoice manifest;                 // every packed launcher has a manifest
  bool console = false;                    // application.console: the console launcher
  std::optional<InstallerPlan> installer;  // [installer]: the application's folder and its MSI
};

// Every resource of the plan, all under language 0x0400: the configuration
// values as RT_RCDATA (the text and one NUL), the icon group and its images,
// the version block, the splash bitmap and the manifest.
ResourceMap planResources(const PackPlan& plan);

}  // namespace qpack
