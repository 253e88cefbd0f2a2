// The splash bitmap on any file, and the inspector's way back from RT_BITMAP
// data to a file on any data: what the reader accepts becomes resource data
// no larger than the file, and file and resource convert into each other
// without a change.
#include "image/bitmap.h"
#include "pack_fuzz_support.h"

using namespace qpack;

namespace {

constexpr std::size_t kFileHeaderSize = 14;

void checkFile(const Bytes& file) {
  Bytes resource;
  try {
    resource = bitmapResource(file, "fuzz.bmp");
  } catch (const FormatError&) {
    return;
  }
  FUZZ_CHECK(resource.size() + kFileHeaderSize <= file.size());
  Bytes back = bmpFile(resource);  // data taken from a good file is a good resource
  FUZZ_CHECK(back.size() == kFileHeaderSize + resource.size());
  FUZZ_CHECK(bitmapResource(back, "back.bmp") == resource);
}

// Data found in an executable: when the file written from it reads as a
// bitmap, it reads as the very data.
void checkResource(const Bytes& resource) {
  Bytes file;
  try {
    file = bmpFile(resource);
  } catch (const FormatError&) {
    return;
  }
  FUZZ_CHECK(file.size() == kFileHeaderSize + resource.size());
  try {
    FUZZ_CHECK(bitmapResource(file, "bitmap 1") == resource);
  } catch (const FormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes input(data, data + size);
  checkFile(input);
  checkResource(input);
  return 0;
}
