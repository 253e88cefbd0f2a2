// The check that an application archive is a zip archive (a jar is one)
// before it is appended: the runtime finds the archive from the end of the
// file, so what matters is the end-of-central-directory record and the
// central directory it points to.
#pragma once

#include <cstdint>
#include <vector>

#include "data/byte_source.h"

namespace qpack {

constexpr std::uint32_t kZipEndSignature = 0x06054B50;   // "PK\5\6"
constexpr std::uint32_t kCentralSignature = 0x02014B50;  // "PK\1\2", a central directory entry's
constexpr std::uint32_t kLocalSignature = 0x04034B50;    // "PK\3\4", an entry's local header
constexpr std::size_t kZipEndSize = 22;
constexpr std::size_t kZipLocalHeaderSize = 30;     // an entry's local header, before its name
constexpr std::size_t kZipCentralHeaderSize = 46;   // a central directory entry, before its name
constexpr std::size_t kZipCommentLengthField = 20;  // within the end record
constexpr std::size_t kMaxZipComment = 0xFFFF;

// The archive's last bytes, as far as an end record with the longest
// comment reaches back: where an end record is searched.
struct ZipTail {
  std::uint64_t start = 0;  // its offset in the archive
  Bytes bytes;
};
ZipTail zipTail(const ByteSource& archive);

// The offsets in bytes (a tail) at which an end record's signature begins
// with the whole record within bytes, the last first: the order in which
// the runtime's zip reader tries them.
std::vector<std::size_t> zipEndSignaturesFromLast(const Bytes& bytes);

// The end-of-central-directory record: the last one in the archive whose
// comment runs exactly to the archive's end.
struct ZipEndRecord {
  std::uint64_t at = 0;  // its offset in the archive
  std::uint16_t commentLength = 0;
  bool zip64 = false;  // the central directory is found through the zip64 records before it
  // A zip64 archive's: where its zip64 end record lies in the archive, and
  // where its locator lies, whose field gives the record's offset from the
  // start of the file that holds the archive (the one absolute offset of a
  // zip archive: the runtime seeks to it as it stands).
  std::uint64_t zip64RecordAt = 0;
  std::uint64_t zip64LocatorAt = 0;
};
constexpr std::size_t kZip64LocatorOffsetField = 8;  // within the locator

// The record checkZipArchive reads; throws FormatError as it does when there
// is none, or the archive is split.
ZipEndRecord zipEndRecord(const ByteSource& archive);

// The bytes that follow the archive's end-of-central-directory record when
// its comment does not reach the archive's end, as the runtime's zip reader
// (java -cp) finds such a record; 0 when there is none to find that way.
// java -jar reads only archives whose record's comment reaches the end.
std::uint64_t bytesAfterZipEnd(const ByteSource& archive);

// The archive as it must be written to lie at start in its file: a zip64
// archive's locator then gives its record's offset in that file (an archive
// appended to the launcher, start = the image's size; one written back on
// its own, start = 0). Other archives are returned as they are: their
// offsets are relative, and the runtime allows data before them (as it
// does bytes after a plain archive's end record, see bytesAfterZipEnd).
ByteSource archiveAt(const ByteSource& archive, std::uint64_t start);

// Where the central directory lies in the archive, and how far every offset
// it records is shifted by data before the archive proper (a stub, or the
// launcher it is appended to).
struct ZipDirectoryPlace {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t start = 0;  // its offset in the archive
  std::uint64_t shift = 0;
};
// Throws FormatError as checkZipArchive does when there is none.
ZipDirectoryPlace zipDirectoryPlace(const ByteSource& archive);

// Throws FormatError, naming the archive, when it is not a zip archive the
// runtime can open: no end-of-central-directory record, a split archive, a
// central directory that does not lie where the record says, or no entries.
// Reads only the archive's end and the headers it points to.
void checkZipArchive(const ByteSource& archive);

}  // namespace qpack
