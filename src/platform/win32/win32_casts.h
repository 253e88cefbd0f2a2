// Conversions between the platform's opaque types and the Windows ones,
// shared by the files of this directory.
//
// The platform seam on Windows: each function of platform.h is a thin
// wrapper around the Win32 or msvcrt call it names, in the file of its
// section (startup, resources, environment, files, text encodings, registry,
// processes; wide_text.h what those that go through a wide call share). The
// files of this directory are the only ones of the launcher that include
// windows.h. Windows and reports (user32, shell32) and the console
// launcher's console calls have files of their own, so that a launcher that
// calls none of them imports none of their DLLs' functions.
#pragma once

#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace plat {

inline HMODULE toModule(Module module) { return reinterpret_cast<HMODULE>(module); }
inline HANDLE toHandle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
inline Handle fromHandle(HANDLE handle) { return reinterpret_cast<Handle>(handle); }
inline HWND toWindow(Window window) { return reinterpret_cast<HWND>(window); }
inline Window fromWindow(HWND window) { return reinterpret_cast<Window>(window); }

}  // namespace plat
