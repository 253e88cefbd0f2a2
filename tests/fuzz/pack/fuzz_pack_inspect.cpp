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
  // Every file it names reads within the input's size.
  for (const auto& entry : inspection.files) FUZZ_CHECK(entry.second.readAll(size).size() == entry.second.size());
  // What the configuration read back as: the inspection read it already,
  // from the same text and files.
  for (const std::string& error : inspection.readBackErrors) {
    bool syntax = error.find("TOML syntax") != std::string::npos;
    if (syntax) fprintf(stderr, "read back: %s\n%s", error.c_str(), inspection.toml.c_str());
    FUZZ_CHECK(!syntax);
  }
  FUZZ_CHECK(inspection.readBack.has_value() == inspection.readBackErrors.empty());
  const std::optional<PackPlan>& plan = inspection.readBack;
  if (inspection.warnings.empty()) {
    FUZZ_CHECK(plan.has_value());
    FUZZ_CHECK(planResources(*plan) == readResources(image, nullptr));
    FUZZ_CHECK(appendedArchive(*plan, image.imageEnd).sameAs(image.appended));
  }
  if (!plan) return 0;
  fuzzpack::checkPackedExecutable(packExecutable(fuzzpack::standInLauncher(), *plan), *plan);
  return 0;
}
