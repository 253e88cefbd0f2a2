// The target a Windows reparse point stores, read from the bytes
// FSCTL_GET_REPARSE_POINT returns (the layout of REPARSE_DATA_BUFFER, which
// only the driver headers declare). Plain bytes in, so that the parsing is
// tested on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qpack::fs_os {

constexpr std::uint32_t kReparseSymbolicLink = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK
constexpr std::uint32_t kReparseMountPoint = 0xA0000003;    // IO_REPARSE_TAG_MOUNT_POINT: a junction

// The target of a symbolic link or a junction as the user gave it (its
// print name, else its substitute name without "\??\"), in UTF-16; empty
// for another tag or data that does not hold together.
std::u16string reparseTarget(const std::uint8_t* data, std::size_t size);

}  // namespace qpack::fs_os
