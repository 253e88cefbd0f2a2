// --inspect of an MSI: the [installer] table that its Property table gives
// (name, vendor, version, upgrade code, scope, help link), read by the tool
// itself, and its product and package codes.
#pragma once

#include <string>
#include <vector>

#include "data/byte_source.h"

namespace qpack {

struct MsiInspection {
  std::string toml;                // for standard output
  std::vector<std::string> notes;  // for standard error, each a line of its own
};

// The inspection of msi (path names it in the header comment); throws
// FormatError when it is no MSI the tool can read, before anything is
// printed.
MsiInspection inspectMsi(const ByteSource& msi, const std::string& path);

}  // namespace qpack
