// Readers of the configuration resources (RT_RCDATA, language 0x0400, the
// value as text followed by one NUL). Nothing is cached: each use reads again.
#pragma once

#include <cstddef>

#include "config/config_table.h"

// Copies the value of configuration resource id into dst (capacity bytes).
// Returns 1 when the resource exists and was copied. A missing resource empties
// dst, clears the last-error code and returns 0. A resource that is found but
// cannot be loaded returns 0 and leaves dst and the last-error code alone.
// A value longer than dst is cut at capacity - 1 characters (logged); the
// resource need not carry its NUL, the copy stops at the resource's end.
int readConfigStringTo(int id, char* dst, size_t capacity);

// The same into a buffer that must be the configuration table's size for id.
template <ConfigId id, size_t N>
int readConfigString(char (&dst)[N]) {
  static_assert(N == configBufferSize(id), "the buffer is not the configuration table's size for this setting");
  return readConfigStringTo(id, dst, N);
}

// 1 when the value is exactly "true", else 0 (also when absent).
int readConfigBool(int id);
// The value's leading decimal number (as atoi), 0 when absent.
int readConfigInt(int id);
