// The wide scratch buffers and the conversions wide_text.h declares.
#include "platform/win32/wide_text.h"

namespace plat {

wchar_t gWide[kWideSize];
wchar_t gWideName[kWideSize];

namespace {
// Whether GetACP() is UTF-8: the conversion then cannot report a character
// it lacks (and refuses to be asked), since UTF-8 has them all.
bool ansiIsUtf8() { return GetACP() == CP_UTF8; }
}  // namespace

bool toWide(const char* text, wchar_t (&out)[kWideSize]) {
  return MultiByteToWideChar(CP_ACP, 0, text, -1, out, static_cast<int>(kWideSize)) > 0;
}

unsigned ansiBytes(const wchar_t* text, unsigned length, bool exact) {
  if (length == 0) return 0;
  BOOL lossy = FALSE;
  bool detect = exact && !ansiIsUtf8();
  int bytes = WideCharToMultiByte(CP_ACP, detect ? WC_NO_BEST_FIT_CHARS : 0, text, static_cast<int>(length), nullptr, 0,
                                  nullptr, detect ? &lossy : nullptr);
  return lossy ? 0 : static_cast<unsigned>(bytes);
}

void toAnsi(const wchar_t* text, unsigned length, unsigned bytes, char* buf) {
  if (bytes > 0)
    WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), buf, static_cast<int>(bytes), nullptr, nullptr);
  buf[bytes] = '\0';
}

unsigned wideResult(const wchar_t* text, unsigned length, char* buf, unsigned size) {
  unsigned bytes = ansiBytes(text, length, false);
  if (bytes >= size) {
    if (size > 0) buf[0] = '\0';
    return bytes + 1;
  }
  toAnsi(text, length, bytes, buf);
  return bytes;
}

}  // namespace plat
