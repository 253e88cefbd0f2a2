/*
 * Tests a single path component against Windows' naming rules, returning the first fault found,
 * and folds ASCII case without consulting the locale, so bytes above 0x7F stay unchanged.
 */
#include "text/windows_names.h"

#include <algorithm>

namespace qpack {

std::string windowsNameFault(const std::string& name) {
  if (name == "." || name == "..") return "names no file of its own";
  for (char c : name) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters.
    if (static_cast<unsigned char>(c) < 0x20 || std::string("<>:\"/\\|?*").find(c) != std::string::npos) {
      return "holds a character Windows does not take in a file name (< > : \" / \\ | ? * or a control character)";
    }
  }
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return "ends in a dot or a blank that Windows drops";
  // A device name is refused with an extension too: "nul.tar.gz" gives "nul", then "NUL"; without
  // a dot, npos takes the whole name.
  std::string stem = name.substr(0, name.find('.'));
  std::transform(stem.begin(), stem.end(), stem.begin(), [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8",
                             "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"}) {
    if (stem == device) return std::string("is taken by Windows as the device ") + device;
  }
  return "";
}

std::string asciiLowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return text;
}

}  // namespace qpack
