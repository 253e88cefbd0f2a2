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
// quorvane-update.exe apply PID LAUNCHER TAIL: started by a per-user MSI or
// a folder installation's launcher (process PID) that found an update ready
// (or, for a folder, a walk of its files under way); waits for it to end,
// installs the verified update (update_apply.h, folder_apply.h) and starts
// LAUNCHER again with TAIL, its command-line tail as it was given it.
//
// quorvane-update.exe back PID LAUNCHER TAIL: started by a folder
// installation's launcher whose new version, on trial, ended with an error
// before its first window: puts the previous version back, refuses the new
// one for good, and starts LAUNCHER again with TAIL.
//
// quorvane-update.exe accept LAUNCHER: started by that launcher once the
// version on trial showed its first window: removes the previous version.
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

// The folder the launcher was started in: the walk runs elsewhere (a
// current folder inside the installation could not be removed), the launcher
// is started again in it.
wchar_t gStartFolder[kWidePathSize];

// "PROGRAM" TAIL, started in folder (nullptr: this process's).
bool startProgram(const wchar_t* program, const wchar_t* tail, const wchar_t* folder) {
  static wchar_t command[32768];
  if (lstrlenW(program) + lstrlenW(tail) + 4 >= 32768) return false;
  lstrcpyW(command, L"\"");
  lstrcatW(command, program);
  lstrcatW(command, L"\" ");
  lstrcatW(command, tail);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program, command, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// "LAUNCHER" TAIL, started as the user started the launcher.
bool startLauncher(const wchar_t* launcherPath, const wchar_t* tail) {
  return startProgram(launcherPath, tail, gStartFolder[0] != L'\0' ? gStartFolder : nullptr);
}

// The applier that walks a folder's files must not run from among them (its
// own file is one): it runs from a copy in the state folder, started with
// the same command line, and this one ends. Copies of earlier applies are
// removed first (a running one stays: its file cannot be deleted).
enum Relay { RELAY_NONE, RELAY_STARTED, RELAY_FAILED };

Relay relayFromStateFolder(const char* folder) {
  static wchar_t self[kWidePathSize], wideFolder[kWidePathSize], copy[kWidePathSize];
  DWORD n = GetModuleFileNameW(nullptr, self, kWidePathSize);
  if (n == 0 || n >= kWidePathSize ||
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, folder, -1, wideFolder, kWidePathSize) <= 0) {
    return RELAY_FAILED;
  }
  int length = lstrlenW(wideFolder);
  if (CompareStringOrdinal(self, length, wideFolder, length, TRUE) == CSTR_EQUAL && self[length] == L'\\') {
    return RELAY_NONE;
  }
  if (length + 32 >= kWidePathSize) return RELAY_FAILED;
  lstrcpyW(copy, wideFolder);
  lstrcatW(copy, L"\\apply-*.exe");
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(copy, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (length + 1 + lstrlenW(found.cFileName) >= kWidePathSize) continue;
      lstrcpyW(copy + length + 1, found.cFileName);
      DeleteFileW(copy);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  char name[32] = "apply-";
  text::appendInt(name, static_cast<long long>(GetCurrentProcessId()));
  text::append(name, ".exe");
  copy[length] = L'\\';
  MultiByteToWideChar(CP_UTF8, 0, name, -1, copy + length + 1, kWidePathSize - length - 1);
  if (!CopyFileW(self, copy, FALSE)) return RELAY_FAILED;
  return startProgram(copy, afterArguments(GetCommandLineW(), 1), nullptr) ? RELAY_STARTED : RELAY_FAILED;
}

// Waits for the launcher that handed over to end, then for the lock; the
// lock's handle, or nullptr when it did not come (logged).
HANDLE waitForLauncherAndLock(const UpdateSettings& settings, const wchar_t* pid) {
  DWORD id = 0;
  for (const wchar_t* c = pid; *c >= L'0' && *c <= L'9'; ++c) id = id * 10 + static_cast<DWORD>(*c - L'0');
  HANDLE launcher = id != 0 ? OpenProcess(SYNCHRONIZE, FALSE, id) : nullptr;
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
    return nullptr;
  }
  return mutex;
}

void releaseLock(HANDLE mutex) {
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

bool stateFileExists(const char* folder, const char* name) {
  static char path[kPathSize];
  unsigned long long size = 0;
  return updateStatePath(folder, name, path) && kWindowsApplySystem.fileSize(path, &size);
}

// The launcher started again with its tail, unless a record or a journal
// left in place would hand that start over again at once.
int restartAfter(ApplyOutcome outcome, const char* folder, const wchar_t* launcherPath, const wchar_t* tail) {
  if (outcome == APPLY_UNFINISHED || stateFileExists(folder, QVN_UPDATE_SWAPPING_NAME)) {
    MessageBoxW(nullptr,
                L"The update of this application could not be finished, because some of its files are in use. "
                L"Close every window of the application and start it again.",
                L"Update", MB_OK | MB_ICONERROR);
    return kStatusFailed;
  }
  if (stateFileExists(folder, QVN_UPDATE_READY_FILE)) {
    kWindowsUpdateSystem.log("Update: the ready record cannot be removed; the launcher is not started again");
    return kStatusFailed;
  }
  if (!startLauncher(launcherPath, tail)) {
    kWindowsUpdateSystem.log("Update: the launcher could not be started again");
    return kStatusFailed;
  }
  return outcome == APPLY_DONE || outcome == APPLY_NOTHING_READY ? kStatusDone : kStatusFailed;
}

// The installation's folder and the two beside it, from the launcher's path.
bool placesOf(const wchar_t* launcherPath, FolderPlaces* places) {
  static char launcher[kPathSize];
  return WideCharToMultiByte(CP_UTF8, 0, launcherPath, -1, launcher, sizeof launcher, nullptr, nullptr) > 0 &&
         folderPlaces(launcher, places);
}

// apply and back: a verified update installed, or the version on trial
// taken back; the launcher started again either way.
int runApply(const wchar_t* pid, const wchar_t* launcherPath, const wchar_t* tail, bool back) {
  static UpdateSettings settings;
  static char folder[kPathSize];
  static FolderPlaces places;
  if (!readSettings(launcherPath, &settings)) return kStatusUsage;
  if (!openState(launcherPath, &settings, folder)) return kStatusFailed;
  const bool inFolder = text::equal(settings.install, "folder");
  if (inFolder) {
    if (!placesOf(launcherPath, &places)) {
      kWindowsUpdateSystem.log("Update not applied: the installation's paths do not fit");
      return restartAfter(APPLY_FAILED, folder, launcherPath, tail);
    }
    Relay relay = relayFromStateFolder(folder);
    if (relay == RELAY_STARTED) return kStatusDone;
    if (relay == RELAY_FAILED) {
      kWindowsUpdateSystem.log("Update not applied: the updater cannot run from the state folder");
      return restartAfter(APPLY_FAILED, folder, launcherPath, tail);
    }
    static wchar_t wideFolder[kWidePathSize];
    DWORD n = GetCurrentDirectoryW(kWidePathSize, gStartFolder);
    if (n == 0 || n >= kWidePathSize) gStartFolder[0] = L'\0';
    if (MultiByteToWideChar(CP_UTF8, 0, folder, -1, wideFolder, kWidePathSize) > 0) SetCurrentDirectoryW(wideFolder);
  }
  HANDLE mutex = waitForLauncherAndLock(settings, pid);
  if (mutex == nullptr) return kStatusFailed;
  ApplyOutcome outcome = APPLY_NOTHING_READY;
  if (!inFolder) {
    outcome =
        back ? APPLY_NOTHING_READY : applyReadyUpdate(settings, folder, kWindowsUpdateSystem, kWindowsApplySystem);
  } else if (back) {
    FolderOutcome went = goBackFromTrial(settings, places, folder, kWindowsFolderSystem, kWindowsUpdateSystem);
    outcome = went == FOLDER_UNFINISHED ? APPLY_UNFINISHED : went == FOLDER_NOTHING ? APPLY_NOTHING_READY : APPLY_DONE;
  } else {
    outcome = applyReadyFolderUpdate(settings, folder, places, kWindowsUpdateSystem, kWindowsApplySystem,
                                     kWindowsFolderSystem);
  }
  releaseLock(mutex);
  return restartAfter(outcome, folder, launcherPath, tail);
}

// accept LAUNCHER: the version on trial has shown its first window.
int runAccept(const wchar_t* launcherPath) {
  static UpdateSettings settings;
  static char folder[kPathSize];
  static FolderPlaces places;
  if (!readSettings(launcherPath, &settings)) return kStatusUsage;
  if (!openState(launcherPath, &settings, folder) || !placesOf(launcherPath, &places)) return kStatusFailed;
  HANDLE mutex = waitForLauncherAndLock(settings, L"");
  if (mutex == nullptr) return kStatusFailed;
  bool accepted = acceptTrial(settings, places, folder, kWindowsFolderSystem, kWindowsUpdateSystem);
  releaseLock(mutex);
  return accepted ? kStatusDone : kStatusFailed;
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
  const bool back = arguments != nullptr && count >= 4 && lstrcmpW(arguments[1], L"back") == 0;
  if (arguments != nullptr && count >= 4 && (back || lstrcmpW(arguments[1], L"apply") == 0)) {
    status = runApply(arguments[2], arguments[3], afterArguments(GetCommandLineW(), 4), back);
  }
  if (arguments != nullptr && count == 3 && lstrcmpW(arguments[1], L"accept") == 0) status = runAccept(arguments[2]);
  if (arguments != nullptr) LocalFree(arguments);
  ExitProcess(static_cast<UINT>(status));
}
