// Conversions between the platform's opaque types and the Windows ones,
// shared by the files of this directory.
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
