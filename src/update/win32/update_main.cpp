// quorvane-update.exe check LAUNCHER: the update check for one installed
// launcher, run beside it and detached from it. Its settings are the
// launcher's own resources ([update], CFG_UPDATE_*), read from the file as
// data, so that nothing on the command line can change what is trusted; its
// state folder is %LOCALAPPDATA%\Quorvane\updates\NAME, NAME the application's
// name with what a file name cannot hold as '-'. One check runs at a time per
// application. Exit status: 0 done (ready, up to date, or newer but per
// machine), 1 failed or refused (see update.log), 2 wrong usage or no
// [update] in the launcher.
#include <windows.h>

#include <shellapi.h>

#include "config/config_table.h"
#include "platform/text.h"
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

int runCheck(const wchar_t* launcherPath) {
  static UpdateSettings settings;
  if (!readSettings(launcherPath, &settings)) return kStatusUsage;
  static char folder[kPathSize];
  if (!stateFolder(settings, folder)) return kStatusFailed;
  static char log[kPathSize];
  text::copy(log, folder);
  text::joinPath(log, "update.log");
  setUpdateLog(log);
  // One check at a time: a second start finds the first's mutex and ends.
  wchar_t mutexName[kWidePathSize] = L"Local\\QuorvaneUpdateCheck-";
  int prefix = lstrlenW(mutexName);
  MultiByteToWideChar(CP_UTF8, 0, settings.application, -1, mutexName + prefix, kWidePathSize - prefix);
  for (wchar_t* c = mutexName + prefix; *c != L'\0'; ++c) {
    if (*c == L'\\') *c = L'-';
  }
  HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName);
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return kStatusDone;
  CheckOutcome outcome = checkForUpdate(settings, folder, kWindowsUpdateSystem);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return outcome == CHECK_FAILED || outcome == CHECK_REFUSED ? kStatusFailed : kStatusDone;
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
  if (arguments != nullptr) LocalFree(arguments);
  ExitProcess(static_cast<UINT>(status));
}
