// The application's folder as a zip archive: the same bytes from the same
// files on every run and every system. Entries are stored, not compressed
// (the tool carries no compressor; a runtime's modules file and the jars
// are compressed already), in the order of their names, with the outputs'
// time and names in UTF-8; folders as entries of their own.
#pragma once

#include <cstdint>
#include <string>

#include "installer/app_image.h"
#include "output/output_files.h"

namespace qpack {

// A zip without zip64 holds at most 65534 entries (65535 marks zip64) and
// 4 GB: every header, entry and the central directory lie at offsets that
// 32 bits hold.
constexpr std::size_t kMostZipEntries = 0xFFFE;
constexpr std::uint64_t kMostZipBytes = 0xFFFFFFFFull;

// Why image (its launchers of launcherSize bytes together) cannot be a zip without
// zip64, or "": its entries counted and its bytes summed as writeZip lays
// them out, so that it is refused before anything is staged.
std::string zipLimitFault(const AppImage& image, std::uint64_t launcherSize);

// Writes the archive of image, whose files lie in stagedFolder, to one of
// outputs, every entry inside a folder named image.name; returns its size.
// Throws std::runtime_error when it would need zip64 after all (a file grew
// since it was collected).
std::uint64_t writeZip(OutputSet& outputs, std::size_t output, const AppImage& image, const std::string& stagedFolder,
                       std::int64_t time);

// The CRC-32 of zip archives, fed in pieces.
class Crc32 {
 public:
  void add(const std::uint8_t* data, std::size_t size);
  std::uint32_t value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFFu;
};

}  // namespace qpack
