// Process start-up and end, and the thread's last-error code.
#include <cstdio>
#include <cstdlib>

#include "fake/world.h"

using namespace fake::detail;

namespace fake {

void setCommandLine(const std::string& commandLine) { world().commandLine = commandLine; }

void setCommandLineOutsideCodePage(bool outside, const std::string& shown) {
  world().commandLineOutsideCodePage = outside;
  world().inexactArgumentShown = shown;
}

void setStartupShowMode(int mode) {
  // A separate flag is needed because 0 is a mode too and cannot stand for "none given".
  world().hasShowMode = true;
  world().showMode = mode;
}

void clearStartupShowMode() { world().hasShowMode = false; }

}  // namespace fake

namespace plat {

// The pointer leads into the world's string and must not be kept across setCommandLine.
const char* processCommandLine() { return world().commandLine.c_str(); }

bool commandLineIsExact(char* argument, unsigned size) {
  if (!world().commandLineOutsideCodePage) return true;
  // The argument is written only when the line is not exact, cut to size-1 characters and a NUL.
  std::snprintf(argument, size, "%s", world().inexactArgumentShown.c_str());
  return false;
}

bool startupShowMode(int* mode) {
  if (!world().hasShowMode) return false;
  *mode = world().showMode;
  return true;
}

// Prints the code and aborts, so that a test which reaches this call stops visibly.
void exitProcess(unsigned code) {
  std::fprintf(stderr, "fake platform: exitProcess(%u) called; the host tests never end the process\n", code);
  std::abort();
}

unsigned lastError() { return world().lastError; }

void setLastError(unsigned code) { world().lastError = code; }

}  // namespace plat
