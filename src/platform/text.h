// Bounded text helpers: every write into one of the launcher's fixed buffers
// goes through these. Each knows the destination's size, never writes past
// it, always leaves the text NUL-terminated, and cuts at the limit; the
// result says whether the whole source fitted (true) or was cut (false).
#pragma once

#include <cstddef>

namespace text {

size_t length(const char* s);
// Bounded length: the length of s, but at most max.
size_t lengthUpTo(const char* s, size_t max);
bool equal(const char* a, const char* b);
// strcmp: byte-wise, unsigned bytes, a proper prefix is the smaller.
int compare(const char* a, const char* b);
bool startsWith(const char* s, const char* prefix);
// Case-insensitive (ASCII) comparison, as _stricmp == 0.
bool equalIgnoringCase(const char* a, const char* b);
// strstr.
const char* find(const char* haystack, const char* needle);
bool contains(const char* haystack, const char* needle);
// strchr / strrchr; null when absent.
const char* findChar(const char* s, char c);
const char* findLastChar(const char* s, char c);

// Replaces dst (capacity bytes) with src.
bool copyTo(char* dst, size_t capacity, const char* src);
// Appends src to the text in dst (capacity bytes).
bool appendTo(char* dst, size_t capacity, const char* src);
// Appends the first n characters of src (fewer when src ends earlier).
bool appendPartTo(char* dst, size_t capacity, const char* src, size_t n);
// Appends a decimal number, with a minus sign when negative.
bool appendIntTo(char* dst, size_t capacity, long long value);
// A process's exit code as Windows tools write it: unsigned decimal, and for
// a code with the top bit set (a status such as 0xC000013A, an end by Ctrl-C)
// its hexadecimal form after it, "3221225786 (0xC000013A)". Such a code is
// never negative: a signed form would name no code the user can look up.
const size_t kExitCodeTextSize = 24;  // "4294967295 (0xFFFFFFFF)"
bool appendExitCodeTo(char* dst, size_t capacity, unsigned code);
// Appends a backslash unless dst already ends with one, then component.
bool joinPathTo(char* dst, size_t capacity, const char* component);
// Zeroes the whole buffer.
void clear(char* dst, size_t capacity);

template <size_t N>
bool copy(char (&dst)[N], const char* src) {
  return copyTo(dst, N, src);
}
template <size_t N>
bool append(char (&dst)[N], const char* src) {
  return appendTo(dst, N, src);
}
template <size_t N>
bool appendPart(char (&dst)[N], const char* src, size_t n) {
  return appendPartTo(dst, N, src, n);
}
template <size_t N>
bool appendInt(char (&dst)[N], long long value) {
  return appendIntTo(dst, N, value);
}
template <size_t N>
bool appendExitCode(char (&dst)[N], unsigned code) {
  return appendExitCodeTo(dst, N, code);
}
template <size_t N>
bool joinPath(char (&dst)[N], const char* component) {
  return joinPathTo(dst, N, component);
}
template <size_t N>
void clear(char (&dst)[N]) {
  clear(dst, N);
}

// Splits a list in place: returns the next entry that is not empty and ends
// it with a NUL at its separator, moving *cursor past it; null when the list
// is exhausted. Empty entries (two separators in a row, one at either end)
// are skipped, as strtok does.
char* nextListEntry(char** cursor, char separator);

// atoi: leading white space skipped, an optional sign, the leading decimal
// digits; anything else ends the number, no digits give 0. Saturates at the
// limits of int instead of overflowing.
int toInt(const char* s);

}  // namespace text
