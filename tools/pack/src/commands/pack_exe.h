// quorvane-pack CONFIG -o EXE: the configured launcher, with the archive
// appended.
#pragma once

#include <string>
#include <vector>

namespace qpack {

// Every fault is told before anything is written; the exit status.
int packExe(const std::string& config, const std::string& output, const std::string& launcher, bool force,
            const std::vector<std::string>& sets = {});

}  // namespace qpack
