/*
 * Finds where the bytes of an MSI's summary stream lie in the file and replaces some of them
 * there, without rebuilding the compound file. CompoundFile follows the sector chains and gives
 * one file offset per stream byte; readSummary uses these to read the stream and note where the
 * package code and the times stand. stampedMsi then sets the times, puts a code of zeros in,
 * hashes the whole and writes the code made from the hash. That order matters: the hash must
 * depend on neither the old code nor the old times.
 */
#include "installer/msi_summary.h"

#include <cstdio>
#include <vector>

#include "data/sha1.h"

namespace qpack {
namespace {

// Sector numbers from here up are marks, not sectors: the end of a chain, and 0xFFFFFFFF for a
// free entry. Hence the tests for "less than kEndOfChain".
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr std::uint32_t kMostSectors = 1u << 24;  // a chain longer than this is a loop

std::uint32_t u32At(const Bytes& bytes, std::size_t offset, const std::string& what) {
  return ByteView(bytes, what).u32(offset);
}

// A compound file's streams as far as the summary needs them: where each
// byte of a stream lies in the file.
class CompoundFile {
 public:
  explicit CompoundFile(const ByteSource& file) : file_(file) {
    Bytes header = file.read(0, 512);
    ByteView view(header, file.what());
    // The eight signature bytes D0 CF 11 E0 A1 B1 1A E1, read as two little-endian words.
    if (view.u32(0) != 0xE011CFD0u || view.u32(4) != 0xE11AB1A1u) {
      throw FormatError(file.what() + ": is no compound file (no MSI)");
    }
    // The sizes are stored as powers of two: 9 stands for 512 bytes, 12 for 4096.
    sectorSize_ = 1u << view.u16(0x1E);
    miniSectorSize_ = 1u << view.u16(0x20);
    if (sectorSize_ != 512 && sectorSize_ != 4096) throw FormatError(file.what() + ": has an unknown sector size");
    miniCutoff_ = view.u32(0x38);
    std::uint32_t firstDirectory = view.u32(0x30);
    std::uint32_t firstMiniFat = view.u32(0x3C);
    std::uint32_t difatCount = view.u32(0x48);
    // The header lists the first 109 sectors of the FAT. This list has to be complete before chain
    // is called below, because each step of a chain is looked up through it.
    for (std::size_t i = 0; i < 109; ++i) {
      std::uint32_t sector = view.u32(0x4C + 4 * i);
      if (sector < kEndOfChain) fatSectors_.push_back(sector);
    }
    // Further FAT sectors are listed in sectors of their own, whose last four bytes name the next
    // one: a 512-byte sector holds 127 entries and the link. The count from the header ends the
    // loop even if the links lead back.
    for (std::uint32_t sector = view.u32(0x44), n = 0; n < difatCount && sector < kEndOfChain; ++n) {
      Bytes difat = file.read(offsetOf(sector), sectorSize_);
      for (std::size_t i = 0; i + 1 < sectorSize_ / 4; ++i) {
        std::uint32_t fat = u32At(difat, 4 * i, file.what());
        if (fat < kEndOfChain) fatSectors_.push_back(fat);
      }
      sector = u32At(difat, sectorSize_ - 4, file.what());
    }
    directory_ = chain(firstDirectory);
    miniFat_ = firstMiniFat < kEndOfChain ? chain(firstMiniFat) : std::vector<std::uint32_t>();
  }

  // The file offsets of the bytes of the stream named name (UTF-16 in the
  // file, ASCII here).
  std::vector<std::uint64_t> streamOffsets(const std::string& name) {
    std::uint32_t miniStart = 0;
    std::uint64_t miniSize = 0;
    // A directory record has 128 bytes, so a 512-byte sector holds four: entry 5 is the second
    // record in directory_[1].
    for (std::size_t entry = 0; entry < directory_.size() * (sectorSize_ / 128); ++entry) {
      Bytes record = file_.read(offsetOf(directory_[entry / (sectorSize_ / 128)]) + (entry % (sectorSize_ / 128)) * 128, 128);
      ByteView view(record, file_.what());
      std::uint8_t type = view.u8(0x42);
      std::uint32_t start = view.u32(0x74);
      std::uint64_t size = view.u32(0x78);
      // The root is the first record of a compound file, so its start and size are known by the
      // time a small stream needs them.
      if (type == 5) {  // the root: the mini stream
        miniStart = start;
        miniSize = size;
        continue;
      }
      // The stored name length counts bytes and includes the closing null: the 19 characters of
      // the summary's name make 2 * 20 = 40.
      if (type != 2 || view.u16(0x40) != 2 * (name.size() + 1)) continue;
      bool same = true;
      for (std::size_t i = 0; i < name.size() && same; ++i) same = view.u16(2 * i) == static_cast<unsigned char>(name[i]);
      if (!same) continue;
      std::vector<std::uint64_t> offsets;
      // Streams from the cutoff up have whole sectors of their own; smaller ones share the mini
      // stream.
      if (size >= miniCutoff_) {
        std::vector<std::uint32_t> sectors = chain(start);
        for (std::uint64_t at = 0; at < size; ++at) offsets.push_back(offsetOf(sectors.at(at / sectorSize_)) + at % sectorSize_);
        return offsets;
      }
      // In the mini stream: its sectors, found through the mini FAT, lie in
      // the root's chain.
      std::vector<std::uint32_t> miniStream = chain(miniStart);
      std::uint32_t mini = start;
      for (std::uint64_t at = 0; at < size; ++at) {
        // The next mini sector is looked up only on a boundary. With sizes 64 and 512, byte 70 of
        // a stream whose second mini sector is 10 lies at 10 * 64 + 6 = 646 in the mini stream:
        // offset 134 in its second sector.
        if (at > 0 && at % miniSectorSize_ == 0) mini = miniFatEntry(mini);
        std::uint64_t inMini = static_cast<std::uint64_t>(mini) * miniSectorSize_ + at % miniSectorSize_;
        if (inMini >= miniSize) throw FormatError(file_.what() + ": a stream runs past the mini stream");
        offsets.push_back(offsetOf(miniStream.at(inMini / sectorSize_)) + inMini % sectorSize_);
      }
      return offsets;
    }
    throw FormatError(file_.what() + ": has no stream " + name);
  }

 private:
  // The header takes the place of one sector, so sector 0 starts at sectorSize_ and, with 512
  // bytes, sector 3 at 2048.
  std::uint64_t offsetOf(std::uint32_t sector) const { return (static_cast<std::uint64_t>(sector) + 1) * sectorSize_; }

  std::uint32_t fatEntry(std::uint32_t sector) {
    std::uint32_t perSector = sectorSize_ / 4;
    if (sector / perSector >= fatSectors_.size()) throw FormatError(file_.what() + ": a chain leaves the FAT");
    // With 128 entries to a FAT sector, the entry of sector 300 is number 44 in fatSectors_[2].
    Bytes entry = file_.read(offsetOf(fatSectors_[sector / perSector]) + 4ull * (sector % perSector), 4);
    return u32At(entry, 0, file_.what());
  }

  std::uint32_t miniFatEntry(std::uint32_t mini) {
    std::uint32_t perSector = sectorSize_ / 4;
    if (mini / perSector >= miniFat_.size()) throw FormatError(file_.what() + ": a chain leaves the mini FAT");
    Bytes entry = file_.read(offsetOf(miniFat_[mini / perSector]) + 4ull * (mini % perSector), 4);
    return u32At(entry, 0, file_.what());
  }

  std::vector<std::uint32_t> chain(std::uint32_t start) {
    std::vector<std::uint32_t> sectors;
    for (std::uint32_t sector = start; sector < kEndOfChain; sector = fatEntry(sector)) {
      if (sectors.size() > kMostSectors) throw FormatError(file_.what() + ": a sector chain runs in a loop");
      sectors.push_back(sector);
    }
    return sectors;
  }

  // A reference, so the source must outlive this object.
  const ByteSource& file_;
  std::uint32_t sectorSize_ = 512;
  std::uint32_t miniSectorSize_ = 64;
  std::uint32_t miniCutoff_ = 4096;
  std::vector<std::uint32_t> fatSectors_;
  std::vector<std::uint32_t> directory_;
  std::vector<std::uint32_t> miniFat_;
};

constexpr std::uint32_t kRevisionNumber = 9, kCreated = 12, kLastSaved = 13;
constexpr std::uint32_t kTypeText = 30, kTypeFileTime = 64;

// offsets and stream run in parallel: stream[i] was read at offsets[i]. A revision of 0 means none
// was found, since a real one lies at least 8 bytes in.
struct Summary {
  std::vector<std::uint64_t> offsets;  // of the stream's bytes in the file
  Bytes stream;
  std::size_t revision = 0;            // offset of the package code's text in the stream
  std::vector<std::size_t> times;      // offsets of the FILETIMEs
};

Summary readSummary(const ByteSource& msi) {
  Summary summary;
  CompoundFile file(msi);
  summary.offsets = file.streamOffsets("\x05SummaryInformation");
  for (std::uint64_t offset : summary.offsets) summary.stream.push_back(msi.read(offset, 1)[0]);
  ByteView view(summary.stream, msi.what() + ": its summary");
  // The section's offset follows a 28-byte header and a 16-byte format ID. In the section, pairs
  // of ID and offset start at byte 8, and those offsets count from the section's own start.
  std::size_t section = view.u32(44);
  std::uint32_t count = view.u32(section + 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t id = view.u32(section + 8 + 8 * std::size_t{i});
    std::size_t at = section + view.u32(section + 12 + 8 * std::size_t{i});
    std::uint32_t type = view.u32(at);
    if (id == kRevisionNumber) {
      // 39 is the 38 characters of a GUID in braces and the closing null.
      if (type != kTypeText || view.u32(at + 4) != 39) throw FormatError(msi.what() + ": its package code is no GUID");
      view.need(at + 8, 39);
      summary.revision = at + 8;
    } else if (id == kCreated || id == kLastSaved) {
      if (type != kTypeFileTime) throw FormatError(msi.what() + ": a time of its summary is no FILETIME");
      view.need(at + 4, 8);
      summary.times.push_back(at + 4);
    }
  }
  if (summary.revision == 0) throw FormatError(msi.what() + ": its summary has no package code");
  return summary;
}

// Goes byte by byte because neighbours in the stream can lie in sectors far apart in the file.
ByteSource withStreamBytes(const ByteSource& msi, const Summary& summary, std::size_t at, const Bytes& bytes) {
  ByteSource out = msi;
  for (std::size_t i = 0; i < bytes.size(); ++i) out = out.withBytesAt(summary.offsets.at(at + i), Bytes{bytes[i]});
  return out;
}

}  // namespace

ByteSource stampedMsi(const ByteSource& msi, const std::string& ns, std::int64_t time) {
  Summary summary = readSummary(msi);
  ByteSource out = msi;
  // 100-nanosecond steps since 1601.
  std::uint64_t ticks = (static_cast<std::uint64_t>(time) + 11644473600ull) * 10000000ull;
  Bytes fileTime;
  // A FILETIME stores its low half first. For 315532800 (1980) the ticks are 11960006400 *
  // 10000000.
  put32(fileTime, static_cast<std::uint32_t>(ticks));
  put32(fileTime, static_cast<std::uint32_t>(ticks >> 32));
  for (std::size_t at : summary.times) out = withStreamBytes(out, summary, at, fileTime);
  // Gives 38 characters without a null, so the one stored after the code stays in place.
  auto code = [](const std::string& guid) {
    std::string text = "{" + guid + "}";
    return Bytes(text.begin(), text.end());
  };
  // The code of the bytes with a code of zeros in its place.
  out = withStreamBytes(out, summary, summary.revision, code("00000000-0000-0000-0000-000000000000"));
  Sha1 sha;
  out.forEachChunk([&sha](const std::uint8_t* data, std::size_t size) { sha.add(data, size); });
  std::array<std::uint8_t, 20> digest = sha.finish();
  std::string hex;
  for (std::uint8_t byte : digest) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  // The word "package" keeps this name apart from the "product" and "component" names hashed under
  // the upgrade code.
  return withStreamBytes(out, summary, summary.revision, code(nameBasedGuid(ns, "package " + hex)));
}

std::string msiPackageCode(const ByteSource& msi) {
  Summary summary = readSummary(msi);
  // readSummary has checked that 39 bytes lie here; the closing null is left out.
  return std::string(summary.stream.begin() + static_cast<std::ptrdiff_t>(summary.revision),
                     summary.stream.begin() + static_cast<std::ptrdiff_t>(summary.revision) + 38);
}

}  // namespace qpack
