// The splash bitmap: a .bmp file becomes RT_BITMAP data (the file without its
// 14-byte file header, as the system's bitmap loader expects it), and back.
#pragma once

#include <string>

#include "data/bytes.h"

namespace qpack {

// The resource data of a BMP file; throws FormatError naming what when the
// file is not an uncompressed or RLE Windows bitmap whose pixels it holds.
// Bytes between the colour table and the pixels (a gap that bfOffBits allows)
// are left out, since the loader expects the pixels right after the table.
Bytes bitmapResource(const Bytes& file, const std::string& what);

// The BMP file of RT_BITMAP data: the file header put back in front.
Bytes bmpFile(const Bytes& resource);

}  // namespace qpack
