#include "config/substitute_vars.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "state/launcher_state.h"

namespace {

// A reference's name is held in a buffer of kShortSize (127 characters), a
// registry value's data in one of kMessageSize bytes and a NUL of our own.

struct RootName {
  const char* name;
  plat::RegRoot root;
};
const RootName kRoots[] = {{"HKEY_CLASSES_ROOT", plat::kClassesRoot},
                           {"HKEY_CURRENT_USER", plat::kCurrentUser},
                           {"HKEY_LOCAL_MACHINE", plat::kLocalMachine},
                           {"HKEY_USERS", plat::kUsers},
                           {"HKEY_CURRENT_CONFIG", plat::kCurrentConfig}};

// Appends the value of one reference name to dst; false when it was cut.
bool appendReferenceValue(char* dst, size_t capacity, const char* name, const char* exePath, int exeDirLength) {
  if (text::equal(name, "EXEDIR")) return text::appendPartTo(dst, capacity, exePath, static_cast<size_t>(exeDirLength));
  if (text::equal(name, "EXEFILE")) return text::appendTo(dst, capacity, exePath);
  if (text::equal(name, "PWD")) {
    char current[kPathSize] = {};
    unsigned n = plat::currentDir(current, sizeof current);
    return (n > 0 && n < sizeof current) ? text::appendTo(dst, capacity, current) : true;
  }
  if (text::equal(name, "OLDPWD")) return text::appendTo(dst, capacity, gState.oldWorkingDir);
  if (text::equal(name, "JREHOMEDIR")) return text::appendTo(dst, capacity, gState.runtimeHome);
  if (text::startsWith(name, "HKEY")) {
    char data[kMessageSize + 1] = {};
    return readRegistryValueRef(name, data, sizeof data) ? text::appendTo(dst, capacity, data) : true;
  }
  if (name[0] == '\0') return text::appendTo(dst, capacity, "%");
  // A value of 32767 characters or more does not fit the buffer and expands
  // to nothing, like an undefined variable.
  static char value[kSystemTextSize];  // static: below callers that hold 32 KB buffers of their own
  value[0] = '\0';
  unsigned n = plat::getEnv(name, value, sizeof value);
  if (n == 0 && plat::lastError() == plat::kErrorNoUnicodeTranslation) {
    // Its narrow form would be another text (a '?' or a look-alike in a
    // path names another file): the preparation fails with this reason.
    logLine("Error:\t\tVariable outside the code page: %s\n", name);
    text::copy(gState.failureReason, "The environment variable ");
    text::append(gState.failureReason, name);
    text::append(gState.failureReason,
                 " holds characters that this launcher's code page cannot represent, so the launcher cannot pass "
                 "its value on unchanged. Use a launcher built in Unicode mode.");
    return true;
  }
  return (n > 0 && n < sizeof value) ? text::appendTo(dst, capacity, value) : true;
}

// The warning for an expansion that did not fit; the result of the expansion.
bool reportCut(bool whole, size_t capacity) {
  if (!whole) logLine("Warning:\tExpanded text cut at %d characters.\n", static_cast<int>(capacity - 1));
  return whole;
}

}  // namespace

bool readRegistryValueRef(const char* ref, char* buffer, unsigned size) {
  if (size == 0) return false;
  buffer[0] = '\0';
  const RootName* root = nullptr;
  for (const RootName& candidate : kRoots) {
    if (text::startsWith(ref, candidate.name)) {
      root = &candidate;
      break;
    }
  }
  if (root == nullptr) return false;
  // Without a backslash there is neither a key nor a value name: nothing.
  const char* first = text::findChar(ref, '\\');
  if (first == nullptr) return false;
  const char* last = text::findLastChar(ref, '\\');
  // One backslash: the key path and the value name are both what follows it.
  const char* valueName = last + 1;
  size_t keyLength = first == last ? text::length(first + 1) : static_cast<size_t>(last - first - 1);
  char keyPath[kPathSize] = {};
  // A key path longer than the buffer names no key we could open.
  if (!text::appendPart(keyPath, first + 1, keyLength)) return false;
  plat::RegKey key = nullptr;
  // On 64-bit Windows the 64-bit view first, then the 32-bit one.
  if (onWindows64()) key = plat::regOpenKey(root->root, keyPath, plat::kKeyRead | plat::kKeyWow64_64Key);
  if (key == nullptr)
    key = plat::regOpenKey(root->root, keyPath, plat::kKeyRead | (gState.process64Bit ? plat::kKeyWow64_32Key : 0));
  if (key == nullptr) return false;
  // One byte is kept for a terminator of our own: a value stored without one
  // (or binary data) still ends inside the buffer.
  unsigned dataSize = size - 1;
  bool read = plat::regQueryValue(key, valueName, buffer, &dataSize);
  plat::regCloseKey(key);
  buffer[read ? dataSize : 0] = '\0';
  return read;
}

bool substituteVarsTo(char* dst, size_t capacity, const char* value, const char* exePath, int exeDirLength) {
  const char* rest = value;
  bool whole = true;
  while (*rest != '\0') {
    const char* open = text::findChar(rest, '%');
    if (open == nullptr) {
      whole = text::appendTo(dst, capacity, rest) && whole;
      break;
    }
    const char* close = text::findChar(open + 1, '%');
    if (close == nullptr) {
      // A cut made by an earlier reference is still reported.
      reportCut(whole, capacity);
      return false;
    }
    whole = text::appendPartTo(dst, capacity, rest, static_cast<size_t>(open - rest)) && whole;

    size_t nameLength = static_cast<size_t>(close - open - 1);
    char name[kShortSize] = {};
    size_t start = text::lengthUpTo(dst, capacity);
    if (nameLength < sizeof name) {
      text::appendPart(name, open + 1, nameLength);
      whole = appendReferenceValue(dst, capacity, name, exePath, exeDirLength) && whole;
      logLine("Substitute:\t%s = %s\n", name, dst + start);
    } else {
      // A longer name names nothing we can look up.
      text::appendPart(name, open + 1, sizeof name - 1);
      logLine("Substitute:\t%s... = (name too long)\n", name);
    }
    rest = close + 1;
  }
  return reportCut(whole, capacity);
}
