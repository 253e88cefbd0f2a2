// Expanding %NAME% references in configured texts.
#pragma once

#include <cstddef>

// Appends value to the text in dst (capacity bytes) with its references
// expanded: EXEDIR, EXEFILE, PWD, OLDPWD, JREHOMEDIR, registry values
// (names beginning with "HKEY"), "%%" for one '%', else environment
// variables. Returns false when the text ends in an unterminated reference
// (nothing from the lone '%' on is appended) or when the expansion did not
// fit dst (it is then cut at the buffer's end and a warning logged).
bool substituteVarsTo(char* dst, size_t capacity, const char* value, const char* exePath, int exeDirLength);

template <size_t N>
bool substituteVars(char (&dst)[N], const char* value, const char* exePath, int exeDirLength) {
  return substituteVarsTo(dst, N, value, exePath, exeDirLength);
}

// Reads the registry value that ref names ("HKEY_LOCAL_MACHINE\key\path\value")
// into buffer (size bytes, always NUL-terminated). False when the root is
// unknown, the key cannot be opened or the value cannot be read.
bool readRegistryValueRef(const char* ref, char* buffer, unsigned size);
