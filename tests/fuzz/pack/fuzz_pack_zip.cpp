// Any bytes as the application's archive: the zip check and the end record
// search refuse with a FormatError or accept, and never read outside the
// data; a zip64 archive placed anywhere differs from the archive only in
// its locator's offset, which then points at its zip64 end record in the
// file that holds it, and placing it at 0 again gives back what placing the
// original at 0 gives. Preparing a signed archive's end record never fails
// but with a FormatError; nor do reading the jar's contents (its directory,
// its manifest, its classes' versions) and the configuration made from it,
// which names only entries the directory holds.
#include "../fuzz_check.h"
#include "archive/jar_contents.h"
#include "archive/signature.h"
#include "archive/zip_archive.h"
#include "configuration/starter_configuration.h"

using namespace qpack;

namespace {

std::uint64_t u64At(const Bytes& bytes, std::uint64_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[static_cast<std::size_t>(at) + i];
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes given(data, data + size);
  const ByteSource archive(given);
  try {
    checkZipArchive(archive);
  } catch (const FormatError&) {
  }
  try {
    (void)preparedArchive(archive, size % 4096);
  } catch (const FormatError&) {
  }
  try {
    const JarContents jar = readJarContents(archive);
    FUZZ_CHECK(jar.highestClassEntry.empty() == (jar.highestClassMajor == 0));
    FUZZ_CHECK(jar.highestClassEntry.empty() || jar.entryNames.count(jar.highestClassEntry) == 1);
    (void)starterConfiguration(archive, "app.jar", "");
  } catch (const FormatError&) {
  }
  ZipEndRecord record;
  try {
    record = zipEndRecord(archive);
  } catch (const FormatError&) {
    return 0;
  }
  FUZZ_CHECK(record.at + kZipEndSize + record.commentLength == size);
  if (!record.zip64) {
    FUZZ_CHECK(archiveAt(archive, 12345).readAll(size) == given);
    return 0;
  }
  FUZZ_CHECK(record.zip64RecordAt + 56 <= record.zip64LocatorAt && record.zip64LocatorAt + 20 <= record.at);
  const Bytes atZero = archiveAt(archive, 0).readAll(size);
  for (std::uint64_t start : {std::uint64_t{4096}, std::uint64_t{0xFFFFFFFF} + size}) {
    const Bytes placed = archiveAt(archive, start).readAll(size);
    FUZZ_CHECK(placed.size() == size);
    for (std::size_t i = 0; i < size; ++i) {
      bool field = i >= record.zip64LocatorAt + kZip64LocatorOffsetField &&
                   i < record.zip64LocatorAt + kZip64LocatorOffsetField + 8;
      FUZZ_CHECK(field || placed[i] == given[i]);
    }
    FUZZ_CHECK(u64At(placed, record.zip64LocatorAt + kZip64LocatorOffsetField) == start + record.zip64RecordAt);
    FUZZ_CHECK(archiveAt(ByteSource(placed), 0).readAll(size) == atZero);
  }
  return 0;
}
