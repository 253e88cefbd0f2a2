// quorvane-pack --inspect EXE|MSI [-o CONFIG]: the configuration a launcher
// carries, as a configuration file (with -o written, with the files it
// names beside it), or what an MSI holds.
#pragma once

#include <string>

namespace qpack {

// The exit status; a refusal is thrown.
int inspectFile(const std::string& path, const std::string& output, bool force);

}  // namespace qpack
