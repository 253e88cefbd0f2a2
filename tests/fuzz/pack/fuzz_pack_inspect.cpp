// Inspecting any executable: the configuration written is TOML that the
// reader accepts with the files extracted beside it; when the inspector
// reports no loss it packs to the executable's resources and archive; and
// whatever it recovered packs into an executable that inspects without a loss.
#include <set>

#include "pack_fuzz_support.h"

using namespace qpack;

namespace {

void checkFiles(const Inspection& inspection) {
  std::set<std::string> names;
  for (const auto& [name, data] : inspection.files) {
    FUZZ_CHECK(name == "fuzz.ico" || name == "fuzz-splash.bmp" || name == "fuzz.jar");
    FUZZ_CHECK(names.insert(name).second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PeImage image;
  Inspection inspection;
  try {
    image = parsePeImage(Bytes(data, data + size), "fuzz.exe");
    inspection = inspectExecutable(image, "fuzz", fuzzpack::defaultIcon());
  } catch (const FormatError&) {
    return 0;
  }
  // A signature and the padding before it are set apart, never lost.
  FUZZ_CHECK(image.imageEnd + image.appended.size() + image.signature.size() == size);
  FUZZ_CHECK(image.signaturePadding < 8);
  FUZZ_CHECK(image.signature.empty() || image.signature.size() == image.signaturePadding + image.certificateSize());
  checkFiles(inspection);
  std::map<std::string, Bytes> files;
  for (const auto& [name, source] : inspection.files) files[name] = source.readAll(size);
  ReadResult read = readConfiguration(inspection.toml, "inspected.toml", fuzzpack::loaderOf(files),
                                      fuzzpack::defaultIcon());
  for (const std::string& error : read.errors) {
    bool syntax = error.find("TOML syntax") != std::string::npos;
    if (syntax) fprintf(stderr, "read back: %s\n%s", error.c_str(), inspection.toml.c_str());
    FUZZ_CHECK(!syntax);
  }
  if (inspection.warnings.empty()) {
    FUZZ_CHECK(read.plan.has_value());
    FUZZ_CHECK(planResources(*read.plan) == readResources(image, nullptr));
    FUZZ_CHECK(appendedArchive(*read.plan, image.imageEnd).sameAs(image.appended));
  }
  if (!read.plan) return 0;
  fuzzpack::checkPackedExecutable(packExecutable(fuzzpack::standInLauncher(), *read.plan), *read.plan);
  return 0;
}
