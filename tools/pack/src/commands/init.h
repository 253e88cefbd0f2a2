// quorvane-pack init JAR [-o CONFIG]: a commented starter configuration for
// a jar, from what the jar tells, which packs as it stands.
#pragma once

#include <string>

namespace qpack {

// The configuration's file when -o names none: beside the jar, its name
// with ".toml" for its extension.
std::string defaultInitOutput(const std::string& jar);

// The exit status; a refusal is thrown. An existing output is replaced only
// with force.
int initConfiguration(const std::string& jar, const std::string& output, bool force);

}  // namespace qpack
