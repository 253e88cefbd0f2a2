// quorvane-pack --check CONFIG: the configuration and every file it names
// read as packing would read them, and nothing written.
#pragma once

#include <string>
#include <vector>

namespace qpack {

// Tells every fault, or the verdict and what the launcher would do; the
// exit status.
int checkConfiguration(const std::string& config, const std::string& launcher,
                       const std::vector<std::string>& sets = {});

}  // namespace qpack
