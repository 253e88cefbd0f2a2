// TOML's text as the tool writes it: strings, keys and numbers in the forms
// that read back as the same value.
#pragma once

#include <string>

namespace qpack {

// A TOML basic string: quotes around the UTF-8 text with \", \\ and control
// characters escaped.
std::string tomlString(const std::string& utf8);

// Whether key can stand bare (letters, digits, '_' and '-'), unquoted.
bool isBareKey(const std::string& key);

// Whether text is a number written as TOML writes it (digits, no leading
// zero) within min and max.
bool isCanonicalNumber(const std::string& text, long long min, long long max);

}  // namespace qpack
