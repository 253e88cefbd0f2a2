#include "platform/text.h"

#include <climits>
#include <cstring>

namespace text {

size_t length(const char* s) { return strlen(s); }

// memchr, not a loop of our own: the arguments' buffer is 32 KB, and the
// appends scan it for its end each time.
size_t lengthUpTo(const char* s, size_t max) {
  const void* end = memchr(s, '\0', max);
  return end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - s) : max;
}

bool equal(const char* a, const char* b) { return strcmp(a, b) == 0; }

int compare(const char* a, const char* b) { return strcmp(a, b); }

bool startsWith(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// Bytes outside A to Z, those from 0x80 up included, stay as they are whatever the locale.
static char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(const char* a, const char* b) {
  // Needs no test for b's end: its NUL differs from a's current character and stops the loop.
  while (*a != '\0' && lowerAscii(*a) == lowerAscii(*b)) {
    ++a;
    ++b;
  }
  return lowerAscii(*a) == lowerAscii(*b);
}

const char* find(const char* haystack, const char* needle) { return strstr(haystack, needle); }

bool contains(const char* haystack, const char* needle) { return strstr(haystack, needle) != nullptr; }

const char* findChar(const char* s, char c) { return strchr(s, c); }

const char* findLastChar(const char* s, char c) { return strrchr(s, c); }

bool appendPartTo(char* dst, size_t capacity, const char* src, size_t n) {
  if (capacity == 0) return false;
  // A dst with no NUL within its capacity counts as full: room becomes 0 and its last byte is
  // overwritten with the NUL.
  size_t used = lengthUpTo(dst, capacity - 1);
  size_t wanted = lengthUpTo(src, n);
  size_t room = capacity - 1 - used;
  size_t take = wanted < room ? wanted : room;
  // memmove: callers may append a part of the destination's own text.
  memmove(dst + used, src, take);
  dst[used + take] = '\0';
  return take == wanted;
}

bool appendTo(char* dst, size_t capacity, const char* src) { return appendPartTo(dst, capacity, src, strlen(src)); }

bool copyTo(char* dst, size_t capacity, const char* src) {
  if (capacity == 0) return false;
  // Emptying dst below would erase the source when both are the same buffer.
  if (dst == src) return true;
  dst[0] = '\0';
  return appendTo(dst, capacity, src);
}

bool appendIntTo(char* dst, size_t capacity, long long value) {
  char digits[24];
  int pos = sizeof digits - 1;
  digits[pos] = '\0';
  // Negating as unsigned keeps the lowest long long defined, as its magnitude has no signed form.
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    digits[--pos] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--pos] = '-';
  return appendTo(dst, capacity, digits + pos);
}

bool appendExitCodeTo(char* dst, size_t capacity, unsigned code) {
  if (!appendIntTo(dst, capacity, code)) return false;
  if (code < 0x80000000u) return true;
  char hex[] = " (0x00000000)";
  for (int digit = 0; digit < 8; ++digit) hex[4 + digit] = "0123456789ABCDEF"[(code >> (28 - 4 * digit)) & 0xF];
  return appendTo(dst, capacity, hex);
}

bool joinPathTo(char* dst, size_t capacity, const char* component) {
  size_t used = lengthUpTo(dst, capacity);
  // An empty dst gets a backslash too, so "" and "a" give "\a".
  if (used == 0 || dst[used - 1] != '\\') {
    if (!appendTo(dst, capacity, "\\")) return false;
  }
  return appendTo(dst, capacity, component);
}

void clear(char* dst, size_t capacity) { memset(dst, 0, capacity); }

char* nextListEntry(char** cursor, char separator) {
  char* p = *cursor;
  while (*p == separator) ++p;
  if (*p == '\0') {
    *cursor = p;
    return nullptr;
  }
  char* entry = p;
  while (*p != '\0' && *p != separator) ++p;
  // At the list's end the cursor stays on the NUL, so the next call returns null. With ';',
  // ";a;;b" yields "a", "b", then null.
  if (*p == separator) *p++ = '\0';
  *cursor = p;
  return entry;
}

int toInt(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = (*s++ == '-');
  long long value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    value = value * 10 + (*s - '0');
    // Clamping at each digit keeps the product from overflowing; one above INT_MAX still lets
    // "-2147483648" come out exactly.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace text
