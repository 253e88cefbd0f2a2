// Normalising and judging Java version strings.
#pragma once

#include <cstddef>

// Characters before the first "." or "_" (the whole length without either);
// 0 for an absent or empty text.
int versionFieldLength(const char* text);
// Writes the normalised form of text (may be null) into dst (128 bytes).
void formatJavaVersion(char* dst, const char* text);
// The normalised form of a vendor's version (up to four numeric parts, as
// "21.0.2.13"): the first three as formatJavaVersion gives them, a fourth as
// one more field, so that 21.0.2.13 compares after 21.0.2, as Java compares
// it. dst holds 128 bytes.
void formatVendorVersion(char* dst, const char* version);

// Whether a runtime of this normalised version and bitness may be used.
bool acceptRuntimeVersion(const char* version, bool is64Bit);
// Why such a runtime may not be used, in the words of the failure message
// ("too old", "too new", "32-bit, a 64-bit one is needed"); null when it may.
const char* runtimeVersionMismatch(const char* version, bool is64Bit);
