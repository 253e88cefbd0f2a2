// The check that an application archive is a zip archive (a jar is one)
// before it is appended: the runtime finds the archive from the end of the
// file, so what matters is the end-of-central-directory record and the
// central directory it points to.
#pragma once

#include "byte_source.h"

namespace qpack {

// Throws FormatError, naming the archive, when it is not a zip archive the
// runtime can open: no end-of-central-directory record, a split archive, a
// central directory that does not lie where the record says, or no entries.
// Reads only the archive's end and the headers it points to.
void checkZipArchive(const ByteSource& archive);

}  // namespace qpack
