// Inspecting: the configuration of a packed executable written back as a
// configuration file, with the icon, the splash bitmap and the appended
// archive as files beside it, so that packing that file gives the same
// executable again.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "configuration/pack_plan.h"
#include "data/byte_source.h"
#include "data/bytes.h"
#include "image/icon.h"
#include "image/pe_image.h"

namespace qpack {

struct Inspection {
  std::string toml;
  // Files the configuration names, by the name it uses (relative to it); the
  // archive is the executable's appended data, still in the executable.
  std::vector<std::pair<std::string, ByteSource>> files;
  // Which of files is the appended archive. It is the executable's appended
  // data, except for one packed with signature_space, which is extracted with
  // the comment length it was given.
  std::optional<std::size_t> archiveFile;
  // What the configuration cannot express; empty when it packs to the same
  // executable, which inspectExecutable checks by packing it (all but the
  // checksum, which covers the archive: see checksumWarning).
  std::vector<std::string> warnings;
  // Why the configuration does not read back, when it does not (also among
  // the warnings): --inspect -o then writes nothing.
  std::vector<std::string> readBackErrors;
  // The plan it reads back as, when it reads: what the packing it was
  // compared with was made from.
  std::optional<PackPlan> readBack;
  // What is worth knowing and loses nothing (a signature, which packing
  // leaves out by design).
  std::vector<std::string> notes;
};

// baseName names the extracted files: "<baseName>.ico", "<baseName>-splash.bmp",
// "<baseName>.jar". An icon equal to the default icon is not extracted.
Inspection inspectExecutable(const PeImage& executable, const std::string& baseName,
                             const std::vector<IconImage>& defaultIcon);

}  // namespace qpack
