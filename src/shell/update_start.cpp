// The update check's start (update_start.h): due at every start with
// check = "every_start", else when the stamp in the user folder is a day
// old, missing, or from the future (a clock set back).
#include "shell/update_start.h"

#include "config/config_resources.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "report/user_folder.h"
#include "state/launcher_state.h"
#include "update/update_paths.h"

namespace {

// The stamp of the last check started for this application; false when the
// user folder cannot be had (the check is then not started: no stamp, no
// bound on how often).
bool stampPath(const char* application, char (&path)[kPathSize]) {
  return makeUserFolder(path) && text::append(path, "\\") && appendUpdateName(path, kPathSize, application) &&
         text::append(path, QVN_UPDATE_STAMP_SUFFIX);
}

bool checkIsDue(const char* stamp, bool everyStart) {
  if (everyStart) return true;
  uint64_t size = 0, written = 0;
  if (!plat::fileStamp(stamp, &size, &written)) return true;
  const uint64_t now = plat::systemTime();
  return written > now || now - written >= kUpdateCheckInterval;
}

// The check's command line: two paths, the program's name and the quotes.
const unsigned kCheckCommandSize = 2 * kPathSize + 64;

// "PATH\quorvane-update.exe" check "EXE": the program beside the executable.
bool checkCommandLine(char (&command)[kCheckCommandSize]) {
  char exe[kPathSize] = {};
  unsigned n = plat::moduleFileName(gState.moduleHandle, exe, kPathSize);
  const char* slash = text::findLastChar(exe, '\\');
  if (n == 0 || n >= kPathSize || slash == nullptr) return false;
  text::clear(command);
  return text::append(command, "\"") && text::appendPart(command, exe, static_cast<size_t>(slash - exe) + 1) &&
         text::append(command, QVN_UPDATE_PROGRAM "\" check \"") && text::append(command, exe) &&
         text::append(command, "\"");
}

// The ready record of this application's update state folder.
bool readyPath(const char* application, char (&path)[kPathSize]) {
  return makeUserFolder(path) && text::append(path, "\\" QVN_UPDATE_FOLDER "\\") &&
         appendUpdateName(path, kPathSize, application) && text::append(path, "\\" QVN_UPDATE_READY_NAME);
}

// "PATH\quorvane-update.exe" apply PID "EXE" TAIL: the tail as this start
// was given it, so that the restart after the apply gets the same arguments.
bool applyCommandLine(const char* tail, char (&command)[kArgsSize]) {
  char exe[kPathSize] = {};
  unsigned n = plat::moduleFileName(gState.moduleHandle, exe, kPathSize);
  const char* slash = text::findLastChar(exe, '\\');
  if (n == 0 || n >= kPathSize || slash == nullptr) return false;
  text::clear(command);
  char pid[16] = "";
  text::appendInt(pid, plat::currentProcessId());
  return text::append(command, "\"") && text::appendPart(command, exe, static_cast<size_t>(slash - exe) + 1) &&
         text::append(command, QVN_UPDATE_PROGRAM "\" apply ") && text::append(command, pid) &&
         text::append(command, " \"") && text::append(command, exe) && text::append(command, "\" ") &&
         text::append(command, tail);
}

}  // namespace

bool handOverReadyUpdate(const char* tail) {
  char install[configBufferSize(CFG_UPDATE_INSTALL)];
  if (!readConfigString<CFG_UPDATE_INSTALL>(install) || !text::equal(install, "msi")) return false;
  char application[configBufferSize(CFG_UPDATE_APPLICATION)];
  readConfigString<CFG_UPDATE_APPLICATION>(application);
  char ready[kPathSize];
  uint64_t size = 0, written = 0;
  if (!readyPath(application, ready) || !plat::fileStamp(ready, &size, &written)) return false;
  char command[kArgsSize];
  if (!applyCommandLine(tail, command)) {
    logLine("Update:		not applied (the command line does not fit)\n");
    return false;
  }
  if (!plat::startDetachedProcess(command)) {
    logLine("Update:		not applied (%s: error %d)\n", QVN_UPDATE_PROGRAM, static_cast<int>(plat::lastError()));
    return false;
  }
  logLine("Update:		handed over to %s\n", command);
  return true;
}

void startUpdateCheckIfDue() {
  char feed[configBufferSize(CFG_UPDATE_FEED)];
  if (!readConfigString<CFG_UPDATE_FEED>(feed)) return;
  char check[configBufferSize(CFG_UPDATE_CHECK)];
  char application[configBufferSize(CFG_UPDATE_APPLICATION)];
  readConfigString<CFG_UPDATE_CHECK>(check);
  readConfigString<CFG_UPDATE_APPLICATION>(application);
  char stamp[kPathSize];
  if (!stampPath(application, stamp)) {
    logLine("Update check:\tnot started (no user folder for its stamp)\n");
    return;
  }
  if (!checkIsDue(stamp, text::equal(check, "every_start"))) {
    logLine("Update check:\tnot due (the last one started less than a day ago)\n");
    return;
  }
  char command[kCheckCommandSize];
  if (!checkCommandLine(command)) {
    logLine("Update check:\tnot started (the executable's path does not fit)\n");
    return;
  }
  if (!plat::startDetachedProcess(command)) {
    logLine("Update check:\tnot started (%s: error %d)\n", QVN_UPDATE_PROGRAM, static_cast<int>(plat::lastError()));
    return;
  }
  // The stamp is written anew once the check is on its way.
  plat::removeFile(stamp);
  plat::writeNewFile(stamp, feed, static_cast<unsigned>(text::length(feed)));
  logLine("Update check:\tstarted %s\n", command);
}
