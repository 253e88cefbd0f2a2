// console.h for POSIX systems (Linux, macOS): the arguments and streams
// are bytes already.
#ifndef _WIN32

#include "system/console.h"

namespace qpack::fs_os {

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

void setUpStandardStreams() {}

}  // namespace qpack::fs_os

#endif  // _WIN32
