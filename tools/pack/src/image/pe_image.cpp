#include "image/pe_image.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "archive/signature.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "PeChecksum::add reads the file's 16-bit words as a little-endian host stores them"
#endif

namespace qpack {
namespace {

constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kResourceDirectory = 2;
constexpr std::size_t kCertificateDirectory = 4;
// Initialised data, readable: the resources need nothing else.
constexpr std::uint32_t kResourceCharacteristics = 0x40000040u;
constexpr std::size_t kSizeOfInitializedDataOffset = 8;  // in the optional header
constexpr std::size_t kSizeOfImageOffset = 56;
// A PE's file alignment is a power of two from 512 to 64 KiB; the section
// alignment at least that. Anything else is not an image we can extend.
constexpr std::uint32_t kMinFileAlignment = 512;
constexpr std::uint32_t kMaxFileAlignment = 65536;
// RVAs and SizeOfImage are 32-bit.
constexpr std::uint64_t kMaxAddress = 0xFFFFFFFFu;

bool isPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Memory can exceed the stored bytes (zero-filled data), and stored bytes, padded to the file
// alignment, can exceed virtualSize; the larger one leaves room for both.
std::uint32_t sectionSpan(const Section& s) { return std::max(s.virtualSize, s.rawSize); }

}  // namespace

std::size_t PeImage::dataDirectoryOffset(std::size_t index) const {
  // The fields before the directories take 16 bytes more in PE32+. An entry is 8 bytes, address
  // then size, so entry 2 lies at 112 in PE32 and at 128 in PE32+.
  return optionalOffset + (pe32Plus ? 112 : 96) + 8 * index;
}

std::uint32_t PeImage::resourceRva() const {
  if (dataDirectories <= kResourceDirectory) return 0;
  return ByteView(bytes, what).u32(dataDirectoryOffset(kResourceDirectory));
}

std::uint32_t PeImage::certificateSize() const {
  if (dataDirectories <= kCertificateDirectory) return 0;
  return ByteView(bytes, what).u32(dataDirectoryOffset(kCertificateDirectory) + 4);
}

// Unlike the other directory entries, this one holds a file offset, not an RVA, so it must not go
// through rvaToOffset.
std::uint32_t PeImage::certificateOffset() const {
  if (dataDirectories <= kCertificateDirectory) return 0;
  return ByteView(bytes, what).u32(dataDirectoryOffset(kCertificateDirectory));
}

std::size_t certificateEntryOffset(const PeImage& image) { return image.dataDirectoryOffset(kCertificateDirectory); }

std::optional<std::size_t> PeImage::rvaToOffset(std::uint32_t rva) const {
  for (const Section& s : sections) {
    // The first comparison keeps the unsigned subtraction from wrapping. Bounding by rawSize
    // leaves out zero-filled memory that has no bytes in the file. With virtualAddress 0x3000 and
    // rawPointer 0x1200, RVA 0x3010 gives 0x1210.
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
      return static_cast<std::size_t>(s.rawPointer) + (rva - s.virtualAddress);
    }
  }
  return std::nullopt;
}

namespace {

// The headers and the section table, read from the file's first bytes
// (head); fileSize bounds the sections' data, which need not be in head.
PeImage parseHeaders(const Bytes& head, std::uint64_t fileSize, const std::string& what) {
  PeImage image;
  image.what = what;
  ByteView view(head, what);
  if (!view.has(0, 64) || view.u16(0) != 0x5A4D) throw FormatError(what + ": not a Windows executable (no MZ header)");
  image.headerOffset = view.u32(0x3C);
  if (!view.has(image.headerOffset, 4) || view.u32(image.headerOffset) != 0x00004550) {
    throw FormatError(what + ": not a Windows executable (no PE header)");
  }
  std::size_t coff = image.headerOffset + 4;
  image.machine = view.u16(coff);
  std::size_t sectionCount = view.u16(coff + 2);
  std::size_t optionalSize = view.u16(coff + 16);
  image.fileCharacteristics = view.u16(coff + 18);
  image.optionalOffset = coff + kCoffHeaderSize;
  std::uint16_t magic = view.u16(image.optionalOffset);
  if (magic != kPe32Magic && magic != kPe32PlusMagic) throw FormatError(what + ": unknown optional header kind");
  image.pe32Plus = magic == kPe32PlusMagic;
  view.need(image.optionalOffset, optionalSize);
  image.sectionAlignment = view.u32(image.optionalOffset + 32);
  image.fileAlignment = view.u32(image.optionalOffset + 36);
  image.sizeOfHeaders = view.u32(image.optionalOffset + 60);
  image.checkSum = view.u32(image.checksumOffset());
  image.subsystem = view.u16(image.optionalOffset + 68);
  image.dataDirectories = view.u32(image.optionalOffset + (image.pe32Plus ? 108 : 92));
  std::size_t directoriesEnd = image.dataDirectoryOffset(std::min<std::uint32_t>(image.dataDirectories, 16));
  if (directoriesEnd > image.optionalOffset + optionalSize) {
    throw FormatError(what + ": the data directories do not fit the optional header");
  }
  if (!isPowerOfTwo(image.fileAlignment) || image.fileAlignment < kMinFileAlignment ||
      image.fileAlignment > kMaxFileAlignment || !isPowerOfTwo(image.sectionAlignment) ||
      image.sectionAlignment < image.fileAlignment) {
    throw FormatError(what + ": unusual section or file alignment");
  }
  image.sectionTableOffset = image.optionalOffset + optionalSize;
  if (image.sizeOfHeaders > fileSize) throw FormatError(what + ": the headers claim more bytes than the file holds");
  std::uint64_t end = image.sizeOfHeaders;
  for (std::size_t i = 0; i < sectionCount; ++i) {
    std::size_t at = image.sectionTableOffset + kSectionHeaderSize * i;
    view.need(at, kSectionHeaderSize);
    Section s;
    for (std::size_t c = 0; c < 8 && view.u8(at + c) != 0; ++c) s.name += static_cast<char>(view.u8(at + c));
    s.virtualSize = view.u32(at + 8);
    s.virtualAddress = view.u32(at + 12);
    s.rawSize = view.u32(at + 16);
    s.rawPointer = view.u32(at + 20);
    s.characteristics = view.u32(at + 36);
    if (s.rawSize > 0) {
      std::uint64_t sectionEnd = static_cast<std::uint64_t>(s.rawPointer) + s.rawSize;
      if (sectionEnd > fileSize) {
        throw FormatError(what + ": ends early (section " + std::to_string(i + 1) + " needs " +
                          std::to_string(sectionEnd) + " bytes, the file has " + std::to_string(fileSize) + ")");
      }
      end = std::max(end, sectionEnd);
    }
    image.sections.push_back(s);
  }
  if (end > fileSize) throw FormatError(what + ": ends early (within its headers)");
  if (end > kMaxImageSize) {
    throw FormatError(what + ": an image of " + std::to_string(end) + " bytes is not a launcher this tool reads");
  }
  image.imageEnd = static_cast<std::size_t>(end);
  return image;
}

// A certificate table that ends the file, after the image, is a signature:
// it and the signing tool's padding before it are kept apart from the
// appended data, which is then the archive as it was packed. A table
// anywhere else is left where it is (the file is no packed launcher).
void separateSignature(PeImage& image, std::uint64_t fileSize) {
  std::uint64_t size = image.certificateSize();
  std::uint64_t offset = image.certificateOffset();
  if (size == 0 || offset < image.imageEnd || offset + size != fileSize) return;
  // offset counts from the start of the file, appended from imageEnd. Suppose the image ends at
  // 4096, the table starts at 8000 and the file ends at 10000: the slice has 3904 bytes. If 3900
  // of them are archive, end is 7996, signature gets 2004 bytes and signaturePadding is 4.
  ByteSource beforeTable = image.appended.slice(0, offset - image.imageEnd, image.appended.what());
  std::uint64_t end = image.imageEnd + endBeforeSignaturePadding(beforeTable, image.imageEnd);
  // Must be cut out before appended is shortened below, as it lies in the part that goes.
  image.signature = image.appended.slice(end - image.imageEnd, fileSize - end, image.what + " (signature)");
  image.signaturePadding = offset - end;
  image.appended = image.appended.slice(0, end - image.imageEnd, image.appended.what());
}

// How much of a file's start parseHeaders may need: headers lie in the
// first pages of any executable.
constexpr std::size_t kHeaderBytes = std::size_t{64} * 1024;

}  // namespace

PeImage parsePeImage(Bytes file, const std::string& what) {
  PeImage image = parseHeaders(file, file.size(), what);
  std::uint64_t fileSize = file.size();
  // The tail has to be copied before resize drops it.
  image.appended = Bytes(file.begin() + static_cast<std::ptrdiff_t>(image.imageEnd), file.end());
  file.resize(image.imageEnd);
  image.bytes = std::move(file);
  separateSignature(image, fileSize);
  return image;
}

PeImage loadPeFile(const std::string& path, const std::string& what) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error(what + ": cannot be read");
  auto size = static_cast<std::uint64_t>(in.tellg());
  ByteSource file = ByteSource::fileRange(path, 0, size, what);
  PeImage image =
      parseHeaders(file.read(0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeaderBytes))), size, what);
  image.bytes = file.read(0, image.imageEnd);
  image.appended = ByteSource::fileRange(path, image.imageEnd, size - image.imageEnd, what + " (appended data)");
  separateSignature(image, size);
  return image;
}

ResourceMap readResources(const PeImage& image, std::vector<std::string>* skipped) {
  std::uint32_t rva = image.resourceRva();
  if (rva == 0) return {};
  ByteView view(image.bytes, image.what);
  return readResourceSection(
      view, [&image](std::uint32_t at) { return image.rvaToOffset(at); }, rva, skipped);
}

Bytes imageWithResources(const PeImage& launcher, const ResourceMap& resources) {
  const std::string& what = launcher.what;
  if (launcher.certificateSize() != 0) {
    throw FormatError(what + ": the launcher image is signed; use an unsigned one (a signature would no longer match)");
  }
  if (launcher.dataDirectories <= kResourceDirectory) {
    throw FormatError(what + ": the launcher's headers have no data directory entry for resources");
  }
  if (!launcher.appended.empty()) {
    throw FormatError(what + ": the launcher image has data appended to it; use the image alone");
  }
  std::vector<Section> kept = launcher.sections;
  std::uint32_t oldResources = launcher.resourceRva();
  if (oldResources != 0) {
    // Only a resource section at the end can be replaced without moving
    // anything that the code refers to.
    if (kept.empty() || kept.back().virtualAddress != oldResources) {
      throw FormatError(what +
                        ": the launcher keeps its resources in a section that is not its last; "
                        "use a launcher image without resources");
    }
    kept.pop_back();
  }
  if (kept.empty()) throw FormatError(what + ": the launcher image has no sections");

  std::size_t tableEnd = launcher.sectionTableOffset + kSectionHeaderSize * (kept.size() + 1);
  std::uint32_t firstRaw = launcher.sizeOfHeaders;
  for (const Section& s : kept) {
    if (s.rawSize > 0) firstRaw = std::min(firstRaw, s.rawPointer);
  }
  if (tableEnd > firstRaw) {
    throw FormatError(what + ": no room in the launcher's headers for another section");
  }

  // In memory the new section follows the headers and every kept section.
  std::uint64_t virtualEnd = launcher.sizeOfHeaders;
  for (const Section& s : kept) {
    virtualEnd = std::max<std::uint64_t>(virtualEnd, static_cast<std::uint64_t>(s.virtualAddress) + sectionSpan(s));
  }
  std::uint64_t newRva = alignUp(virtualEnd, launcher.sectionAlignment);
  if (newRva > kMaxAddress) throw FormatError(what + ": the launcher's sections leave no address space for another");
  auto rva = static_cast<std::uint32_t>(newRva);
  std::size_t rawStart = launcher.sizeOfHeaders;
  for (const Section& s : kept) {
    if (s.rawSize > 0) rawStart = std::max<std::size_t>(rawStart, static_cast<std::size_t>(s.rawPointer) + s.rawSize);
  }
  rawStart = alignUp(rawStart, launcher.fileAlignment);
  Bytes section = buildResourceSection(resources, rva);
  std::uint32_t virtualSize = static_cast<std::uint32_t>(section.size());
  if (alignUp(newRva + virtualSize, launcher.sectionAlignment) > kMaxAddress) {
    throw FormatError(what + ": the launcher's sections leave no address space for the resources");
  }
  padTo(section, launcher.fileAlignment);
  std::uint32_t rawSize = static_cast<std::uint32_t>(section.size());

  // The last section may end short of the file alignment: zeros up to it.
  std::size_t present = std::min(rawStart, launcher.bytes.size());
  Bytes out(launcher.bytes.begin(), launcher.bytes.begin() + static_cast<std::ptrdiff_t>(present));
  out.resize(rawStart, 0);
  putBytes(out, section);

  // The section table: the kept headers as they were, the new one, zeros
  // where a replaced header stood.
  std::size_t header = launcher.sectionTableOffset + kSectionHeaderSize * kept.size();
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(header),
            out.begin() + static_cast<std::ptrdiff_t>(header + kSectionHeaderSize), 0);
  const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  for (std::size_t i = 0; i < 8; ++i) out[header + i] = static_cast<std::uint8_t>(name[i]);
  set32(out, header + 8, virtualSize);
  set32(out, header + 12, rva);
  set32(out, header + 16, rawSize);
  set32(out, header + 20, static_cast<std::uint32_t>(rawStart));
  set32(out, header + 36, kResourceCharacteristics);
  set16(out, launcher.headerOffset + 4 + 2, static_cast<std::uint16_t>(kept.size() + 1));

  std::uint32_t initialized = 0;
  for (const Section& s : kept) {
    if (s.characteristics & 0x40) initialized += s.rawSize;  // IMAGE_SCN_CNT_INITIALIZED_DATA
  }
  set32(out, launcher.optionalOffset + kSizeOfInitializedDataOffset, initialized + rawSize);
  set32(out, launcher.optionalOffset + kSizeOfImageOffset,
        static_cast<std::uint32_t>(alignUp(static_cast<std::uint64_t>(rva) + virtualSize, launcher.sectionAlignment)));
  set32(out, launcher.dataDirectoryOffset(kResourceDirectory), rva);
  set32(out, launcher.dataDirectoryOffset(kResourceDirectory) + 4, virtualSize);
  set32(out, launcher.checksumOffset(), 0);
  return out;
}

void PeChecksum::addByte(std::uint8_t byte) {
  // The checksum field counts as zero, yet position_ still moves over it, since it decides parity
  // and the final length.
  bool skipped = position_ >= skipFrom_ && position_ < skipTo_;
  if (!skipped) sum_ += (position_ % 2 == 0) ? byte : static_cast<std::uint64_t>(byte) << 8;
  ++position_;
}

void PeChecksum::add(const std::uint8_t* data, std::size_t size) {
  // Byte by byte up to an even position and through the checksum field;
  // whole words in between.
  std::size_t i = 0;
  while (i < size) {
    bool nearField = position_ + 8 > skipFrom_ && position_ < skipTo_;
    if (position_ % 2 != 0 || nearField || size - i < 2) {
      addByte(data[i++]);
      continue;
    }
    std::size_t words = (size - i) / 2;
    if (position_ < skipFrom_) words = std::min<std::uint64_t>(words, (skipFrom_ - position_) / 2);
    const std::uint8_t* p = data + i;
    std::uint64_t sum = 0;
    std::size_t w = 0;
    // Four words at a time, added in pairs into two 32-bit lanes, which
    // take 2^14 steps of at most 2 * 0xFFFF each without overflowing.
    constexpr std::uint64_t kLanes = 0x0000FFFF0000FFFFull;
    while (words - w >= 4) {
      std::size_t steps = std::min<std::size_t>((words - w) / 4, std::size_t{1} << 14);
      std::uint64_t lanes = 0;
      for (std::size_t k = 0; k < steps; ++k, w += 4) {
        std::uint64_t four;
        std::memcpy(&four, p + 2 * w, 8);  // the words in their order: the host is little-endian
        lanes += (four & kLanes) + ((four >> 16) & kLanes);
      }
      sum += (lanes & 0xFFFFFFFFu) + (lanes >> 32);
    }
    for (; w < words; ++w)
      sum += static_cast<std::uint64_t>(p[2 * w]) | (static_cast<std::uint64_t>(p[2 * w + 1]) << 8);
    sum_ += sum;
    i += 2 * words;
    position_ += 2 * words;
  }
}

std::uint32_t PeChecksum::value() const {
  // Carries gather in the 64-bit sum and are folded in here, with the same result as folding after
  // each word: 0x2FFFF becomes 0x10001, then 2.
  std::uint64_t sum = sum_;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + position_);
}

std::uint32_t peChecksum(const Bytes& image, std::size_t checksumOffset, const ByteSource& appended) {
  // One object for both parts, so that after an image of odd length the first appended byte counts
  // as a high byte.
  PeChecksum sum(checksumOffset);
  sum.add(image);
  appended.forEachChunk([&sum](const std::uint8_t* data, std::size_t size) { sum.add(data, size); });
  return sum.value();
}

}  // namespace qpack
