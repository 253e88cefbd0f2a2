// UTF-8 inside the tool, UTF-16 at the Windows call.
#ifdef _WIN32

#include "system/wide_text_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace qpack::fs_os {

// Converts between UTF-8 and UTF-16 with two calls of the system's converter: the first, given no
// buffer, returns the size needed, and the second fills a string of that size. Empty text returns
// early, because the converter treats a length of 0 as an error.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// length counts UTF-16 units, not characters, and text needs no zero at its end.
std::string narrow(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
  return out;
}

std::string narrow(const std::wstring& text) { return narrow(text.data(), text.size()); }

}  // namespace qpack::fs_os

#endif  // _WIN32
