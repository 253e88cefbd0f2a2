#include "installer/msi_summary.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "data/sha1.h"
#include "installer/compound_file.h"

namespace qpack {
namespace {

// A summary stream larger than this is refused: it holds a few short
// properties (the tool's: about 500 bytes).
constexpr std::uint64_t kMostSummaryBytes = std::uint64_t{64} * 1024;

constexpr std::uint32_t kTemplate = 7, kRevisionNumber = 9, kCreated = 12, kLastSaved = 13;
constexpr std::uint32_t kTypeText = 30, kTypeFileTime = 64;

struct Summary {
  std::vector<FileExtent> extents;  // where the stream's bytes lie in the file
  Bytes stream;
  std::size_t revision = 0;        // offset of the package code's text in the stream
  std::vector<std::size_t> times;  // offsets of the FILETIMEs
  std::string platform;            // the template's before its ';' ("Intel", "x64"), or ""
};

Summary readSummary(const ByteSource& msi) {
  Summary summary;
  CompoundFile file(msi);
  const std::string shown = "its summary stream";
  std::optional<CompoundStream> stream = file.findStreams({{u"\x05SummaryInformation", shown}}).front();
  if (!stream) throw FormatError(msi.what() + ": has no summary stream (\\005SummaryInformation)");
  summary.stream = file.read(*stream, kMostSummaryBytes, shown);
  summary.extents = file.extents(*stream, shown);
  ByteView view(summary.stream, msi.what() + ": its summary");
  std::size_t section = view.u32(44);
  std::uint32_t count = view.u32(section + 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t id = view.u32(section + 8 + 8 * std::size_t{i});
    std::size_t at = section + view.u32(section + 12 + 8 * std::size_t{i});
    std::uint32_t type = view.u32(at);
    if (id == kRevisionNumber) {
      if (type != kTypeText || view.u32(at + 4) != 39) throw FormatError(msi.what() + ": its package code is no GUID");
      view.need(at + 8, 39);
      summary.revision = at + 8;
    } else if (id == kTemplate && type == kTypeText) {
      // "x64;1033": the platform, then the languages; the size counts the NUL.
      std::uint32_t size = view.u32(at + 4);
      view.need(at + 8, size);
      std::string text(summary.stream.begin() + static_cast<std::ptrdiff_t>(at + 8),
                       summary.stream.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
      summary.platform = text.substr(0, std::min(text.find(';'), text.find('\0')));
    } else if (id == kCreated || id == kLastSaved) {
      if (type != kTypeFileTime) throw FormatError(msi.what() + ": a time of its summary is no FILETIME");
      view.need(at + 4, 8);
      summary.times.push_back(at + 4);
    }
  }
  if (summary.revision == 0) throw FormatError(msi.what() + ": its summary has no package code");
  return summary;
}

// The stream's bytes from at replaced by bytes, in the file's extents they fall into.
ByteSource withStreamBytes(const ByteSource& msi, const Summary& summary, std::size_t at, const Bytes& bytes) {
  ByteSource out = msi;
  std::uint64_t extentStart = 0;  // where the extent begins in the stream
  std::size_t done = 0;
  for (const FileExtent& extent : summary.extents) {
    std::uint64_t extentEnd = extentStart + extent.size;
    std::uint64_t from = at + done;
    if (done < bytes.size() && from < extentEnd && from >= extentStart) {
      std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() - done, extentEnd - from));
      Bytes part(bytes.begin() + static_cast<std::ptrdiff_t>(done),
                 bytes.begin() + static_cast<std::ptrdiff_t>(done + count));
      out = out.withBytesAt(extent.offset + (from - extentStart), part);
      done += count;
    }
    extentStart = extentEnd;
  }
  if (done != bytes.size()) throw FormatError(msi.what() + ": its summary stream ends early");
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

std::string msiPlatform(const ByteSource& msi) { return readSummary(msi).platform; }

}  // namespace qpack
