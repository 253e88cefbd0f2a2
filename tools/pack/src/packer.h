// Packing: the launcher image with the plan's resources as its last section,
// the checksum over the whole file, the archive appended; and writing the
// result so that it appears complete or not at all.
#pragma once

#include <filesystem>

#include "bytes.h"
#include "pack_plan.h"
#include "pe_image.h"

namespace qpack {

// The whole executable. Throws FormatError when the launcher image cannot
// take the resources (see imageWithResources).
Bytes packExecutable(const PeImage& launcher, const PackPlan& plan);

// Writes data to a temporary file beside path and renames it to path, so
// that path never holds a part of the data. Throws std::runtime_error with a
// message naming the file; the temporary file is removed on failure.
void writeFileAtomically(const std::filesystem::path& path, const Bytes& data, bool executable);

}  // namespace qpack
