#include "archive/zip_archive.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qpack {
namespace {

constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;  // "PK\6\7"
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;      // "PK\6\6"
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;

struct CentralDirectory {
  std::uint64_t entries;
  std::uint64_t size;
  std::uint64_t offset;  // as recorded: from the archive's first byte
  std::uint64_t end;     // where it ends in the source: the record after it
  ZipEndRecord record;
};

FormatError notZip(const ByteSource& archive, const std::string& why) {
  return FormatError(archive.what() + ": not a zip or jar archive (" + why + ")");
}

std::uint64_t u64(const ByteView& view, std::size_t at) {
  return view.u32(at) | (static_cast<std::uint64_t>(view.u32(at + 4)) << 32);
}

// Where a record with this signature may begin in bytes, at last (the
// offset after which a whole record no longer fits) or before, the last
// first. memchr finds the candidates: a loop of our own over the 64 KB a
// comment may take would be slow.
std::vector<std::size_t> signaturesUpTo(const Bytes& bytes, std::size_t last, std::uint32_t signature) {
  std::vector<std::size_t> found;
  const std::uint8_t wanted[4] = {static_cast<std::uint8_t>(signature), static_cast<std::uint8_t>(signature >> 8),
                                  static_cast<std::uint8_t>(signature >> 16),
                                  static_cast<std::uint8_t>(signature >> 24)};
  if (bytes.size() < 4 || last > bytes.size() - 4) return found;
  for (std::size_t at = 0; at <= last; ++at) {
    const void* next = std::memchr(bytes.data() + at, wanted[0], last + 1 - at);
    if (next == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - bytes.data());
    if (std::memcmp(bytes.data() + at, wanted, 4) == 0) found.push_back(at);
  }
  std::reverse(found.begin(), found.end());
  return found;
}

// The zip64 end record, which stands right before its locator: found by
// its signature and its size field, which must reach the locator exactly
// (the record may carry an extensible data sector). Not by the locator's
// offset: that counts from the start of the file that held the archive,
// which is not the archive's own start once it is appended.
std::uint64_t zip64RecordBefore(const ByteSource& archive, std::uint64_t locatorAt) {
  // An extensible data sector longer than this is not looked for.
  constexpr std::size_t kLongestRecord = kZip64EndSize + 0xFFFF;
  std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(locatorAt, kLongestRecord));
  Bytes before = archive.read(locatorAt - span, span);
  ByteView view(before, archive.what());
  if (span < kZip64EndSize) throw notZip(archive, "its zip64 end record is not right before its locator");
  for (std::size_t at : signaturesUpTo(before, span - kZip64EndSize, kZip64EndSignature)) {
    if (u64(view, at + 4) == span - at - 12) return locatorAt - span + at;
  }
  throw notZip(archive, "its zip64 end record is not right before its locator");
}

// The record whose comment runs exactly to the end of the archive, searched
// from the end: the runtime's zip reader looks for it the same way.
CentralDirectory findEnd(const ByteSource& archive) {
  if (archive.size() < kZipEndSize) throw notZip(archive, "too short");
  const ZipTail tail = zipTail(archive);
  const std::size_t tailSize = tail.bytes.size();
  const std::uint64_t tailStart = tail.start;
  ByteView view(tail.bytes, archive.what());
  for (std::size_t at : zipEndSignaturesFromLast(tail.bytes)) {
    if (at + kZipEndSize + view.u16(at + kZipCommentLengthField) != tailSize) continue;
    if (view.u16(at + 4) != 0 || view.u16(at + 6) != 0 || view.u16(at + 8) != view.u16(at + 10)) {
      throw notZip(archive, "a split archive; the runtime reads only archives in one file");
    }
    ZipEndRecord record{tailStart + at, view.u16(at + kZipCommentLengthField), false, 0, 0};
    CentralDirectory found{view.u16(at + 10), view.u32(at + 12), view.u32(at + 16), tailStart + at, record};
    bool zip64 = found.entries == 0xFFFF || found.size == 0xFFFFFFFF || found.offset == 0xFFFFFFFF;
    if (zip64 && found.end >= kZip64LocatorSize + kZip64EndSize) {
      std::uint64_t locatorAt = found.end - kZip64LocatorSize;
      Bytes locator = archive.read(locatorAt, kZip64LocatorSize);
      ByteView l(locator, archive.what());
      if (l.u32(0) == kZip64LocatorSignature) {
        if (l.u32(4) != 0 || l.u32(16) > 1) {
          throw notZip(archive, "a split zip64 archive; the runtime reads only archives in one file");
        }
        std::uint64_t recordAt = zip64RecordBefore(archive, locatorAt);
        Bytes zip64Record = archive.read(recordAt, kZip64EndSize);
        ByteView r(zip64Record, archive.what());
        record.zip64 = true;
        record.zip64RecordAt = recordAt;
        record.zip64LocatorAt = locatorAt;
        found = {u64(r, 32), u64(r, 40), u64(r, 48), recordAt, record};
      }
    }
    return found;
  }
  throw notZip(archive, "no end-of-central-directory record");
}

}  // namespace

ZipTail zipTail(const ByteSource& archive) {
  std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(archive.size(), kZipEndSize + kMaxZipComment));
  return {archive.size() - size, archive.read(archive.size() - size, size)};
}

std::vector<std::size_t> zipEndSignaturesFromLast(const Bytes& bytes) {
  if (bytes.size() < kZipEndSize) return {};
  return signaturesUpTo(bytes, bytes.size() - kZipEndSize, kZipEndSignature);
}

ZipEndRecord zipEndRecord(const ByteSource& archive) { return findEnd(archive).record; }

std::uint64_t bytesAfterZipEnd(const ByteSource& archive) {
  if (archive.size() < kZipEndSize) return 0;
  const ZipTail tail = zipTail(archive);
  const std::size_t tailSize = tail.bytes.size();
  const std::uint64_t tailStart = tail.start;
  ByteView view(tail.bytes, archive.what());
  // As the runtime's zip reader does when a record's comment does not reach
  // the end: the record counts when its central directory and the first
  // local header begin with their signatures where it says.
  for (std::size_t at : zipEndSignaturesFromLast(tail.bytes)) {
    std::uint64_t end = at + kZipEndSize + view.u16(at + kZipCommentLengthField);
    if (end >= tailSize) continue;  // the exact record is found by zipEndRecord; one past the end is none
    std::uint64_t directorySize = view.u32(at + 12), directoryOffset = view.u32(at + 16);
    std::uint64_t recordAt = tailStart + at;
    if (directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) continue;  // zip64: not read so
    if (directorySize > recordAt || directoryOffset > recordAt - directorySize) continue;
    std::uint64_t central = recordAt - directorySize, local = central - directoryOffset;
    if (ByteView(archive.read(central, 4), archive.what()).u32(0) != kCentralSignature) continue;
    if (local + 4 > archive.size() || ByteView(archive.read(local, 4), archive.what()).u32(0) != kLocalSignature) {
      continue;
    }
    return tailSize - end;
  }
  return 0;
}

ByteSource archiveAt(const ByteSource& archive, std::uint64_t start) {
  ZipEndRecord record;
  try {
    record = zipEndRecord(archive);
  } catch (const FormatError&) {
    return archive;  // bytes after its end record: a plain archive, found as the runtime finds it
  }
  if (!record.zip64) return archive;
  Bytes offset;
  put32(offset, static_cast<std::uint32_t>(start + record.zip64RecordAt));
  put32(offset, static_cast<std::uint32_t>((start + record.zip64RecordAt) >> 32));
  return archive.withBytesAt(record.zip64LocatorAt + kZip64LocatorOffsetField, offset);
}

ZipDirectoryPlace zipDirectoryPlace(const ByteSource& archive) {
  CentralDirectory directory = findEnd(archive);
  if (directory.entries == 0) throw FormatError(archive.what() + ": the zip archive holds no files");
  if (directory.size > directory.end) throw notZip(archive, "its central directory would begin before the file");
  std::uint64_t start = directory.end - directory.size;
  // Data before the archive proper (a stub) shifts every recorded offset
  // by the same amount; the runtime allows that, and so do we.
  if (directory.offset > start) throw notZip(archive, "its central directory lies outside the file");
  return {directory.entries, directory.size, start, start - directory.offset};
}

void checkZipArchive(const ByteSource& archive) {
  const ZipDirectoryPlace directory = zipDirectoryPlace(archive);
  const std::uint64_t start = directory.start, shift = directory.shift;
  Bytes entry = archive.read(start, std::min<std::uint64_t>(46, directory.size));
  ByteView first(entry, archive.what());
  if (entry.size() < 46 || first.u32(0) != kCentralSignature) {
    throw notZip(archive, "no central directory where its end record says");
  }
  if (first.u32(42) == 0xFFFFFFFF) return;  // a zip64 offset, in the entry's extra field
  std::uint64_t local = shift + first.u32(42);
  if (local > archive.size() - 4 || ByteView(archive.read(local, 4), archive.what()).u32(0) != kLocalSignature) {
    throw notZip(archive, "its first entry is not where the central directory says");
  }
}

}  // namespace qpack
