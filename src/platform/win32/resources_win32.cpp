// The executable's own module, its resources, and the WOW64 question.
#include "platform/platform.h"

#include "platform/win32/wide_text.h"

namespace plat {

Module executableModule() { return reinterpret_cast<Module>(GetModuleHandleA(nullptr)); }

unsigned moduleFileName(Module module, char* buf, unsigned size) {
  // The wide call and our own conversion: the narrow one cuts a UTF-8 path at
  // the buffer's end, possibly inside a character.
  DWORD length = GetModuleFileNameW(toModule(module), gWide, kWideSize);
  if (length == 0) return 0;
  unsigned bytes = length < kWideSize ? ansiBytes(gWide, length, true) : size;
  if (bytes == 0) {
    // A folder name the code page cannot hold: every path built from it would
    // name another file.
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (bytes >= size) {
    if (size > 0) buf[0] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  toAnsi(gWide, length, bytes, buf);
  return bytes;
}

ResourceLookup findResource(Module module, unsigned type, unsigned id, unsigned language, const char** data,
                            unsigned* size) {
  HMODULE owner = toModule(module);
  HRSRC found = FindResourceExA(owner, MAKEINTRESOURCEA(type), MAKEINTRESOURCEA(id), static_cast<WORD>(language));
  if (found == nullptr) return kResourceMissing;
  HGLOBAL loaded = LoadResource(owner, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return kResourceUnreadable;
  *data = static_cast<const char*>(bytes);
  *size = SizeofResource(owner, found);
  return kResourceFound;
}

bool processIs64Bit() { return sizeof(void*) == 8; }

bool isWow64Process() {
  // Looked up at run time: older 32-bit systems have no IsWow64Process.
  typedef BOOL(WINAPI * IsWow64ProcessFunction)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleA("kernel32");
  if (kernel == nullptr) return false;
  FARPROC address = GetProcAddress(kernel, "IsWow64Process");
  if (address == nullptr) return false;
  // Through void (*)(), the one function type GCC lets convert silently.
  IsWow64ProcessFunction isWow64 = reinterpret_cast<IsWow64ProcessFunction>(reinterpret_cast<void (*)()>(address));
  BOOL wow64 = FALSE;
  return isWow64(GetCurrentProcess(), &wow64) && wow64;
}

}  // namespace plat
