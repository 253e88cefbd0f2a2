// A Windows executable image (PE32 or PE32+) as far as this tool needs it:
// its headers and sections, its resources, the data appended after the
// image, and a new image with a new resource section as the last section.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/byte_source.h"
#include "data/bytes.h"
#include "image/resource_section.h"

namespace qpack {

struct Section {
  std::string name;
  std::uint32_t virtualSize;
  std::uint32_t virtualAddress;
  std::uint32_t rawSize;
  std::uint32_t rawPointer;
  std::uint32_t characteristics;
};

// The optional header's Subsystem values of the two launchers.
constexpr std::uint16_t kSubsystemWindowsGui = 2;
constexpr std::uint16_t kSubsystemWindowsConsole = 3;
// The COFF header's Machine values of the two launchers.
constexpr std::uint16_t kMachineI386 = 0x14C;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
// The COFF header's characteristic of a DLL.
constexpr std::uint16_t kImageFileDll = 0x2000;

struct PeImage {
  Bytes bytes;           // the image: headers and sections, up to imageEnd
  ByteSource appended;   // what follows the image in the file (an application archive), up to a signature
  ByteSource signature;  // a signing tool's padding and certificate table at the file's end (empty: unsigned)
  std::uint64_t signaturePadding = 0;  // the padding's size: where the certificate table begins in signature
  std::string what;                    // its name, for messages
  bool pe32Plus = false;
  std::size_t headerOffset = 0;    // the "PE\0\0" signature
  std::size_t optionalOffset = 0;  // the optional header
  std::size_t sectionTableOffset = 0;
  std::uint32_t sectionAlignment = 0;
  std::uint32_t fileAlignment = 0;
  std::uint32_t sizeOfHeaders = 0;
  std::uint32_t checkSum = 0;
  std::uint16_t subsystem = 0;            // kSubsystemWindowsGui, kSubsystemWindowsConsole, ...
  std::uint16_t machine = 0;              // the COFF header's: kMachineI386, kMachineAmd64, ...
  std::uint16_t fileCharacteristics = 0;  // the COFF header's: kImageFileDll, ...
  std::uint32_t dataDirectories = 0;
  std::vector<Section> sections;
  std::size_t imageEnd = 0;  // end of the last section's raw data: an appended archive starts here

  std::size_t dataDirectoryOffset(std::size_t index) const;
  std::uint32_t resourceRva() const;
  std::uint32_t certificateSize() const;
  std::uint32_t certificateOffset() const;  // a file offset, not an RVA
  std::optional<std::size_t> rvaToOffset(std::uint32_t rva) const;
  std::size_t checksumOffset() const { return optionalOffset + 64; }
};

// Parses the headers and the section table of a file in memory; what
// follows the image becomes the appended data. Throws FormatError for
// anything that is not a PE image this tool can work on.
PeImage parsePeImage(Bytes file, const std::string& what);

// The same for a file on disk, of which only the image is read: the appended
// data stays in the file (see ByteSource). Images larger than kMaxImageSize
// are refused.
constexpr std::uint64_t kMaxImageSize = 64u << 20;
PeImage loadPeFile(const std::string& path, const std::string& what);

// The offset of the certificate directory entry (offset and size of an
// Authenticode signature), which signing sets and packing leaves zero.
std::size_t certificateEntryOffset(const PeImage& image);

// The image's resources (empty when it has none).
ResourceMap readResources(const PeImage& image, std::vector<std::string>* skipped);

// A copy of the image, without anything appended to it, whose resources are
// exactly these: a new ".rsrc" section after the last one, or in the place of
// the launcher's own resource section when that is its last. SizeOfImage,
// the initialised-data size and the resource directory entry are updated;
// the checksum is left for writeChecksum. Throws FormatError when the image
// has no room for another section header or another section in its address
// space, no data directory entry for resources, carries a signature, or keeps
// its resources in a section that is not its last.
Bytes imageWithResources(const PeImage& launcher, const ResourceMap& resources);

// The image checksum as the system computes it: the 16-bit one's-complement
// sum of the file's little-endian words, with the checksum field taken as
// zero, plus the file's length. Fed the file's bytes in order, in pieces of
// any size, so that an archive can be summed while it is copied.
class PeChecksum {
 public:
  explicit PeChecksum(std::size_t checksumOffset) : skipFrom_(checksumOffset), skipTo_(checksumOffset + 4) {}
  void add(const std::uint8_t* data, std::size_t size);
  void add(const Bytes& data) { add(data.data(), data.size()); }
  std::uint32_t value() const;

 private:
  void addByte(std::uint8_t byte);
  std::size_t skipFrom_;
  std::size_t skipTo_;
  std::uint64_t position_ = 0;
  std::uint64_t sum_ = 0;  // unfolded: 2^47 words fit before it could overflow
};

// The checksum over image followed by appended.
std::uint32_t peChecksum(const Bytes& image, std::size_t checksumOffset, const ByteSource& appended);

}  // namespace qpack
