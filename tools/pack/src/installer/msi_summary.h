// An MSI's summary information, stamped so that the same input gives the
// same file: wixl writes a fresh random package code and the time of the
// build there. The package code becomes a name-based GUID of the package's
// bytes (a different package still gets a different code, as Windows
// Installer requires), the two times the outputs' time.
#pragma once

#include <cstdint>
#include <string>

#include "data/byte_source.h"

namespace qpack {

// msi with its package code (summary property 9) and its times of creation
// and last save (12, 13) replaced; the GUID from ns (the upgrade code) and
// the bytes. Throws FormatError when msi is no compound file with such a
// summary (a package code of 38 characters, the two times as FILETIME).
ByteSource stampedMsi(const ByteSource& msi, const std::string& ns, std::int64_t time);

// The summary's package code as stored ("{...}"), for checks.
std::string msiPackageCode(const ByteSource& msi);

// The platform its template names ("Intel" for 32-bit packages, "x64"), or
// "" when it names none.
std::string msiPlatform(const ByteSource& msi);

}  // namespace qpack
