// File names as Windows takes them: the names it refuses, and its names'
// case, which it ignores.
#pragma once

#include <string>

namespace qpack {

// Why Windows would not hold a file or folder of this name, as a clause
// ("holds a character ...", "ends in a dot ...", "names no file of its
// own", "is taken by Windows as the device CON"); "" when it would. An empty
// name is the caller's to refuse.
std::string windowsNameFault(const std::string& name);

// The name with A to Z in lower case (Windows compares names so for the
// characters that matter here).
std::string asciiLowerCase(std::string text);

}  // namespace qpack
