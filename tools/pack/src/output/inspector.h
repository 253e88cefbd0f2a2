// Inspecting: the configuration of a packed executable written back as a
// configuration file, with the icon, the splash bitmap and the appended
// archive as files beside it, so that packing that file gives the same
// executable again.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  // What is worth knowing and loses nothing (a signature, which packing
  // leaves out by design).
  std::vector<std::string> notes;
};

// baseName names the extracted files: "<baseName>.ico", "<baseName>-splash.bmp",
// "<baseName>.jar". An icon equal to the default icon is not extracted.
Inspection inspectExecutable(const PeImage& executable, const std::string& baseName,
                             const std::vector<IconImage>& defaultIcon);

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

// A TOML basic string: quotes around the UTF-8 text with \", \\ and control
// characters escaped.
std::string tomlString(const std::string& utf8);

}  // namespace qpack
