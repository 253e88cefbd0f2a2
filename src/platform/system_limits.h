// The limits Windows sets on the texts the launcher hands it or reads from
// it, in characters without the terminating NUL. The wrappers of win32/ hold
// to them, the fake of tests/fake stands in for them, and the launcher's
// buffer sizes (state/buffer_sizes.h) are made from them.
#pragma once

namespace plat {

// One environment value (GetEnvironmentVariableW, SetEnvironmentVariableW).
const unsigned kMostEnvValueLength = 32766;
// One command line that CreateProcessA starts: one more fails with 87,
// ERROR_INVALID_PARAMETER (measured under wine; Windows documents 32767 with
// the terminating NUL).
const unsigned kMostCommandLineLength = 32766;
// The longest text a wide call hands out (a long path, an environment value,
// a registry name): the win32 layer's wide buffers hold it with its NUL, and
// a longer text to convert is cut there.
const unsigned kMostWideTextLength = 32767;

}  // namespace plat
