// This process and this machine, for the names of the tool's temporaries
// (output_files.cpp): which process wrote one, and whether it still runs;
// the programs the tool runs; the system's random source.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qpack::fs_os {

// This process, this machine, and whether a process of this machine exists.
long processId();
std::string hostName();
bool processExists(long pid);

// Runs a program (found through PATH) with these arguments, no shell between,
// in the folder directory (this process's own when empty), and waits for
// it; its standard output and error together in *output.
// Returns its exit status, or -1 when it could not be started, with the
// reason in *output (its name not found: kProgramNotFound). Windows: never
// started (the tool runs no other program there).
constexpr const char* kProgramNotFound = "not found";
int runProgram(const std::vector<std::string>& arguments, std::string* output, const std::string& directory = "");

// Fills bytes from the system's random source (Linux: getrandom; Windows:
// BCryptGenRandom); false when it gives nothing.
bool systemRandom(unsigned char* bytes, std::size_t size);
// A random GUID (RFC 4122 version 4) from that source, in upper case
// without braces ("6F0B7E1C-2C4D-4E8A-9B1F-3A5C7D9E0F12"); "" when the
// source gives nothing.
std::string randomGuid();

}  // namespace qpack::fs_os
