// Bytes from the system's random source (getrandom or /dev/urandom on
// POSIX systems, BCryptGenRandom on Windows), for values that must differ
// on every run, such as a new configuration's upgrade code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qpack::fs_os {

// Fills out with count random bytes; false when the system gives none.
bool systemRandomBytes(std::uint8_t* out, std::size_t count);

}  // namespace qpack::fs_os
