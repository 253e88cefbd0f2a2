/*
 * Decodes the target path from raw reparse data, reading little-endian fields byte by byte, so
 * neither alignment nor the host's byte order matters. Sizes are checked before the fields they
 * cover are read, and data that fails a check gives an empty string.
 */
#include "system/reparse_data.h"

namespace qpack::fs_os {
namespace {

std::uint32_t u16At(const std::uint8_t* data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at] | (data[at + 1] << 8));
}

std::uint32_t u32At(const std::uint8_t* data, std::size_t at) { return u16At(data, at) | (u16At(data, at + 2) << 16); }

constexpr std::size_t kHeader = 8;  // tag, data length, reserved
constexpr std::uint32_t kRelativeLink = 1;

}  // namespace

std::u16string reparseTarget(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader + 8) return u"";
  const std::uint32_t tag = u32At(data, 0);
  // Both layouts: substitute offset and length, print offset and length;
  // a symbolic link's flags follow, then the names.
  std::size_t names = kHeader + 8;
  if (tag == kReparseSymbolicLink) {
    // Names start at byte 20 for a symbolic link, 16 for a junction.
    names += 4;
  } else if (tag != kReparseMountPoint) {
    return u"";
  }
  if (size < names) return u"";
  const std::size_t substituteAt = u16At(data, kHeader), substituteLength = u16At(data, kHeader + 2);
  const std::size_t printAt = u16At(data, kHeader + 4), printLength = u16At(data, kHeader + 6);
  const bool relative = tag == kReparseSymbolicLink && (u32At(data, kHeader + 8) & kRelativeLink);
  const bool print = printLength != 0;
  const std::size_t at = names + (print ? printAt : substituteAt), length = print ? printLength : substituteLength;
  // Testing at first keeps size - at from wrapping. A junction's print name at offset 20, length
  // 12, covers bytes 36 to 47, so size must be at least 48.
  if (length % 2 != 0 || at > size || length > size - at) return u"";
  std::u16string target;
  for (std::size_t i = 0; i < length; i += 2) target += static_cast<char16_t>(u16At(data, at + i));
  if (!print && !relative && target.rfind(u"\\??\\", 0) == 0) target.erase(0, 4);
  return target;
}

}  // namespace qpack::fs_os
