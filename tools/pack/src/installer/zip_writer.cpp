/*
 * Builds the archive in one forward pass over a single list of names. entryNames fixes the order,
 * which writeZip follows and zipLimitFault sums beforehand. For each name writeZip writes a local
 * header and the data, patches the CRC into that header and remembers the entry; the remembered
 * entries then become the central directory, and the end record closes the file. The running
 * position, at, is both each stored offset and the place to patch, so it must grow by exactly the
 * bytes written, with the archive at the start of its output.
 */
#include "installer/zip_writer.h"

#include <array>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "archive/zip_archive.h"
#include "data/byte_source.h"

namespace fs = std::filesystem;

namespace qpack {
namespace {

// Each byte's remainder under the reflected polynomial, one bit a round. For n = 0x80 seven rounds
// only shift, down to 1, and the eighth gives table[0x80] = 0xEDB88320.
const std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

constexpr std::uint64_t kZipLimit = kMostZipBytes;
constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kVersion = 20;  // 2.0: folders and stored entries; made on MS-DOS (its attributes)
constexpr std::uint32_t kFolderAttribute = 0x10, kFileAttribute = 0x20;

struct Entry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
  bool folder = false;
};

// MS-DOS date and time, in UTC (a zip says nothing of its zone).
std::pair<std::uint16_t, std::uint16_t> dosDateTime(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &t);
#else
  gmtime_r(&t, &parts);
#endif
  // The year counts from 1980 in seven bits, so the time has to lie in 1980 to 2107. 15 January
  // 2024 gives 44 << 9 | 1 << 5 | 15 = 0x582F.
  auto date = static_cast<std::uint16_t>(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
  // Five bits hold the seconds, so they are halved and an odd one is lost: 31 is stored as 15 and
  // reads back as 30.
  auto time = static_cast<std::uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
  return {date, time};
}

// The local and the central header share their fields' order, so one function writes both: 30
// bytes and the name, or 46 and the name when central. The size goes in twice because a stored
// entry's packed and unpacked sizes are equal.
Bytes header(std::uint32_t signature, const Entry& entry, std::pair<std::uint16_t, std::uint16_t> when, bool central) {
  Bytes out;
  put32(out, signature);
  if (central) put16(out, kVersion);  // made by
  put16(out, kVersion);               // needed
  put16(out, kUtf8Names);
  put16(out, 0);  // stored
  put16(out, when.second);
  put16(out, when.first);
  put32(out, entry.crc);
  put32(out, entry.size);
  put32(out, entry.size);
  put16(out, static_cast<std::uint16_t>(entry.name.size()));
  put16(out, 0);  // extra field
  if (central) {
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, entry.folder ? kFolderAttribute : kFileAttribute);
    put32(out, entry.offset);
  }
  out.insert(out.end(), entry.name.begin(), entry.name.end());
  return out;
}

// Every entry in the order of its name, the folders with their '/': the
// entry's name and its staged file ("" for a folder). The top folder's own
// entry sorts first, the others as imageEntryNames orders them (the same
// prefix before each), so that the folder's file list names them in the
// zip's order.
std::vector<std::pair<std::string, std::string>> entryNames(const AppImage& image) {
  const std::string top = image.name + "/";
  std::vector<std::pair<std::string, std::string>> names;
  names.emplace_back(top, "");
  for (const std::string& name : imageEntryNames(image)) {
    names.emplace_back(top + name, name.back() == '/' ? std::string() : name);
  }
  return names;
}

}  // namespace

std::string zipLimitFault(const AppImage& image, std::uint64_t launcherSize) {
  // The 2 stands for the top folder's own entry and the application's launcher, which
  // image.launchers does not hold.
  std::size_t entries = 2 + image.folders.size() + image.launchers.size() + image.files.size();
  if (entries > kMostZipEntries) {
    return "the application's folder holds " + std::to_string(entries) + " files and folders; a zip without zip64 " +
           "holds at most " + std::to_string(kMostZipEntries) +
           " (the tool writes no zip64: --kind image writes the folder)";
  }
  // The headers, the central directory and the data: what lies before the
  // end record, whose offsets must fit 32 bits.
  std::uint64_t bytes = launcherSize;
  // A name is written twice, after its local header and again in the directory: "App/" costs 34
  // bytes and later 50.
  for (const auto& [name, staged] : entryNames(image))
    bytes += kZipLocalHeaderSize + kZipCentralHeaderSize + 2 * name.size();
  for (const ImageFile& file : image.files) bytes += file.size;
  if (bytes > kZipLimit) {
    return "the application's folder makes a zip of " + std::to_string(bytes) + " bytes; a zip without zip64 holds " +
           "at most " + std::to_string(kZipLimit) + " (4 GB; the tool writes no zip64: --kind image writes the folder)";
  }
  return "";
}

void Crc32::add(const std::uint8_t* data, std::size_t size) {
  // state_ carries over between calls, so how the data is cut into chunks does not change the
  // result.
  for (std::size_t i = 0; i < size; ++i) state_ = kCrcTable[(state_ ^ data[i]) & 0xFF] ^ (state_ >> 8);
}

std::uint64_t writeZip(OutputSet& outputs, std::size_t output, const AppImage& image, const std::string& stagedFolder,
                       std::int64_t time) {
  const auto when = dosDateTime(time);
  const std::vector<std::pair<std::string, std::string>> names = entryNames(image);
  if (names.size() > kMostZipEntries) {
    throw std::runtime_error("the application's folder holds " + std::to_string(names.size()) +
                             " files and folders; a zip without zip64 holds at most 65534");
  }
  std::vector<Entry> entries;
  std::uint64_t at = 0;
  for (const auto& [name, staged] : names) {
    Entry entry;
    entry.name = name;
    entry.folder = staged.empty();
    entry.offset = static_cast<std::uint32_t>(at);
    ByteSource data;
    if (!entry.folder) {
      fs::path path = fs::u8path(stagedFolder) / fs::u8path(staged).make_preferred();
      std::uint64_t size = fs::file_size(path);
      // size is tested alone first, so that at + size cannot wrap around in 64 bits.
      if (size > kZipLimit || at + size > kZipLimit) {
        throw std::runtime_error(name + ": the archive would pass 4 GB, which a zip without zip64 cannot hold");
      }
      data = ByteSource::fileRange(path.u8string(), 0, size, path.u8string());
      entry.size = static_cast<std::uint32_t>(size);
    }
    // The header with the CRC still 0, mended once the data has gone by.
    Bytes local = header(kLocalSignature, entry, when, false);
    outputs.write(output, local);
    Crc32 crc;
    data.forEachChunk([&](const std::uint8_t* chunk, std::size_t size) {
      crc.add(chunk, size);
      outputs.write(output, chunk, size);
    });
    entry.crc = crc.value();
    Bytes crcField;
    put32(crcField, entry.crc);
    // The CRC lies 14 bytes into the local header: signature 4, then version, flags, method, time
    // and date of 2 each. at must still be the header's start here, so it moves on only
    // afterwards.
    outputs.writeAt(output, at + 14, crcField);
    at += local.size() + entry.size;
    entries.push_back(entry);
  }
  std::uint64_t directoryStart = at;
  for (const Entry& entry : entries) {
    Bytes central = header(kCentralSignature, entry, when, true);
    outputs.write(output, central);
    at += central.size();
  }
  // Headers count too, and the loop above tests only the data. at keeps 64 bits, so an offset cut
  // to 32 bits on the way ends here in an exception, before an end record is written.
  if (at > kZipLimit) throw std::runtime_error("the archive would pass 4 GB, which a zip without zip64 cannot hold");
  Bytes end;
  put32(end, kZipEndSignature);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<std::uint16_t>(entries.size()));
  put16(end, static_cast<std::uint16_t>(entries.size()));
  put32(end, static_cast<std::uint32_t>(at - directoryStart));
  put32(end, static_cast<std::uint32_t>(directoryStart));
  put16(end, 0);
  outputs.write(output, end);
  return at + end.size();
}

}  // namespace qpack
