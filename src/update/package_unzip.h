// A folder installation's update package unpacked: the application folder's
// zip exactly as quorvane-pack --kind zip writes it (stored entries, no
// zip64, no extra fields, UTF-8 names, one top folder, folders as entries of
// their own, names in byte order), and nothing else. The package was
// verified by its size and SHA-256 before; the reader is strict all the same,
// so that no name it writes can leave the folder it was given.
#pragma once

#include <cstddef>

#include "update/folder_system.h"

// A name relative to the installation's top as its file list holds it:
// parts between '/', a folder's ending in '/'. Refused: an empty name or
// part, a leading '/', "." and "..", '\\', ':', control characters, any of
// <>"|?*, a part ending in '.' or ' ', a Windows device name (CON, PRN, AUX,
// NUL, COM0-9, LPT0-9 and their superscript forms, CONIN$, CONOUT$: with or
// without an extension, in any case), invalid UTF-8, and a name of
// kPathSize bytes or more.
bool validInstalledName(const char* name, size_t length);

enum UnpackResult {
  UNPACK_OK,
  UNPACK_NOT_A_PACKAGE,  // not the zip described above, a bad CRC, a refused name
  UNPACK_WRITE_FAILED,   // a folder or file could not be made or written (a full disk)
  UNPACK_TOO_LONG,       // a name or its path below into does not fit kPathSize
};

// Unpacks the package zip into the existing empty folder into, every entry
// without the top folder ("NAME/lib/a.jar" as into\lib\a.jar), and writes
// the names of the entries below the top, one per line as
// QVN_UPDATE_FILE_LIST holds them, into the new file listPath. Stops at the
// first fault and leaves what it wrote: the caller removes into and the list.
UnpackResult unpackPackage(const FolderSystem& fs, const char* zip, const char* into, const char* listPath);
