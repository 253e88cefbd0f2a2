// Expanding %NAME% references in configured texts.
#pragma once

#include <cstddef>

// Appends value with its references expanded to the text in dst (capacity
// bytes). True when the whole text was processed.
int substituteVarsTo(char* dst, size_t capacity, const char* value, const char* exePath, int exeDirLength);

template <size_t N>
int substituteVars(char (&dst)[N], const char* value, const char* exePath, int exeDirLength) {
  return substituteVarsTo(dst, N, value, exePath, exeDirLength);
}
