// The tool's command line and standard streams (main.cpp).
#pragma once

#include <string>
#include <vector>

namespace qpack::fs_os {

// The command's arguments, argv[0] first. Windows: read from the system in
// UTF-16, so that a file name with any characters arrives whole.
std::vector<std::string> commandLineArguments(int argc, char** argv);
// Windows: UTF-8 text written to std::cout and std::cerr shows as its
// characters on a console, and goes out byte for byte when redirected.
// Elsewhere nothing to do.
void setUpStandardStreams();

}  // namespace qpack::fs_os
