// quorvane-pack --new-update-key FILE: a new private key for signing the
// update feed, written once and never over an existing file, and the public
// key's line for the configuration's [update] table.
#pragma once

#include <string>

namespace qpack {

// The exit status; a refusal is thrown (nothing written).
int newUpdateKeyFile(const std::string& path);

}  // namespace qpack
