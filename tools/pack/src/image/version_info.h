// The version block (RT_VERSION 1): a VS_VERSIONINFO with the fixed file and
// product versions and one string table for U.S. English, Windows-1252
// ("040904E4"), laid out as the resource compiler lays it out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/bytes.h"

namespace qpack {

using VersionNumber = std::array<std::uint16_t, 4>;

struct VersionInfo {
  VersionNumber fileVersion{};
  VersionNumber productVersion{};
  // The string table in its order: key ("CompanyName" ...) and UTF-8 value.
  std::vector<std::pair<std::string, std::string>> strings;
  std::string tableKey = "040904E4";
  std::uint16_t translationLanguage = 0x0409;
  std::uint16_t translationCodePage = 1252;
};

Bytes versionResource(const VersionInfo& info);

// Reads a version block; throws FormatError when it is not one. Only the
// first string table is kept.
VersionInfo parseVersionResource(const Bytes& data);

// "1.2.3.4" and shorter forms ("1.2" is 1.2.0.0); false for anything else.
bool parseVersionNumber(const std::string& text, VersionNumber* out);
// A product version as developers write it: a version number as above,
// alone or followed by text that begins with neither a digit nor a dot
// ("2.0.0-SNAPSHOT", "1.4 beta"); the number goes into the fixed part, the
// whole text into the ProductVersion string, which Windows shows.
bool parseVersionText(const std::string& text, VersionNumber* out);
std::string versionNumberText(const VersionNumber& number);

}  // namespace qpack
