// The configuration a jar packs with on its own: the commented text
// `quorvane-pack init` writes, and the one packing reads, in memory, when it
// is given the jar itself, so that the two never disagree. It holds what
// the jar tells (its manifest's Main-Class and Class-Path, the Java its
// classes need) and the name of its file.
#pragma once

#include <string>

#include "data/byte_source.h"

namespace qpack {

// The product's name from the jar's file name: its stem without a trailing
// version ("editor-2.1.0-SNAPSHOT.jar" is "editor").
std::string productNameOf(const std::string& jarFileName);

// The configuration's text for jar, which it names as jarAsWritten (a path
// relative to the configuration's folder, with '/'); with upgradeCode, the
// [installer] table, commented out, holds it. Throws FormatError naming the
// jar when it is not one the launcher can run without more settings.
std::string starterConfiguration(const ByteSource& jar, const std::string& jarAsWritten,
                                 const std::string& upgradeCode);

}  // namespace qpack
