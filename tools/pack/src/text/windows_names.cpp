// The names Windows refuses or takes as devices, and how it compares names.
#include "text/windows_names.h"

#include <algorithm>
#include <cstdint>

#include "text/codepage.h"

namespace qpack {
namespace {

// The devices Windows opens in place of a file of the name, in any folder:
// the base name before the first dot, without the blanks that end it, in
// any case. COM and LPT take the superscript digits ¹ ² ³ too. The
// device's name in upper case, or "".
std::string deviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (stem == device) return stem;
  }
  if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) return "";
  const std::string digit = stem.substr(3);
  bool numbered = (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
                  digit == "\xC2\xB2" || digit == "\xC2\xB3";
  return numbered ? stem : "";
}

// A run of code points whose upper case lies at a fixed distance: every
// one of them (step 1), or every second one from first (step 2, the
// alternating upper and lower case of the extended Latin and Cyrillic
// blocks, first being the first lower-case letter).
struct CaseRange {
  char32_t first, last;
  std::int32_t delta;
  std::uint8_t step;
};

constexpr CaseRange kUpperCase[] = {
    {0x61, 0x7A, -32, 1},
    {0xB5, 0xB5, 0x39C - 0xB5, 1},
    {0xE0, 0xF6, -32, 1},
    {0xF8, 0xFE, -32, 1},
    {0xFF, 0xFF, 0x178 - 0xFF, 1},
    {0x101, 0x12F, -1, 2},
    {0x131, 0x131, 0x49 - 0x131, 1},
    {0x133, 0x137, -1, 2},
    {0x13A, 0x148, -1, 2},
    {0x14B, 0x177, -1, 2},
    {0x17A, 0x17E, -1, 2},
    {0x17F, 0x17F, 0x53 - 0x17F, 1},
    {0x1CE, 0x1DC, -1, 2},
    {0x1DF, 0x1EF, -1, 2},
    {0x1F9, 0x21F, -1, 2},
    {0x223, 0x233, -1, 2},
    {0x3AC, 0x3AC, 0x386 - 0x3AC, 1},
    {0x3AD, 0x3AF, -37, 1},
    {0x3B1, 0x3C1, -32, 1},
    {0x3C2, 0x3C2, 0x3A3 - 0x3C2, 1},
    {0x3C3, 0x3CB, -32, 1},
    {0x3CC, 0x3CC, 0x38C - 0x3CC, 1},
    {0x3CD, 0x3CE, -63, 1},
    {0x3D9, 0x3EF, -1, 2},
    {0x430, 0x44F, -32, 1},
    {0x450, 0x45F, -80, 1},
    {0x461, 0x481, -1, 2},
    {0x48B, 0x4BF, -1, 2},
    {0x4C2, 0x4CE, -1, 2},
    {0x4CF, 0x4CF, 0x4C0 - 0x4CF, 1},
    {0x4D1, 0x52F, -1, 2},
    {0x561, 0x586, -48, 1},
    {0x1E01, 0x1E95, -1, 2},
    {0x1EA1, 0x1EFF, -1, 2},
    {0xFF41, 0xFF5A, -32, 1},
};

char32_t upperCase(char32_t c) {
  for (const CaseRange& range : kUpperCase) {
    if (c >= range.first && c <= range.last && (c - range.first) % range.step == 0) {
      return static_cast<char32_t>(static_cast<std::int32_t>(c) + range.delta);
    }
  }
  return c;
}

}  // namespace

std::string windowsNameFault(const std::string& name) {
  if (name == "." || name == "..") return "names no file of its own";
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string("<>:\"/\\|?*").find(c) != std::string::npos) {
      return "holds a character Windows does not take in a file name (< > : \" / \\ | ? * or a control character)";
    }
  }
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return "ends in a dot or a blank that Windows drops";
  if (name.size() > kLongestFileName) {
    return "is " + std::to_string(name.size()) + " bytes long in UTF-8; a file name takes at most " +
           std::to_string(kLongestFileName);
  }
  if (std::string device = deviceName(name); !device.empty()) return "is taken by Windows as the device " + device;
  return "";
}

std::string asciiLowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return text;
}

std::string windowsFoldedCase(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    char32_t c = 0;
    std::size_t length = utf8CharacterAt(name, at, &c);
    if (length == 0) {  // a byte of no character compares as itself
      out += name[at++];
      continue;
    }
    appendUtf8(out, upperCase(c));
    at += length;
  }
  return out;
}

bool foldedNameMatches(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*") return true;
  std::size_t pi = 0, ni = 0, star = std::string::npos, resume = 0;
  while (ni < name.size()) {
    if (pi < pattern.size() && (pattern[pi] == '?' || pattern[pi] == name[ni])) {
      ++pi;
      ++ni;
    } else if (pi < pattern.size() && pattern[pi] == '*') {
      star = pi++;
      resume = ni;
    } else if (star != std::string::npos) {
      pi = star + 1;
      ni = ++resume;
    } else {
      return false;
    }
  }
  while (pi < pattern.size() && pattern[pi] == '*') ++pi;
  return pi == pattern.size();
}

}  // namespace qpack
