// Helpers of the packing tool's unit tests: the built-in launcher and icon,
// and a small bitmap.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "data/bytes.h"
#include "data/deflate_data.h"
#include "image/embedded.h"
#include "image/icon.h"
#include "image/pe_image.h"
#include "installer/zip_writer.h"

namespace qpack::test {

inline PeImage builtInLauncher(bool console = false) {
  if (console) {
    return parsePeImage(Bytes(embedded::kConsoleLauncher, embedded::kConsoleLauncher + embedded::kConsoleLauncherSize),
                        "console launcher");
  }
  return parsePeImage(Bytes(embedded::kLauncher, embedded::kLauncher + embedded::kLauncherSize), "launcher");
}

inline std::vector<IconImage> defaultIcon() {
  return parseIcoFile(Bytes(embedded::kDefaultIcon, embedded::kDefaultIcon + embedded::kDefaultIconSize), "icon");
}

// A 24-bit BMP file of width x height with a BITMAPINFOHEADER, pixels
// numbered so that a shifted copy differs; gap bytes between the header and
// the pixels (with bfOffBits saying so).
inline Bytes bmp24(int width, int height, std::size_t gap = 0) {
  std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  Bytes pixels(stride * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  Bytes out = {'B', 'M'};
  put32(out, static_cast<std::uint32_t>(14 + 40 + gap + pixels.size()));
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(14 + 40 + gap));
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(width));
  put32(out, static_cast<std::uint32_t>(height));
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(pixels.size()));
  put32(out, 2835);
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  out.resize(out.size() + gap, 0xEE);
  putBytes(out, pixels);
  return out;
}

// The smallest jar: a zip archive with one stored file, "a.txt" holding
// "x"; with a stub of prefix bytes before it when asked (offsets as if the
// stub were not there, as when a jar is appended to an executable). A zip64
// one keeps its directory's place in the zip64 end record, which may carry
// an extensible data sector.
inline Bytes tinyJar(std::size_t stub = 0, bool zip64 = false, std::size_t extensible = 0) {
  const std::string name = "a.txt";
  Bytes out(stub, 0xAB);
  auto header = [&](std::uint32_t signature, bool central) {
    put32(out, signature);
    if (central) put16(out, 20);  // made by
    put16(out, 20);               // needed
    put16(out, 0);                // flags
    put16(out, 0);                // stored
    put32(out, 0);                // time, date
    put32(out, 0x8CDC1683);       // CRC-32 of "x"
    put32(out, 1);
    put32(out, 1);
    put16(out, static_cast<std::uint16_t>(name.size()));
    put16(out, 0);  // extra
    if (central) {
      put16(out, 0);  // comment
      put16(out, 0);  // disk
      put16(out, 0);  // internal attributes
      put32(out, 0);  // external attributes
      put32(out, 0);  // local header's offset
    }
    out.insert(out.end(), name.begin(), name.end());
  };
  header(0x04034B50, false);
  out.push_back('x');
  std::size_t central = out.size();
  header(0x02014B50, true);
  std::size_t centralSize = out.size() - central;
  if (zip64) {
    // The zip64 end record (with an extensible data sector of that many
    // bytes) and its locator, which gives the record's offset in the file;
    // the end record then holds the "see zip64" values.
    auto put64 = [&out](std::uint64_t value) {
      put32(out, static_cast<std::uint32_t>(value));
      put32(out, static_cast<std::uint32_t>(value >> 32));
    };
    std::size_t record = out.size();
    put32(out, 0x06064B50);
    put64(44 + extensible);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(1);
    put64(1);
    put64(centralSize);
    put64(central - stub);
    out.insert(out.end(), extensible, 0x5A);
    put32(out, 0x07064B50);
    put32(out, 0);
    put64(record);
    put32(out, 1);
  }
  put32(out, 0x06054B50);
  put32(out, 0);
  put16(out, zip64 ? 0xFFFF : 1);
  put16(out, zip64 ? 0xFFFF : 1);
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(centralSize));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(central - stub));
  put16(out, 0);
  return out;
}

// A jar of these entries (name, data), each stored, or deflated when
// asked; what a jar builder writes, central directory and end record.
inline Bytes jarOf(const std::vector<std::pair<std::string, Bytes>>& entries, bool deflated = false) {
  Bytes out, central;
  for (const auto& [name, data] : entries) {
    Crc32 crc;
    crc.add(data.data(), data.size());
    Bytes stored = deflated ? deflateData(data.data(), data.size(), DeflateFraming::Raw) : data;
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    auto header = [&](Bytes& to, bool isCentral) {
      put32(to, isCentral ? 0x02014B50 : 0x04034B50);
      if (isCentral) put16(to, 20);
      put16(to, 20);
      put16(to, 0);
      put16(to, deflated ? 8 : 0);
      put32(to, 0);
      put32(to, crc.value());
      put32(to, static_cast<std::uint32_t>(stored.size()));
      put32(to, static_cast<std::uint32_t>(data.size()));
      put16(to, static_cast<std::uint16_t>(name.size()));
      put16(to, 0);
      if (isCentral) {
        put16(to, 0);
        put16(to, 0);
        put16(to, 0);
        put32(to, 0);
        put32(to, offset);
      }
      to.insert(to.end(), name.begin(), name.end());
    };
    header(out, false);
    putBytes(out, stored);
    header(central, true);
  }
  const std::uint32_t centralAt = static_cast<std::uint32_t>(out.size());
  putBytes(out, central);
  put32(out, 0x06054B50);
  put32(out, 0);
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, centralAt);
  put16(out, 0);
  return out;
}

// The first bytes of a class file of that major version (52 is Java 8):
// all that the tool reads of one.
inline Bytes classFile(int major) {
  return {0xCA, 0xFE, 0xBA, 0xBE, 0, 0, static_cast<std::uint8_t>(major >> 8), static_cast<std::uint8_t>(major), 0, 1};
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A jar java -jar runs: its manifest names M, which it holds (Java 8).
inline Bytes runnableJar() {
  return jarOf(
      {{"META-INF/MANIFEST.MF", text("Manifest-Version: 1.0\r\nMain-Class: M\r\n\r\n")}, {"M.class", classFile(52)}});
}

}  // namespace qpack::test
