// What the configuration reader does around Debian's toml++ (3.3), whose
// parser misbehaves on some text that it should only refuse (found by
// fuzzing): a scan that refuses such text before the parser sees it, and a
// swap that hides the characters its whitespace test cannot take. (Its
// internal assertions are switched off where toml++ is included.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qpack {

struct Position {
  std::uint32_t line;
  std::uint32_t column;  // in characters
};

struct Refusal {
  Position at;
  std::string what;
};

struct Scan {
  std::optional<Refusal> refused;
  std::vector<std::size_t> escapes;  // where the \u and \U escapes of basic strings begin
};

// Checks the text before the parser sees it: UTF-8 throughout; no control
// characters (but tab and the line ends), which TOML allows nowhere; no
// characters outside ASCII but in strings and comments, as TOML says (the
// same parser runs into undefined behaviour or a failed assertion on them in
// some places); none of the private range that shield uses.
Scan scanText(std::string_view text);

// The text as the parser gets it, from a text that scanText passed and the
// escapes it found: the characters the parser cannot take swapped with
// private ones, and escapes of either swapped.
std::string shield(std::string_view text, const std::vector<std::size_t>& escapes);

// A key, a string or a message from the parser as the file wrote it.
std::string unshield(std::string_view text);

}  // namespace qpack
