// The registry, read only.
#include "platform/platform.h"

#include "platform/win32/wide_text.h"

namespace plat {

namespace {

HKEY toKey(RegKey key) { return reinterpret_cast<HKEY>(key); }

HKEY rootKey(RegRoot root) {
  switch (root) {
    case kClassesRoot:
      return HKEY_CLASSES_ROOT;
    case kCurrentUser:
      return HKEY_CURRENT_USER;
    case kLocalMachine:
      return HKEY_LOCAL_MACHINE;
    case kUsers:
      return HKEY_USERS;
    case kCurrentConfig:
      return HKEY_CURRENT_CONFIG;
  }
  return HKEY_LOCAL_MACHINE;
}

}  // namespace

RegKey regOpenKey(RegRoot root, const char* path, unsigned access) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(rootKey(root), path, 0, access, &key) != ERROR_SUCCESS) return nullptr;
  return reinterpret_cast<RegKey>(key);
}

// Registry names and texts go through the wide calls too, so that their
// length in the code page's bytes is ours to check rather than the system's.
unsigned regEnumSubkey(RegKey key, unsigned index, char* name, unsigned size) {
  DWORD nameLength = kWideSize;
  LONG result = RegEnumKeyExW(toKey(key), index, gWide, &nameLength, nullptr, nullptr, nullptr, nullptr);
  if (result != ERROR_SUCCESS) return static_cast<unsigned>(result);
  unsigned bytes = ansiBytes(gWide, nameLength, false);
  if (bytes >= size) return kRegMoreData;
  toAnsi(gWide, nameLength, bytes, name);
  return kRegSuccess;
}

bool regQueryValue(RegKey key, const char* valueName, char* buf, unsigned* size) {
  if (valueName != nullptr && !toWide(valueName, gWideName)) return false;
  DWORD type = 0;
  DWORD dataSize = sizeof gWide;
  BYTE* data = reinterpret_cast<BYTE*>(gWide);
  if (RegQueryValueExW(toKey(key), valueName != nullptr ? gWideName : nullptr, nullptr, &type, data, &dataSize) !=
      ERROR_SUCCESS)
    return false;
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    // Text is converted as the narrow call does: every character the data
    // holds, its NULs included, an odd last byte dropped.
    unsigned length = dataSize / sizeof(wchar_t);
    unsigned bytes = ansiBytes(gWide, length, false);
    if (bytes > *size) return false;
    if (bytes > 0)
      WideCharToMultiByte(CP_ACP, 0, gWide, static_cast<int>(length), buf, static_cast<int>(bytes), nullptr, nullptr);
    *size = bytes;
    return true;
  }
  if (dataSize > *size) return false;
  for (DWORD i = 0; i < dataSize; ++i) buf[i] = static_cast<char>(data[i]);
  *size = dataSize;
  return true;
}

void regCloseKey(RegKey key) {
  if (key != nullptr) RegCloseKey(toKey(key));
}

}  // namespace plat
