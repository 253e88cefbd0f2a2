// What a jar holds, as far as packing needs it: its entries' names (read
// through the central directory, every count and size bounded), its
// manifest's main attributes and the class-file versions of the classes
// every runtime loads. One entry's data is read on its own, inflated with a
// limit.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/byte_source.h"

namespace qpack {

// Limits of what is read from a jar: a central directory larger than this,
// or with more entries, is refused; so is one entry that inflates to more.
constexpr std::uint64_t kMaxCentralDirectory = 64u << 20;
constexpr std::size_t kMaxJarEntries = 1u << 20;
constexpr std::size_t kMaxJarEntryData = 64u << 20;

// Whether the data is a zip archive by its content: a local header's
// signature at its start, or an end record the runtime finds.
bool looksLikeZip(const ByteSource& data);

struct ZipEntry {
  std::string name;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localOffset = 0;  // where its local header lies in the source
};

// The central directory's entries in their order; throws FormatError
// naming the archive when it is not a zip archive or breaks a limit.
std::vector<ZipEntry> zipEntries(const ByteSource& archive);

// One entry's data, inflated (at most limit bytes); throws FormatError
// when its header, method or data are not what the directory says.
Bytes zipEntryData(const ByteSource& archive, const ZipEntry& entry, std::size_t limit = kMaxJarEntryData);

// The class-file major version (52 is Java 8) as the launcher's version
// form: "1.8" up to Java 8, "17" from Java 9 on; "" for a major below 45.
std::string javaVersionOfClassMajor(int major);

struct JarContents {
  bool hasManifest = false;
  // The manifest's main section: attribute names in lower case (the
  // manifest's names are case-insensitive), values joined over their
  // continuation lines.
  std::map<std::string, std::string> manifest;
  std::set<std::string> entryNames;
  // The highest class-file version among the classes every runtime may
  // load: a multi-release jar's META-INF/versions/N/ load only on Java N
  // and later, and module-info.class only as a module (Java 9 on).
  int highestClassMajor = 0;  // 0: no class file
  std::string highestClassEntry;
  std::size_t classFiles = 0;

  // An attribute of the main section, "" when it is not there.
  std::string attribute(const std::string& name) const;
  // The manifest's Class-Path, split at blanks.
  std::vector<std::string> classPath() const;
  // Whether the jar holds the class (a dotted name, "com.example.Main").
  bool holdsClass(const std::string& dottedName) const;
};

// Reads the jar: throws FormatError naming it when it is no zip archive or
// an entry that is read cannot be.
JarContents readJarContents(const ByteSource& jar);

// The main section of a manifest's text (CRLF, LF or CR line ends;
// continuation lines begin with one blank).
std::map<std::string, std::string> manifestMainSection(const std::string& text);

}  // namespace qpack
