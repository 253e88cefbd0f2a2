// Update packages as quorvane-pack --kind zip writes them (stored entries,
// UTF-8 names, no extra fields), for the host's tests of their reader and of
// the folder's apply.
#pragma once

#include <string>
#include <vector>

namespace packagezip {

struct ZipEntry {
  std::string name;
  std::string data;
};

inline unsigned crc32(const std::string& data) {
  unsigned c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

inline void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, unsigned v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// The header the tool writes, local or central, for entry at offset.
inline std::string header(const ZipEntry& e, unsigned offset, bool central) {
  std::string out;
  put32(out, central ? 0x02014b50 : 0x04034b50);
  if (central) put16(out, 20);
  put16(out, 20);
  put16(out, 0x0800);
  put16(out, 0);           // stored
  put32(out, 0x5A215A21);  // time and date
  put32(out, crc32(e.data));
  put32(out, static_cast<unsigned>(e.data.size()));
  put32(out, static_cast<unsigned>(e.data.size()));
  put16(out, static_cast<unsigned>(e.name.size()));
  put16(out, 0);
  if (central) {
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put32(out, e.name.back() == '/' ? 0x10 : 0x20);
    put32(out, offset);
  }
  return out + e.name;
}

// The entries in the order given, laid out as the tool lays them out.
inline std::string zipOf(const std::vector<ZipEntry>& entries) {
  std::string zip, directory;
  for (const ZipEntry& e : entries) {
    directory += header(e, static_cast<unsigned>(zip.size()), true);
    zip += header(e, static_cast<unsigned>(zip.size()), false) + e.data;
  }
  unsigned start = static_cast<unsigned>(zip.size());
  zip += directory;
  put32(zip, 0x06054b50);
  put32(zip, 0);
  put16(zip, static_cast<unsigned>(entries.size()));
  put16(zip, static_cast<unsigned>(entries.size()));
  put32(zip, static_cast<unsigned>(directory.size()));
  put32(zip, start);
  put16(zip, 0);
  return zip;
}

}  // namespace packagezip
