// Packing: the launcher image with the plan's resources as its last section,
// the archive appended, the checksum over the whole file.
#pragma once

#include "configuration/pack_plan.h"
#include "data/bytes.h"
#include "image/pe_image.h"
#include "output/output_files.h"

namespace qpack {

// The launcher image with the plan's resources, its checksum field zero.
// Throws FormatError when the launcher image cannot take the resources (see
// imageWithResources).
Bytes packedImage(const PeImage& launcher, const PackPlan& plan);

// What follows an image of imageSize bytes: the plan's archive, its end
// record's comment length grown by signatureSpace when that is given (see
// withSignatureSpace); empty without an archive.
ByteSource appendedArchive(const PackPlan& plan, std::uint64_t imageSize);

// The whole executable in memory, the archive read into it: what
// writeExecutable writes, by the same code (for the tests and fuzz targets).
Bytes packExecutable(const PeImage& launcher, const PackPlan& plan);

// Writes the whole executable to one of outputs: image (from packedImage),
// the archive copied in chunks while it is summed, then the checksum.
// Returns its size.
std::uint64_t writeExecutable(OutputSet& outputs, std::size_t output, const Bytes& image, std::size_t checksumOffset,
                              const PackPlan& plan);

}  // namespace qpack
