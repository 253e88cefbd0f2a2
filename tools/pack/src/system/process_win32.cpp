// process.h for Windows.
#ifdef _WIN32

#include "system/process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <bcrypt.h>

#include <array>

#include "system/wide_text_win32.h"

namespace qpack::fs_os {

long processId() { return static_cast<long>(GetCurrentProcessId()); }

std::string hostName() {
  std::array<wchar_t, MAX_COMPUTERNAME_LENGTH + 1> name{};
  DWORD size = static_cast<DWORD>(name.size());
  if (!GetComputerNameW(name.data(), &size)) return "host";
  return narrow(name.data(), size);
}

bool processExists(long pid) {
  if (pid <= 0) return true;  // not a name we made
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // No such process: ERROR_INVALID_PARAMETER. Any other failure (access
  // denied) means it exists.
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  // A handle opens for a process that has ended while others hold handles to it.
  bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

int runProgram(const std::vector<std::string>& /*arguments*/, std::string* output, const std::string& /*directory*/) {
  *output = "the Windows build of this tool starts no other program";
  return -1;
}

bool systemRandom(unsigned char* bytes, std::size_t size) {
  return BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

}  // namespace qpack::fs_os

#endif  // _WIN32
