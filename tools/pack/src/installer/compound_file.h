// A compound file (the container of an MSI) read as far as the tool needs
// it: the streams of its root storage, found by name, and where each byte of
// one lies in the file. Every size and sector number is checked against the
// file's own size, and every chain against loops, so that a crafted file
// costs no more memory and work than its size allows; every fault is a
// FormatError that names the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/byte_source.h"

namespace qpack {

// A stream of the root storage, as its directory entry gives it.
struct CompoundStream {
  std::uint32_t start = 0;  // its first sector, or mini sector when it is small
  std::uint64_t size = 0;
};

// A name to look for, and how messages show it.
struct StreamName {
  std::u16string name;
  std::string shown;
};

// A run of a stream's bytes that lie one after the other in the file.
struct FileExtent {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Whether file begins with a compound file's signature (an MSI does).
bool isCompoundFile(const ByteSource& file);

class CompoundFile {
 public:
  // Reads the header, the FAT, the directory's chain and the mini stream's
  // tables of file, which must outlive this reader.
  explicit CompoundFile(const ByteSource& file);

  // The streams of the root storage with these names, or nothing where
  // there is none. A name that two entries hold is refused: the system
  // would read one of them, and this reader perhaps the other.
  std::vector<std::optional<CompoundStream>> findStreams(const std::vector<StreamName>& names) const;

  // Where the stream's bytes lie in the file, in order (shown names it in
  // messages); their sizes add up to the stream's.
  std::vector<FileExtent> extents(const CompoundStream& stream, const std::string& shown) const;

  // The stream's bytes; refused when it holds more than limit.
  Bytes read(const CompoundStream& stream, std::uint64_t limit, const std::string& shown) const;

  const std::string& what() const { return file_.what(); }

 private:
  struct Entry {
    std::u16string name;
    std::uint8_t type = 0;
    std::uint32_t left = 0, right = 0, child = 0;
    CompoundStream stream;
  };

  enum class Chain { Exact, UpTo, Whole };

  FormatError fault(const std::string& text) const;
  std::uint64_t sectorOffset(std::uint32_t sector) const;
  // Refuses a stream larger than the file, or a small one larger than the mini stream.
  void checkSize(const CompoundStream& stream, const std::string& shown) const;
  std::vector<std::uint32_t> chain(std::uint32_t start, std::uint64_t most, Chain kind, const std::string& shown) const;
  std::vector<std::uint32_t> tableIn(const std::vector<std::uint32_t>& sectors, std::uint64_t entries,
                                     const std::string& shown) const;
  std::vector<std::uint32_t> fatSectors(const ByteView& header) const;
  Entry entry(std::uint32_t index) const;

  const ByteSource& file_;
  std::uint32_t sectorSize_ = 512;
  bool version4_ = false;
  std::uint64_t sectorCount_ = 0;                // the sectors that begin within the file
  std::vector<std::uint32_t> fat_;               // each sector's next one, for the sectors in the file
  std::vector<std::uint32_t> directorySectors_;  // the directory's chain
  std::uint64_t entryCount_ = 0;
  std::uint32_t rootChild_ = 0;
  std::vector<std::uint32_t> miniStream_;  // the root entry's chain: the sectors that hold the mini stream
  std::uint64_t miniStreamSize_ = 0;
  std::vector<std::uint32_t> miniFat_;  // each mini sector's next one
};

}  // namespace qpack
