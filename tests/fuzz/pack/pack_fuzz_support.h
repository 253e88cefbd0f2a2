// Shared set-up of quorvane-pack's fuzz targets: the stand-in files that
// tests/fuzz/pack/make_stand_ins.py writes and the fuzz build embeds (a 1 KB
// launcher image, the default icon, an icon as ICO and as PNG, a splash
// bitmap and an archive), a loader that serves them by name, and the checks
// more than one target makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../fuzz_check.h"
#include "configuration/config_reader.h"
#include "configuration/pack_plan.h"
#include "image/embedded.h"
#include "image/icon.h"
#include "image/pe_image.h"
#include "output/inspector.h"
#include "output/packer.h"

namespace qpack::embedded {
extern const unsigned char kIcon[];
extern const std::size_t kIconSize;
extern const unsigned char kIconPng[];
extern const std::size_t kIconPngSize;
extern const unsigned char kSplash[];
extern const std::size_t kSplashSize;
extern const unsigned char kArchive[];
extern const std::size_t kArchiveSize;
}  // namespace qpack::embedded

namespace fuzzpack {

using qpack::Bytes;

inline Bytes bytesOf(const unsigned char* data, std::size_t size) { return Bytes(data, data + size); }

// Parsed once: packing only reads it.
inline const qpack::PeImage& standInLauncher() {
  static const qpack::PeImage launcher =
      qpack::parsePeImage(bytesOf(qpack::embedded::kLauncher, qpack::embedded::kLauncherSize), "launcher.exe");
  return launcher;
}

inline const std::vector<qpack::IconImage>& defaultIcon() {
  static const std::vector<qpack::IconImage> icon =
      qpack::parseIcoFile(bytesOf(qpack::embedded::kDefaultIcon, qpack::embedded::kDefaultIconSize), "default.ico");
  return icon;
}

// Serves files by name; any other name is missing.
inline qpack::FileLoader loaderOf(std::map<std::string, Bytes> files) {
  return [files = std::move(files)](const std::string& name) -> qpack::LoadedFile {
    auto found = files.find(name);
    if (found == files.end()) return {std::nullopt, "no such file"};
    return {found->second, ""};
  };
}

// The stand-ins under the names the seed configurations use; the launcher
// image is there as a file that is neither icon nor bitmap.
inline const qpack::FileLoader& standInFiles() {
  using namespace qpack::embedded;
  static const qpack::FileLoader loader = loaderOf({
      {"icon.ico", bytesOf(kIcon, kIconSize)},
      {"icon.png", bytesOf(kIconPng, kIconPngSize)},
      {"default.ico", bytesOf(kDefaultIcon, kDefaultIconSize)},
      {"splash.bmp", bytesOf(kSplash, kSplashSize)},
      {"app.jar", bytesOf(kArchive, kArchiveSize)},
      {"launcher.exe", bytesOf(kLauncher, kLauncherSize)},
  });
  return loader;
}

inline bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// An executable this tool packed from plan: its resources are the plan's, its
// appended data the archive, and inspecting it loses nothing.
inline void checkPackedExecutable(const Bytes& packed, const qpack::PackPlan& plan) {
  qpack::PeImage image = qpack::parsePeImage(packed, "fuzz.exe");
  FUZZ_CHECK(qpack::readResources(image, nullptr) == qpack::planResources(plan));
  FUZZ_CHECK(image.appended.sameAs(qpack::appendedArchive(plan, image.imageEnd)));
  FUZZ_CHECK(qpack::peChecksum(image.bytes, image.checksumOffset(), image.appended) == image.checkSum);
  qpack::Inspection inspection = qpack::inspectExecutable(image, "fuzz", defaultIcon());
  for (const std::string& warning : inspection.warnings) fprintf(stderr, "inspect: %s\n", warning.c_str());
  FUZZ_CHECK(inspection.warnings.empty());
}

}  // namespace fuzzpack
