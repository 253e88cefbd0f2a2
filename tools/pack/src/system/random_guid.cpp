// A random GUID from the system's random source, alike on every system: the
// upgrade code the tool offers for an MSI that has none.
#include "system/process.h"

namespace qpack::fs_os {

std::string randomGuid() {
  unsigned char b[16] = {};
  if (!systemRandom(b, sizeof b)) return "";
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the variant of RFC 4122
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < sizeof b; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[b[i] >> 4];
    text += kHex[b[i] & 0x0F];
  }
  return text;
}

}  // namespace qpack::fs_os
