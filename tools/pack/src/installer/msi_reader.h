// An MSI's database, read as far as --inspect needs it: the string pool,
// the tables' column definitions and the Property table, each value one
// value whatever characters it holds. What is read is bounded by the file
// (see compound_file.h); every fault is a FormatError that names the file.
#pragma once

#include <string>
#include <vector>

#include "data/byte_source.h"

namespace qpack {

struct MsiProperty {
  std::string name;   // UTF-8
  std::string value;  // UTF-8; empty for a null value
};

// The Property table's rows in the order the table stores them. The texts
// are converted from the database's code page: Windows-1252 (also for the
// neutral code page 0, as msitools reads it), UTF-8 (65001), or ASCII only
// for any other. A property named twice is refused: Windows Installer
// would take one of them.
std::vector<MsiProperty> readMsiProperties(const ByteSource& msi);

}  // namespace qpack
