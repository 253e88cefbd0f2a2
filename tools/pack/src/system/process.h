// This process and this machine, for the names of the tool's temporaries
// (output_files.cpp): which process wrote one, and whether it still runs.
#pragma once

#include <string>

namespace qpack::fs_os {

// This process, this machine, and whether a process of this machine exists.
long processId();
std::string hostName();
bool processExists(long pid);


}  // namespace qpack::fs_os
