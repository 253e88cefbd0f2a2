#include "configuration/toml_workarounds.h"

#include <cstdio>

#include "text/codepage.h"

namespace qpack {
namespace {

// Debian's toml++ (3.3) parser tests characters for whitespace through a
// lookup table that is undefined for U+00A1 to U+0499 (Latin-1, Latin
// Extended, Greek, Cyrillic ...), U+2C5E to U+3057 and U+FB26 to U+FEFE,
// wherever it meets them outside a string (found by fuzzing, the ranges read
// off its table), and in a broken file that can be anywhere. So that it never
// meets them, they swap places with as many characters of the private use
// area (U+E000 to U+EBCB) before parsing, and back in every key and string
// taken from it. An escape whose value lies in either range is rewritten,
// same length, to the other one, so that it comes out as written; a file that
// holds characters of the private range itself is refused (scanText).
struct SwappedRange {
  char32_t first;
  char32_t last;
  char32_t privateFirst;  // where the range lies while the parser sees the text
};
constexpr SwappedRange kSwapped[] = {{0xA1, 0x499, 0xE000}, {0x2C5E, 0x3057, 0xE3F9}, {0xFB26, 0xFEFE, 0xE7F3}};
constexpr char32_t kPrivateFirst = 0xE000;
constexpr char32_t kPrivateLast = 0xEBCB;
constexpr bool privatePlacesFollowEachOther() {
  char32_t next = kPrivateFirst;
  for (const SwappedRange& r : kSwapped) {
    if (r.privateFirst != next) return false;
    next += r.last - r.first + 1;
  }
  return next == kPrivateLast + 1;
}
static_assert(privatePlacesFollowEachOther(), "the ranges' private places fill kPrivateFirst to kPrivateLast");

char32_t swapped(char32_t c) {
  for (const SwappedRange& r : kSwapped) {
    char32_t privateLast = r.privateFirst + (r.last - r.first);
    if (c >= r.first && c <= r.last) return c - r.first + r.privateFirst;
    if (c >= r.privateFirst && c <= privateLast) return c - r.privateFirst + r.first;
  }
  return c;
}

std::string swapCharacters(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t length = utf8CharacterAt(text, i, &c);
    if (length == 0 || swapped(c) == c) {
      // The parser's texts are well-formed UTF-8; a stray byte stays as it is.
      out.append(text.substr(i, length == 0 ? 1 : length));
      i += length == 0 ? 1 : length;
      continue;
    }
    appendUtf8(out, swapped(c));
    i += length;
  }
  return out;
}

// Rewrites the \uXXXX or \UXXXXXXXX escape at text[at] (at the backslash) to
// the swapped value, with as many hex digits; anything else stays.
void swapEscape(std::string& text, std::size_t at) {
  std::size_t digits = text[at + 1] == 'u' ? 4 : 8;
  if (at + 2 + digits > text.size()) return;
  char32_t value = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    char d = text[at + 2 + k];
    int v = d >= '0' && d <= '9'   ? d - '0'
            : d >= 'a' && d <= 'f' ? d - 'a' + 10
            : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                   : -1;
    if (v < 0) return;
    value = value * 16 + static_cast<char32_t>(v);
  }
  char32_t to = swapped(value);
  if (to == value) return;
  for (std::size_t k = digits; k > 0; --k) {
    text[at + 1 + k] = "0123456789ABCDEF"[to & 0xF];
    to >>= 4;
  }
}

}  // namespace

Scan scanText(std::string_view text) {
  enum class In { Code, Comment, Basic, Literal, MultiBasic, MultiLiteral } in = In::Code;
  Scan scan;
  Position at{1, 1};
  bool escaped = false;  // the character after a backslash in a basic string
  auto quotesAt = [&](std::size_t i, char quote) {
    std::size_t n = 0;
    while (i + n < text.size() && text[i + n] == quote) ++n;
    return n;
  };
  auto refuse = [&](const std::string& what) {
    scan.refused = Refusal{at, what};
    return scan;
  };
  char what[160];
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t length = utf8CharacterAt(text, i, &c);
    if (length == 0) {
      std::snprintf(what, sizeof what,
                    "the file is not UTF-8 text (byte 0x%02X starts no UTF-8 character; save the file as UTF-8)",
                    static_cast<unsigned char>(text[i]));
      return refuse(what);
    }
    if (c == '\n') {
      if (in == In::Comment || in == In::Basic || in == In::Literal) in = In::Code;
      escaped = false;
      at = {at.line + 1, 1};
      ++i;
      continue;
    }
    if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F) {
      std::snprintf(what, sizeof what, "a control character (U+%04X)", static_cast<unsigned>(c));
      return refuse(what);
    }
    if (c >= kPrivateFirst && c <= kPrivateLast) {
      std::snprintf(
          what, sizeof what, "U+%04X, a character of the private use area U+%04X to U+%04X, which this tool sets aside",
          static_cast<unsigned>(c), static_cast<unsigned>(kPrivateFirst), static_cast<unsigned>(kPrivateLast));
      return refuse(what);
    }
    std::size_t skip = 0;  // further quotes that this one takes with it
    switch (in) {
      case In::Code:
        if (c >= 0x80) {
          return refuse(
              "a character outside ASCII where only a string or a comment may have one (a key with such "
              "characters needs quotes: \"Grüße\" = ...)");
        }
        if (c == '#') in = In::Comment;
        if (c == '"' || c == '\'') {
          bool multi = quotesAt(i, static_cast<char>(c)) >= 3;
          in = c == '"' ? (multi ? In::MultiBasic : In::Basic) : (multi ? In::MultiLiteral : In::Literal);
          if (multi) skip = 2;
        }
        break;
      case In::Basic:
      case In::MultiBasic:
        if (escaped) {
          escaped = false;
        } else if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
          escaped = true;
          if (text[i + 1] == 'u' || text[i + 1] == 'U') scan.escapes.push_back(i);
        } else if (c == '"') {
          std::size_t n = quotesAt(i, '"');
          if (in == In::Basic) {
            in = In::Code;
          } else if (n >= 3) {
            in = In::Code;  // up to two of the quotes belong to the text
            skip = n - 1;
          }
        }
        break;
      case In::Literal:
      case In::MultiLiteral:
        if (c == '\'') {
          std::size_t n = quotesAt(i, '\'');
          if (in == In::Literal) {
            in = In::Code;
          } else if (n >= 3) {
            in = In::Code;
            skip = n - 1;
          }
        }
        break;
      case In::Comment:
        break;
    }
    i += length + skip;
    at.column += static_cast<std::uint32_t>(1 + skip);
  }
  return scan;
}

// Escapes first, while they stand where the scan found them.
std::string shield(std::string_view text, const std::vector<std::size_t>& escapes) {
  std::string out(text);
  for (std::size_t at : escapes) swapEscape(out, at);
  return swapCharacters(out);
}

std::string unshield(std::string_view text) { return swapCharacters(text); }

}  // namespace qpack
