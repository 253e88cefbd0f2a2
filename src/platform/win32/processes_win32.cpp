// Processes, pipes and kernel handles, the clock, the named mutex and the
// memory query.
#include "platform/platform.h"

#include "platform/win32/win32_casts.h"

namespace plat {

bool createProcess(char* commandLine, unsigned creationFlags, Handle stdInput, Handle stdOutput, Handle stdError,
                   ProcessInfo* info) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  if (stdInput != nullptr || stdOutput != nullptr || stdError != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = toHandle(stdInput);
    startup.hStdOutput = toHandle(stdOutput);
    startup.hStdError = toHandle(stdError);
  }
  PROCESS_INFORMATION started = {};
  BOOL ok =
      CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, creationFlags, nullptr, nullptr, &startup, &started);
  info->process = fromHandle(started.hProcess);
  info->thread = fromHandle(started.hThread);
  info->processId = started.dwProcessId;
  info->threadId = started.dwThreadId;
  return ok != FALSE;
}

unsigned currentProcessId() { return GetCurrentProcessId(); }

bool processExitCode(Handle process, unsigned* code) {
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(toHandle(process), &exitCode)) return false;
  *code = exitCode;
  return true;
}

bool processHasEnded(Handle process) { return WaitForSingleObject(toHandle(process), 0) == WAIT_OBJECT_0; }

bool terminateProcess(Handle process, unsigned code) { return TerminateProcess(toHandle(process), code) != FALSE; }

bool createPipe(Handle* readEnd, Handle* writeEnd, unsigned bufferSize) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  if (!CreatePipe(&reading, &writing, &inheritable, bufferSize)) return false;
  *readEnd = fromHandle(reading);
  *writeEnd = fromHandle(writing);
  return true;
}

bool makeNotInheritable(Handle handle) {
  return SetHandleInformation(toHandle(handle), HANDLE_FLAG_INHERIT, 0) != FALSE;
}

bool readHandle(Handle handle, char* buf, unsigned count, unsigned* got) {
  DWORD read = 0;
  BOOL ok = ReadFile(toHandle(handle), buf, count, &read, nullptr);
  *got = ok ? read : 0;
  return ok != FALSE;
}

bool pipeBytesAvailable(Handle pipe, unsigned* available) {
  DWORD waiting = 0;
  BOOL ok = PeekNamedPipe(toHandle(pipe), nullptr, 0, nullptr, &waiting, nullptr);
  *available = ok ? waiting : 0;
  return ok != FALSE;
}

void closeHandle(Handle handle) {
  if (handle != nullptr) CloseHandle(toHandle(handle));
}

void sleepMs(unsigned ms) { Sleep(ms); }

unsigned tickCount() { return GetTickCount(); }

uint64_t systemTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

bool startDetachedProcess(char* commandLine) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

Handle createInheritableMutex(const char* name) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  return fromHandle(CreateMutexA(&inheritable, FALSE, name));
}

// --- Memory ---

bool availablePhysicalMemory(uint64_t* bytes) {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return false;
  *bytes = status.ullAvailPhys;
  return true;
}

}  // namespace plat
