#include "text/codepage.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace qpack {

// Decodes UTF-8 into code points; nothing for malformed input.
std::optional<std::vector<char32_t>> decodeUtf8(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t length = utf8CharacterAt(text, i, &c);
    // A length of 0 has to leave here: added to i, it would repeat the loop for ever.
    if (length == 0) return std::nullopt;
    out.push_back(c);
    i += length;
  }
  return out;
}

namespace {

// The characters of the bytes 0x80 to 0x9F; the others are their own code points.
const char32_t kHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string codePointName(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

}  // namespace

// The lead byte holds the top bits and each further byte six more. U+20AC takes three bytes: 0xE0
// | 0x2, 0x80 | 0x02 and 0x80 | 0x2C, that is E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t utf8CharacterAt(std::string_view text, std::size_t at, char32_t* character) {
  // Indexed by the number of continuation bytes: the smallest code point that needs so many. C0 80
  // decodes to 0, which is below 0x80, and so is refused as overlong.
  static const char32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
  auto byte = static_cast<unsigned char>(text[at]);
  std::size_t extra = 0;
  char32_t c = byte;
  if ((byte & 0xE0) == 0xC0) {
    extra = 1;
    c = byte & 0x1F;
  } else if ((byte & 0xF0) == 0xE0) {
    extra = 2;
    c = byte & 0x0F;
  } else if ((byte & 0xF8) == 0xF0) {
    extra = 3;
    c = byte & 0x07;
  } else if (byte >= 0x80) {
    return 0;
  }
  // Refuses a cut sequence before the loop can read past the end. The subtraction relies on at <
  // text.size(), or it would wrap round.
  if (extra > text.size() - at - 1) return 0;
  for (std::size_t k = 1; k <= extra; ++k) {
    auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  if (c < kSmallest[extra] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return 0;
  *character = c;
  return extra + 1;
}

std::optional<std::string> utf8ToCp1252(const std::string& utf8, std::string* badCharacter) {
  std::optional<std::vector<char32_t>> chars = decodeUtf8(utf8);
  if (!chars) {
    if (badCharacter) *badCharacter = "malformed UTF-8";
    return std::nullopt;
  }
  std::string out;
  for (char32_t c : *chars) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    int found = -1;
    for (int b = 0; b < 32; ++b) {
      // U+20AC stands at index 0 and becomes byte 0x80. U+0081 is in the table as itself, but
      // U+0080 is not and ends as a bad character.
      if (kHighControls[b] == c) found = b;
    }
    if (found < 0) {
      if (badCharacter) *badCharacter = codePointName(c);
      return std::nullopt;
    }
    out += static_cast<char>(0x80 + found);
  }
  return out;
}

std::string cp1252ToUtf8(const std::string& bytes) {
  std::string out;
  for (char byte : bytes) {
    auto b = static_cast<unsigned char>(byte);
    appendUtf8(out, (b >= 0x80 && b < 0xA0) ? kHighControls[b - 0x80] : static_cast<char32_t>(b));
  }
  return out;
}

std::optional<std::u16string> utf8ToUtf16(const std::string& utf8) {
  std::optional<std::vector<char32_t>> chars = decodeUtf8(utf8);
  if (!chars) return std::nullopt;
  std::u16string out;
  for (char32_t c : *chars) {
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give
      // DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

bool isUtf8(const std::string& text) { return decodeUtf8(text).has_value(); }

std::string utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // The reverse of utf8ToUtf16: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // second unit is then stepped over.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::string printable(const std::string& name, Unprintable as) {
  std::string out;
  for (std::size_t at = 0; at < name.size();) {
    char32_t character = 0;
    std::size_t length = utf8CharacterAt(name, at, &character);
    if (length != 0 && character >= 0x20 && character != 0x7F) {
      out.append(name, at, length);
      at += length;
      continue;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(name[at]));
    out += as == Unprintable::Escaped ? escape : "_";
    // Only one byte is passed, so the next gets its own chance to start a character: the bytes E9
    // 41 become "\xE9A" when escaped and "_A" otherwise.
    at += 1;
  }
  return out;
}

}  // namespace qpack
