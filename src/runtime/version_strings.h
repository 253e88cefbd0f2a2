// Normalising and judging Java version strings.
#pragma once

#include <cstddef>

// Characters before the first "." or "_" (the whole length without either);
// 0 for an absent or empty text.
int versionFieldLength(const char* text);
// Writes the normalised form of text (may be null) into dst (128 bytes).
void formatJavaVersion(char* dst, const char* text);
// Whether a runtime of this normalised version and bitness may be used.
int acceptRuntimeVersion(const char* version, int is64Bit);
