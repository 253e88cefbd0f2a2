// Windows-1252, the code page of the launcher's texts: UTF-8 (as TOML holds
// it) to its bytes and back. The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for U+0081 and so on, as
// the system's own conversion treats them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qpack {

// The Windows-1252 bytes of a UTF-8 text, or nothing when a character has
// no byte (badCharacter then names the first such character, e.g. "U+20AC").
std::optional<std::string> utf8ToCp1252(const std::string& utf8, std::string* badCharacter);

// The UTF-8 text of Windows-1252 bytes (every byte has a character).
std::string cp1252ToUtf8(const std::string& bytes);

// The UTF-16 code units of a UTF-8 text (for the version block); invalid
// UTF-8 gives nothing.
std::optional<std::u16string> utf8ToUtf16(const std::string& utf8);

// The length in bytes of the UTF-8 character at text[at] (at < size) and, in
// character, its code point; 0 when no well-formed character starts there
// (a bad lead or continuation byte, a cut sequence, an overlong form, a
// surrogate).
std::size_t utf8CharacterAt(std::string_view text, std::size_t at, char32_t* character);

// The code points of UTF-8 text; nothing for malformed input.
std::optional<std::vector<char32_t>> decodeUtf8(const std::string& text);

// Appends the UTF-8 bytes of the code point.
void appendUtf8(std::string& out, char32_t c);

// Whether the text is well-formed UTF-8.
bool isUtf8(const std::string& text);
std::string utf16ToUtf8(const std::u16string& text);

// A name with each byte that is no part of a UTF-8 character, and each
// control character, replaced: as \xNN for the configuration's header
// comment, which must be UTF-8 without control characters; as "_" in the
// extracted files' names, which a TOML string names (an executable's name on
// Linux may hold any byte), in the names written and named alike.
enum class Unprintable { Escaped, Underscore };
std::string printable(const std::string& name, Unprintable as);

}  // namespace qpack
