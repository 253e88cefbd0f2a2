// The compound file's structures: a 512-byte header; sectors of 512 bytes
// (version 3) or 4096 (version 4), sector n at (n + 1) * sector size; the
// FAT, whose sectors the header and the DIFAT chain list, giving each
// sector's next; a directory of 128-byte entries in a red-black tree of
// siblings under the root entry; small streams in 64-byte mini sectors
// inside the root entry's stream, chained through the mini FAT.
#include "installer/compound_file.h"

#include <algorithm>

namespace qpack {
namespace {

constexpr std::uint64_t kSignature = 0xE11AB1A1E011CFD0ull;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
constexpr std::uint32_t kLastRegularSector = 0xFFFFFFF9u;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kHeaderFatSectors = 109;  // the FAT sectors the header lists itself
constexpr std::size_t kEntrySize = 128;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint64_t kMiniStreamCutoff = 4096;  // smaller streams lie in the mini stream
constexpr std::uint8_t kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5;

std::uint64_t sectorsFor(std::uint64_t bytes, std::uint64_t sectorSize) {
  return (bytes + sectorSize - 1) / sectorSize;
}

// Runs that follow each other in the file become one.
void appendExtent(std::vector<FileExtent>& extents, std::uint64_t offset, std::uint64_t size) {
  if (!extents.empty() && extents.back().offset + extents.back().size == offset) {
    extents.back().size += size;
  } else {
    extents.push_back({offset, size});
  }
}

}  // namespace

bool isCompoundFile(const ByteSource& file) {
  if (file.size() < 8) return false;
  const Bytes bytes = file.read(0, 8);
  ByteView head(bytes, file.what());
  return (head.u32(0) | (std::uint64_t{head.u32(4)} << 32)) == kSignature;
}

CompoundFile::CompoundFile(const ByteSource& file) : file_(file) {
  if (file.size() < kHeaderSize) throw fault("is no compound file (no MSI): it is shorter than the header of one");
  Bytes bytes = file.read(0, kHeaderSize);
  ByteView header(bytes, file.what());
  if ((header.u32(0) | (std::uint64_t{header.u32(4)} << 32)) != kSignature || header.u16(0x1C) != 0xFFFE) {
    throw fault("is no compound file (no MSI)");
  }
  std::uint16_t sectorShift = header.u16(0x1E);
  if (sectorShift != 9 && sectorShift != 12)
    throw fault("has an unknown sector size (2^" + std::to_string(sectorShift) + ")");
  sectorSize_ = 1u << sectorShift;
  version4_ = header.u16(0x1A) == 4;
  if (header.u16(0x20) != 6 || header.u32(0x38) != kMiniStreamCutoff) {
    throw fault("has a mini sector size or a mini stream cutoff other than 64 and 4096 bytes");
  }
  sectorCount_ = file.size() > sectorSize_ ? sectorsFor(file.size() - sectorSize_, sectorSize_) : 0;
  sectorCount_ = std::min<std::uint64_t>(sectorCount_, std::uint64_t{kLastRegularSector} + 1);
  fat_ = tableIn(fatSectors(header), sectorCount_, "its FAT");

  directorySectors_ = chain(header.u32(0x30), sectorCount_, Chain::Whole, "its directory");
  entryCount_ = directorySectors_.size() * (sectorSize_ / kEntrySize);
  if (entryCount_ == 0) throw fault("has no directory");
  Entry root = entry(0);
  if (root.type != kTypeRoot) throw fault("has no root entry at the start of its directory");
  rootChild_ = root.child;

  miniStreamSize_ = root.stream.size;
  if (miniStreamSize_ > sectorCount_ * sectorSize_) {
    throw fault("its mini stream claims " + byteCount(miniStreamSize_) + ", more than the file holds");
  }
  std::uint64_t miniSectors = sectorsFor(miniStreamSize_, kMiniSectorSize);
  if (miniSectors == 0) return;
  miniStream_ = chain(root.stream.start, sectorsFor(miniStreamSize_, sectorSize_), Chain::Exact, "its mini stream");
  std::uint64_t miniFatSectors = sectorsFor(miniSectors, sectorSize_ / 4);
  miniFat_ = tableIn(chain(header.u32(0x3C), miniFatSectors, Chain::UpTo, "its mini FAT"), miniSectors, "its mini FAT");
}

FormatError CompoundFile::fault(const std::string& text) const { return FormatError(file_.what() + ": " + text); }

std::uint64_t CompoundFile::sectorOffset(std::uint32_t sector) const {
  return (std::uint64_t{sector} + 1) * sectorSize_;
}

// The FAT's sectors: the header's list, then the DIFAT's chain, as far as
// the sectors in the file need entries.
std::vector<std::uint32_t> CompoundFile::fatSectors(const ByteView& header) const {
  const std::uint64_t perSector = sectorSize_ / 4;
  const std::uint64_t wanted = std::min<std::uint64_t>(header.u32(0x2C), sectorsFor(sectorCount_, perSector));
  std::vector<std::uint32_t> sectors;
  for (std::size_t i = 0; i < kHeaderFatSectors && sectors.size() < wanted; ++i) {
    sectors.push_back(header.u32(0x4C + 4 * i));
  }
  std::vector<bool> seen(static_cast<std::size_t>(sectorCount_));
  for (std::uint32_t difat = header.u32(0x44); sectors.size() < wanted && difat != kEndOfChain;) {
    if (difat >= sectorCount_)
      throw fault("its DIFAT names sector " + std::to_string(difat) + ", past the end of the file");
    if (seen[difat]) throw fault("its DIFAT's chain runs in a loop");
    seen[difat] = true;
    Bytes bytes = file_.read(sectorOffset(difat), sectorSize_);
    ByteView view(bytes, file_.what());
    for (std::uint64_t i = 0; i + 1 < perSector && sectors.size() < wanted; ++i) {
      sectors.push_back(view.u32(static_cast<std::size_t>(4 * i)));
    }
    difat = view.u32(sectorSize_ - 4);
  }
  if (sectors.size() < wanted) throw fault("its DIFAT lists fewer FAT sectors than its header counts");
  return sectors;
}

// The first entries 32-bit entries of the table that lies in these sectors
// (the FAT, the mini FAT), read in runs of neighbouring sectors.
std::vector<std::uint32_t> CompoundFile::tableIn(const std::vector<std::uint32_t>& sectors, std::uint64_t entries,
                                                 const std::string& shown) const {
  std::vector<std::uint32_t> table;
  entries = std::min<std::uint64_t>(entries, sectors.size() * std::uint64_t{sectorSize_ / 4});
  table.reserve(static_cast<std::size_t>(entries));
  for (std::size_t i = 0; i < sectors.size() && table.size() < entries;) {
    std::size_t run = 1;
    while (i + run < sectors.size() && sectors[i + run] == sectors[i] + run) ++run;
    for (std::size_t k = i; k < i + run; ++k) {
      if (sectors[k] >= sectorCount_) {
        throw fault(shown + " lies in sector " + std::to_string(sectors[k]) + ", past the end of the file");
      }
    }
    std::uint64_t count = std::min<std::uint64_t>(entries - table.size(), run * std::uint64_t{sectorSize_ / 4});
    Bytes bytes = file_.read(sectorOffset(sectors[i]), static_cast<std::size_t>(4 * count));
    ByteView view(bytes, file_.what());
    for (std::uint64_t k = 0; k < count; ++k) table.push_back(view.u32(static_cast<std::size_t>(4 * k)));
    i += run;
  }
  return table;
}

// The chain from start through the FAT: exactly most sectors for a stream
// of known size (Exact), the first most or fewer of a table that may be
// longer (UpTo), or all of one that must end within most (Whole).
std::vector<std::uint32_t> CompoundFile::chain(std::uint32_t start, std::uint64_t most, Chain kind,
                                               const std::string& shown) const {
  std::vector<std::uint32_t> sectors;
  if (most > sectorCount_) throw fault(shown + " needs more sectors than the file holds");
  std::vector<bool> seen(static_cast<std::size_t>(sectorCount_));
  for (std::uint32_t sector = start; sector != kEndOfChain; sector = fat_[sector]) {
    if (sectors.size() == most) {
      if (kind == Chain::Whole) throw fault(shown + ": its chain of sectors does not end");
      return sectors;
    }
    if (sector >= fat_.size()) {
      throw fault(shown + " runs to sector " + std::to_string(sector) + ", past the end of the file or its FAT");
    }
    if (seen[sector]) throw fault(shown + ": its chain of sectors runs in a loop");
    seen[sector] = true;
    sectors.push_back(sector);
  }
  if (kind == Chain::Exact && sectors.size() < most) throw fault(shown + " ends before its last sector");
  return sectors;
}

CompoundFile::Entry CompoundFile::entry(std::uint32_t index) const {
  const std::uint64_t perSector = sectorSize_ / kEntrySize;
  Bytes bytes = file_.read(
      sectorOffset(directorySectors_[static_cast<std::size_t>(index / perSector)]) + (index % perSector) * kEntrySize,
      kEntrySize);
  ByteView view(bytes, file_.what());
  Entry e;
  std::uint16_t nameBytes = view.u16(0x40);
  if (nameBytes > 64 || nameBytes % 2 != 0)
    throw fault("its directory entry " + std::to_string(index) + " has a broken name");
  for (std::size_t i = 0; i + 1 < nameBytes / 2u; ++i) e.name.push_back(static_cast<char16_t>(view.u16(2 * i)));
  e.type = view.u8(0x42);
  e.left = view.u32(0x44);
  e.right = view.u32(0x48);
  e.child = view.u32(0x4C);
  e.stream.start = view.u32(0x74);
  // Version 3 files may hold anything in the size's high half.
  e.stream.size = view.u32(0x78) | (version4_ ? std::uint64_t{view.u32(0x7C)} << 32 : 0);
  return e;
}

std::vector<std::optional<CompoundStream>> CompoundFile::findStreams(const std::vector<StreamName>& names) const {
  std::vector<std::optional<CompoundStream>> found(names.size());
  std::vector<bool> seen(static_cast<std::size_t>(entryCount_));
  std::vector<std::uint32_t> pending{rootChild_};
  while (!pending.empty()) {
    std::uint32_t index = pending.back();
    pending.pop_back();
    if (index == kNoEntry) continue;
    if (index >= entryCount_) throw fault("its directory links to entry " + std::to_string(index) + ", past its end");
    if (seen[index]) throw fault("its directory runs in a loop");
    seen[index] = true;
    Entry e = entry(index);
    if (e.type != kTypeStorage && e.type != kTypeStream) {
      throw fault("its directory links to entry " + std::to_string(index) + ", which is no stream or storage");
    }
    pending.push_back(e.left);
    pending.push_back(e.right);
    if (e.type != kTypeStream) continue;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (e.name != names[i].name) continue;
      if (found[i]) throw fault("holds two streams named " + names[i].shown);
      found[i] = e.stream;
    }
  }
  return found;
}

void CompoundFile::checkSize(const CompoundStream& stream, const std::string& shown) const {
  if (stream.size >= kMiniStreamCutoff && stream.size > sectorCount_ * sectorSize_) {
    throw fault(shown + " claims " + byteCount(stream.size) + ", more than the file holds");
  }
  if (stream.size < kMiniStreamCutoff && stream.size > miniStreamSize_) {
    throw fault(shown + " claims " + byteCount(stream.size) + ", more than the mini stream holds");
  }
}

std::vector<FileExtent> CompoundFile::extents(const CompoundStream& stream, const std::string& shown) const {
  std::vector<FileExtent> extents;
  checkSize(stream, shown);
  if (stream.size == 0) return extents;
  if (stream.size >= kMiniStreamCutoff) {
    std::uint64_t left = stream.size;
    for (std::uint32_t sector : chain(stream.start, sectorsFor(stream.size, sectorSize_), Chain::Exact, shown)) {
      std::uint64_t part = std::min<std::uint64_t>(left, sectorSize_);
      appendExtent(extents, sectorOffset(sector), part);
      left -= part;
    }
  } else {
    std::vector<bool> seen(miniFat_.size());
    std::uint64_t left = stream.size;
    for (std::uint32_t mini = stream.start; left > 0; mini = miniFat_[mini]) {
      if (mini >= miniFat_.size()) throw fault(shown + " runs past the end of the mini stream");
      if (seen[mini]) throw fault(shown + ": its chain of mini sectors runs in a loop");
      seen[mini] = true;
      std::uint64_t at = std::uint64_t{mini} * kMiniSectorSize;
      std::uint64_t part = std::min<std::uint64_t>(left, kMiniSectorSize);
      if (at + part > miniStreamSize_) throw fault(shown + " runs past the end of the mini stream");
      // A mini sector never spans two sectors: both sizes are powers of two.
      appendExtent(extents, sectorOffset(miniStream_[static_cast<std::size_t>(at / sectorSize_)]) + at % sectorSize_,
                   part);
      left -= part;
    }
  }
  for (const FileExtent& extent : extents) {
    if (extent.offset > file_.size() || extent.size > file_.size() - extent.offset) {
      throw fault(shown + " runs past the end of the file");
    }
  }
  return extents;
}

Bytes CompoundFile::read(const CompoundStream& stream, std::uint64_t limit, const std::string& shown) const {
  checkSize(stream, shown);
  if (stream.size > limit) {
    throw fault(shown + " is " + byteCount(stream.size) + ", more than " + std::to_string(limit) +
                " such a stream may hold");
  }
  Bytes bytes;
  bytes.reserve(static_cast<std::size_t>(stream.size));
  for (const FileExtent& extent : extents(stream, shown)) {
    Bytes part = file_.read(extent.offset, static_cast<std::size_t>(extent.size));
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

}  // namespace qpack
