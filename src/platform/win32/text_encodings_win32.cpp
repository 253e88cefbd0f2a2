// Text in other encodings (a file's UTF-8, UTF-16 or ANSI bytes) converted
// into the process's code page.
#include "platform/platform.h"

#include "platform/win32/wide_text.h"

namespace plat {

namespace {

// The system locale's ANSI code page: GetACP() names the process's own,
// which is UTF-8 for a launcher in Unicode mode.
unsigned systemCodePage() {
  DWORD codePage = 0;
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(WCHAR)) == 0) {
    return CP_ACP;
  }
  return codePage;
}

// Wide text into the process's code page, as many whole characters as fit.
int wideToProcessCodePage(const wchar_t* wide, unsigned length, char* dst, unsigned capacity) {
  if (length == 0) {
    dst[0] = '\0';
    return 0;
  }
  unsigned bytes = ansiBytes(wide, length, true);
  if (bytes == 0) return -1;
  while (bytes >= capacity) {
    // Shorter by the share that does not fit, never inside a surrogate pair.
    unsigned kept = static_cast<unsigned>(static_cast<unsigned long long>(length) * (capacity - 1) / bytes);
    if (kept >= length) kept = length - 1;
    if (kept > 0 && wide[kept - 1] >= 0xD800 && wide[kept - 1] < 0xDC00) --kept;
    length = kept;
    bytes = ansiBytes(wide, length, false);
  }
  toAnsi(wide, length, bytes, dst);
  return static_cast<int>(bytes);
}

// Where a UTF-8 text of more than limit bytes may be cut: before the
// character that the byte at limit belongs to. A cut inside a character
// would leave bytes that are no UTF-8, and the conversion would refuse the
// whole text.
unsigned utf8CutWithin(const char* src, unsigned limit) {
  while (limit > 0 && (static_cast<unsigned char>(src[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}

}  // namespace

int toProcessCodePage(TextEncoding encoding, const char* src, unsigned count, char* dst, unsigned capacity) {
  if (capacity == 0) return -1;
  unsigned from = encoding == kTextUtf8 ? CP_UTF8 : encoding == kTextSystemCodePage ? systemCodePage() : 0;
  if (encoding == kTextProcessCodePage || from == GetACP()) {
    // Already the process's code page: the bytes as they are, cut to fit.
    unsigned n = count < capacity ? count : capacity - 1;
    if (n < count && GetACP() == CP_UTF8) n = utf8CutWithin(src, n);
    CopyMemory(dst, src, n);
    dst[n] = '\0';
    return static_cast<int>(n);
  }
  unsigned length = 0;
  if (encoding == kTextUtf16Le || encoding == kTextUtf16Be) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(src);
    for (; length < count / 2 && length < kWideSize - 1; ++length) {
      unsigned first = bytes[2 * length], second = bytes[2 * length + 1];
      gWide[length] = static_cast<wchar_t>(encoding == kTextUtf16Le ? first | (second << 8) : (first << 8) | second);
    }
  } else {
    if (count > kWideSize - 1) count = from == CP_UTF8 ? utf8CutWithin(src, kWideSize - 1) : kWideSize - 1;
    int converted = count == 0 ? 0
                               : MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, src, static_cast<int>(count), gWide,
                                                     kWideSize - 1);
    if (count > 0 && converted <= 0) return -1;
    length = static_cast<unsigned>(converted);
  }
  return wideToProcessCodePage(gWide, length, dst, capacity);
}

}  // namespace plat
