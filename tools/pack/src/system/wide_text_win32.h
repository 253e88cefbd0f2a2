// UTF-8 to UTF-16 and back, for the Windows files of system/ alone.
#pragma once

#include <cstddef>
#include <string>

namespace qpack::fs_os {

std::wstring widen(const std::string& text);
std::string narrow(const wchar_t* text, std::size_t length);
std::string narrow(const std::wstring& text);

}  // namespace qpack::fs_os
