// random_bytes.h on Windows: the system's preferred generator.
#ifdef _WIN32

#include <windows.h>

#include <bcrypt.h>

#include "system/random_bytes.h"

namespace qpack::fs_os {

bool systemRandomBytes(std::uint8_t* out, std::size_t count) {
  return BCryptGenRandom(nullptr, out, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

}  // namespace qpack::fs_os

#endif
