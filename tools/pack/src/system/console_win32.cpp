// console.h for Windows: the arguments in UTF-16 from the system, and
// UTF-8 text shown as its characters on a console.
#ifdef _WIN32

#include "system/console.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <streambuf>

#include "system/wide_text_win32.h"

namespace qpack::fs_os {
namespace {

// Text written as UTF-8 to a console, shown as the characters it encodes:
// the console takes UTF-16, whatever its code page. A character split across
// two writes waits for its rest.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      pending_ += traits_type::to_char_type(c);
      if (c == '\n') writePending();
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<std::size_t>(count));
    if (std::memchr(text, '\n', static_cast<std::size_t>(count))) writePending();
    return count;
  }
  int sync() override {
    writePending();
    return 0;
  }

 private:
  // The length of pending_ without a trailing incomplete UTF-8 sequence.
  std::size_t completeLength() const {
    std::size_t n = pending_.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
      auto byte = static_cast<unsigned char>(pending_[n - back]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return needed > back ? n - back : n;
    }
    return n;
  }
  void writePending() {
    std::size_t complete = completeLength();
    std::wstring wide = widen(pending_.substr(0, complete));
    pending_.erase(0, complete);
    for (std::size_t done = 0; done < wide.size();) {
      DWORD written = 0;
      DWORD count = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(console_, wide.data() + done, count, &written, nullptr) || written == 0) return;
      done += written;
    }
  }

  HANDLE console_;
  std::string pending_;
};

void useConsoleOrBytes(std::ostream& stream, std::FILE* file, DWORD which) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
    stream.flush();
    // Never freed: std::cout is flushed at exit, after every static is gone.
    stream.rdbuf(new ConsoleBuffer(handle));
  } else {
    // Redirected: the bytes as they are, no "\r\n" for "\n".
    _setmode(_fileno(file), _O_BINARY);
  }
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // The arguments in the system's UTF-16, not argv's code page, which cannot
  // hold every character of a file name.
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(narrow(wide[i], std::wcslen(wide[i])));
  LocalFree(wide);
  return out;
}

void setUpStandardStreams() {
  useConsoleOrBytes(std::cout, stdout, STD_OUTPUT_HANDLE);
  useConsoleOrBytes(std::cerr, stderr, STD_ERROR_HANDLE);
}

}  // namespace qpack::fs_os

#endif  // _WIN32
