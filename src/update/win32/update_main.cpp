// quorvane-update.exe check LAUNCHER: the update check for one installed
// launcher, run beside it and detached from it. Its settings are the
// launcher's own resources ([update], CFG_UPDATE_*), read from the file as
// data, so that nothing on the command line can change what is trusted; its
// state folder is %LOCALAPPDATA%\Quorvane\updates\NAME, NAME the application's
// name with what a file name cannot hold as '-'. One check runs at a time per
// application. Exit status: 0 done (ready, up to date, or newer but per
// machine), 1 failed or refused (see update.log), 2 wrong usage or no
// [update] in the launcher.
//
// quorvane-update.exe apply PID LAUNCHER TAIL: started by a per-user MSI
// installation's launcher (process PID) that found an update ready; waits
// for it to end, installs the verified update (update_apply.h) and starts
// LAUNCHER again with TAIL, its command-line tail as it was given it.
#include <windows.h>

#include <shellapi.h>

#include "config/config_table.h"
#include "platform/text.h"
#include "update/update_apply.h"
#include "update/update_check.h"
#include "update/update_paths.h"
#include "update/win32/update_system_win32.h"

namespace {

const int kWidePathSize = 1024;
const int kStatusDone = 0, kStatusFailed = 1, kStatusUsage = 2;

// A setting of the launcher into the buffer of the configuration table's
// size for it; false when it is missing or longer.
template <ConfigId id, size_t N>
bool readResource(HMODULE launcher, char (&out)[N]) {
  static_assert(N == configBufferSize(id), "the buffer is not the configuration table's size for this setting");
  HRSRC found = FindResourceW(launcher, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(kConfigResourceType));
  HGLOBAL loaded = found ? LoadResource(launcher, found) : nullptr;
  const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  DWORD size = found ? SizeofResource(launcher, found) : 0;
  if (data == nullptr || size == 0 || size > N || data[size - 1] != kConfigValueEnd) return false;
  return text::copy(out, data);
}

bool readSettings(const wchar_t* launcherPath, UpdateSettings* s) {
  HMODULE launcher = LoadLibraryExW(launcherPath, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (launcher == nullptr) return false;
  bool good = readResource<CFG_UPDATE_FEED>(launcher, s->feed) &&
              readResource<CFG_UPDATE_PUBLIC_KEY>(launcher, s->publicKey) &&
              readResource<CFG_UPDATE_INSTALL>(launcher, s->install) &&
              readResource<CFG_UPDATE_APPLICATION>(launcher, s->application) &&
              readResource<CFG_UPDATE_VERSION>(launcher, s->version);
  FreeLibrary(launcher);
  return good;
}

// A folder made where it is missing.
bool makeFolder(const char* path) {
  wchar_t wide[kWidePathSize];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, kWidePathSize) <= 0) return false;
  return CreateDirectoryW(wide, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool stateFolder(const UpdateSettings& s, char (&folder)[kPathSize]) {
  wchar_t local[kWidePathSize];
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", local, kWidePathSize);
  if (n == 0 || n >= kWidePathSize ||
      WideCharToMultiByte(CP_UTF8, 0, local, -1, folder, sizeof folder, nullptr, nullptr) <= 0) {
    return false;
  }
  if (!text::joinPath(folder, "Quorvane") || !makeFolder(folder) || !text::joinPath(folder, "updates") ||
      !makeFolder(folder)) {
    return false;
  }
  if (!text::append(folder, "\\") || !appendUpdateName(folder, sizeof folder, s.application)) return false;
  return text::length(folder) + kFeedFileSize + 16 < sizeof folder && makeFolder(folder);
}

// The settings, the state folder and its log; false when any is missing.
bool openState(const wchar_t* launcherPath, UpdateSettings* settings, char (&folder)[kPathSize]) {
  if (!readSettings(launcherPath, settings) || !stateFolder(*settings, folder)) return false;
  static char log[kPathSize];
  text::copy(log, folder);
  text::joinPath(log, "update.log");
  setUpdateLog(log);
  return true;
}

// The application's update lock: a check and an apply, or two applies,
// never run at once.
void lockName(const UpdateSettings& settings, wchar_t (&name)[kWidePathSize]) {
  lstrcpyW(name, L"Local\\QuorvaneUpdateCheck-");
  int prefix = lstrlenW(name);
  MultiByteToWideChar(CP_UTF8, 0, settings.application, -1, name + prefix, kWidePathSize - prefix);
  for (wchar_t* c = name + prefix; *c != L'\0'; ++c) {
    if (*c == L'\\') *c = L'-';
  }
}

int runCheck(const wchar_t* launcherPath) {
  static UpdateSettings settings;
  static char folder[kPathSize];
  if (!readSettings(launcherPath, &settings)) return kStatusUsage;
  if (!openState(launcherPath, &settings, folder)) return kStatusFailed;
  // One check at a time: a second start finds the first's mutex and ends.
  wchar_t mutexName[kWidePathSize];
  lockName(settings, mutexName);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName);
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return kStatusDone;
  CheckOutcome outcome = checkForUpdate(settings, folder, kWindowsUpdateSystem);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return outcome == CHECK_FAILED || outcome == CHECK_REFUSED ? kStatusFailed : kStatusDone;
}

// How long an apply waits for the launcher that started it to end, and for
// the lock an earlier apply or a check holds. A start during an apply waits
// here, so that it never starts a half-installed version; when the lock does
// not come it ends without starting anything (the next start tries again).
const DWORD kLauncherEndMs = 30000;
const DWORD kApplyLockMs = 600000;

// The raw command line after its first count arguments, each a quoted text
// or a run of non-blanks: the tail the launcher wrote after its own path.
const wchar_t* afterArguments(const wchar_t* line, int count) {
  for (int i = 0; i < count; ++i) {
    while (*line == L' ' || *line == L'\t') ++line;
    if (*line == L'"') {
      for (++line; *line != L'\0' && *line != L'"'; ++line) {
      }
      if (*line == L'"') ++line;
    } else {
      while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
    }
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

// "LAUNCHER" TAIL, started as the user started the launcher.
bool startLauncher(const wchar_t* launcherPath, const wchar_t* tail) {
  static wchar_t command[32768];
  if (lstrlenW(launcherPath) + lstrlenW(tail) + 4 >= 32768) return false;
  lstrcpyW(command, L"\"");
  lstrcatW(command, launcherPath);
  lstrcatW(command, L"\" ");
  lstrcatW(command, tail);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(launcherPath, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

int runApply(const wchar_t* pid, const wchar_t* launcherPath, const wchar_t* tail) {
  static UpdateSettings settings;
  static char folder[kPathSize];
  if (!readSettings(launcherPath, &settings)) return kStatusUsage;
  if (!openState(launcherPath, &settings, folder)) return kStatusFailed;
  DWORD id = 0;
  for (const wchar_t* c = pid; *c >= L'0' && *c <= L'9'; ++c) id = id * 10 + static_cast<DWORD>(*c - L'0');
  HANDLE launcher = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (launcher != nullptr) {
    WaitForSingleObject(launcher, kLauncherEndMs);
    CloseHandle(launcher);
  }
  wchar_t mutexName[kWidePathSize];
  lockName(settings, mutexName);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName);
  DWORD waited = mutex ? WaitForSingleObject(mutex, kApplyLockMs) : WAIT_FAILED;
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    kWindowsUpdateSystem.log("Update not applied: another check or apply holds the lock; nothing started");
    if (mutex) CloseHandle(mutex);
    return kStatusFailed;
  }
  ApplyOutcome outcome = applyReadyUpdate(settings, folder, kWindowsUpdateSystem, kWindowsApplySystem);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  // A record that could not be removed would hand every start over again.
  static char ready[kPathSize];
  unsigned long long size = 0;
  text::copy(ready, folder);
  text::joinPath(ready, QVN_UPDATE_READY_FILE);
  if (kWindowsApplySystem.fileSize(ready, &size)) {
    kWindowsUpdateSystem.log("Update: the ready record cannot be removed; the launcher is not started again");
    return kStatusFailed;
  }
  if (!startLauncher(launcherPath, tail)) {
    kWindowsUpdateSystem.log("Update: the launcher could not be started again");
    return kStatusFailed;
  }
  return outcome == APPLY_DONE || outcome == APPLY_NOTHING_READY ? kStatusDone : kStatusFailed;
}

}  // namespace

// Linked without the C runtime's start-up code, as the launcher is (so that
// it carries none of others' code): Windows enters a 32-bit process with the
// stack aligned to 4 bytes only, and the compiler's code assumes 16.
#if defined(__i386__)
#define QVN_UPDATE_ENTRY_ATTRIBUTES __attribute__((force_align_arg_pointer))
#else
#define QVN_UPDATE_ENTRY_ATTRIBUTES
#endif

extern "C" QVN_UPDATE_ENTRY_ATTRIBUTES void qvnUpdateEntry() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  int status = kStatusUsage;
  if (arguments != nullptr && count == 3 && lstrcmpW(arguments[1], L"check") == 0) status = runCheck(arguments[2]);
  if (arguments != nullptr && count >= 4 && lstrcmpW(arguments[1], L"apply") == 0) {
    status = runApply(arguments[2], arguments[3], afterArguments(GetCommandLineW(), 4));
  }
  if (arguments != nullptr) LocalFree(arguments);
  ExitProcess(static_cast<UINT>(status));
}
