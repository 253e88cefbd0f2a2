// What --inspect says of an executable beside its configuration: its
// signature, whether java -jar reads its archive, its checksum.
#pragma once

#include <optional>
#include <string>

#include "image/pe_image.h"

namespace qpack {

// The note for a signed executable: signed, by whom as far as the
// certificate table says, and never verified; nothing for an unsigned one.
std::optional<std::string> signatureNote(const PeImage& executable);

// The note on whether java -jar can read the archive of a signed executable
// (its end record reaches the end of the file), naming the signature_space
// that makes it readable when not; and on an unsigned one packed with
// signature_space, that java -jar reads it only once signed. Nothing for an
// executable without a zip archive appended, or an unsigned one as packed
// without signature_space.
std::optional<std::string> javaJarNote(const PeImage& executable);

// A warning when the executable's stored checksum is not that of its bytes
// (packing writes the right one); sum has been fed the whole file.
std::optional<std::string> checksumWarning(const PeImage& executable, const PeChecksum& sum);

}  // namespace qpack
