// The file operations a folder installation's update needs, as the updater
// does them on Windows and the host's tests on a simulated folder: every
// path is UTF-8 and absolute, every change a rename on one volume where it
// can be, so that an update interrupted at any point can be finished or
// undone from what is on disk.
#pragma once

#include <cstddef>

enum PathKind {
  PATH_MISSING,
  PATH_FILE,
  PATH_FOLDER,
};

struct FolderSystem {
  PathKind (*kind)(const char* path);
  // Makes the folder; true when it is one afterwards (made or already there).
  bool (*makeFolder)(const char* path);
  // Removes the folder when it is empty.
  bool (*removeFolder)(const char* path);
  // Removes the folder with everything in it; true when it is gone.
  bool (*removeTree)(const char* path);
  // Renames a file; with replace an existing file of the new name is
  // replaced in the same step (the name is never missing in between).
  bool (*moveFile)(const char* from, const char* to, bool replace);
  // A second name for the file (a hard link), or, where the volume has
  // none, a copy; never replaces an existing file.
  bool (*linkOrCopy)(const char* from, const char* to);
  // Up to size bytes of the file from offset into buffer (*got fewer only at
  // its end); false when it cannot be opened or read.
  bool (*readAt)(const char* path, unsigned long long offset, void* buffer, unsigned size, unsigned* got);
  // A new file, written in pieces: createFile refuses an existing one (-1),
  // closeFile flushes and answers false when a write or the flush failed
  // (a full disk), removing nothing.
  int (*createFile)(const char* path);
  bool (*writeFile)(int file, const void* data, unsigned size);
  bool (*closeFile)(int file);
};
