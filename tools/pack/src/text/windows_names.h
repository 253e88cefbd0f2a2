// File names as Windows takes them: the names it refuses, and its names'
// case, which it ignores.
#pragma once

#include <cstddef>
#include <string>

namespace qpack {

// The longest name of a file or folder: Windows takes 255 UTF-16 units, a
// Linux file system 255 bytes. The tool writes the names on both, so a name
// is held to 255 bytes of UTF-8, which is never more than 255 units.
constexpr std::size_t kLongestFileName = 255;

// Why Windows would not hold a file or folder of this name, as a clause
// ("holds a character ...", "ends in a dot ...", "names no file of its
// own", "is taken by Windows as the device CON"); "" when it would. An empty
// name is the caller's to refuse.
std::string windowsNameFault(const std::string& name);

// The name with A to Z in lower case (for extensions and keys that hold
// ASCII only).
std::string asciiLowerCase(std::string text);

// The name as Windows compares names: each character in upper case by the
// simple case mapping, which its file systems use (Latin, Greek, Cyrillic,
// Armenian and the fullwidth forms; other characters compare as written).
std::string windowsFoldedCase(const std::string& name);

// FindFirstFile's matching of a name against a pattern, both already in one
// case (windowsFoldedCase, or the caller's own folding): '*' any run, '?' one
// byte, and "*.*" every name, with a dot or without.
bool foldedNameMatches(const std::string& pattern, const std::string& name);

}  // namespace qpack
