// The launcher's folder in the user's own local application data,
// %LOCALAPPDATA%\Quorvane: where the log goes when the executable's folder
// cannot take it, and what the runtime search remembers between starts.
#pragma once

#include "state/buffer_sizes.h"

// Writes the folder's path into path (emptied first) and makes the folder;
// false when the variable is unset or no full path, the folder cannot be
// made or is a link (it could lead what is written into it to a place
// someone else chose), or the path does not fit.
bool makeUserFolder(char (&path)[kPathSize]);
