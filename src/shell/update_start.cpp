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

// A file of this application's update state folder.
bool statePath(const char* application, const char* name, char (&path)[kPathSize]) {
  return makeUserFolder(path) && text::append(path, "\\" QVN_UPDATE_FOLDER "\\") &&
         appendUpdateName(path, kPathSize, application) && text::append(path, "\\") && text::append(path, name);
}

bool stateFileExists(const char* application, const char* name) {
  char path[kPathSize];
  uint64_t size = 0, written = 0;
  return statePath(application, name, path) && plat::fileStamp(path, &size, &written);
}

// "PATH\quorvane-update.exe" VERB [PID] "EXE" [TAIL]: the tail as this start
// was given it, so that the restart after the apply gets the same arguments.
bool updaterCommandLine(const char* verb, bool withPid, const char* tail, char (&command)[kArgsSize]) {
  char exe[kPathSize] = {};
  unsigned n = plat::moduleFileName(gState.moduleHandle, exe, kPathSize);
  const char* slash = text::findLastChar(exe, '\\');
  if (n == 0 || n >= kPathSize || slash == nullptr) return false;
  text::clear(command);
  char pid[16] = "";
  if (withPid) {
    text::appendInt(pid, plat::currentProcessId());
    text::append(pid, " ");
  }
  return text::append(command, "\"") && text::appendPart(command, exe, static_cast<size_t>(slash - exe) + 1) &&
         text::append(command, QVN_UPDATE_PROGRAM "\" ") && text::append(command, verb) && text::append(command, " ") &&
         text::append(command, pid) && text::append(command, "\"") && text::append(command, exe) &&
         text::append(command, "\"") && (tail == nullptr || text::append(command, " ")) &&
         (tail == nullptr || text::append(command, tail));
}

bool startUpdater(const char* verb, bool withPid, const char* tail) {
  char command[kArgsSize];
  if (!updaterCommandLine(verb, withPid, tail, command)) {
    logLine("Update:\t\tnot applied (the command line does not fit)\n");
    return false;
  }
  if (!plat::startDetachedProcess(command)) {
    logLine("Update:\t\tnot applied (%s: error %d)\n", QVN_UPDATE_PROGRAM, static_cast<int>(plat::lastError()));
    return false;
  }
  logLine("Update:\t\thanded over to %s\n", command);
  return true;
}

}  // namespace

bool noteUpdateTrial() {
  char install[configBufferSize(CFG_UPDATE_INSTALL)];
  char application[configBufferSize(CFG_UPDATE_APPLICATION)];
  if (!readConfigString<CFG_UPDATE_INSTALL>(install) || !text::equal(install, "folder") ||
      !readConfigString<CFG_UPDATE_APPLICATION>(application) || !stateFileExists(application, QVN_UPDATE_TRIAL_NAME)) {
    return false;
  }
  if (!gState.updateTrial) logLine("Update:\t\ta new version on trial: this start keeps it or goes back\n");
  gState.updateTrial = 1;
  return true;
}

UpdateHandOver handOverReadyUpdate(const char* tail) {
  char install[configBufferSize(CFG_UPDATE_INSTALL)];
  if (!readConfigString<CFG_UPDATE_INSTALL>(install)) return UpdateHandOver::None;
  const bool folder = text::equal(install, "folder");
  if (!folder && !text::equal(install, "msi")) return UpdateHandOver::None;
  char application[configBufferSize(CFG_UPDATE_APPLICATION)];
  readConfigString<CFG_UPDATE_APPLICATION>(application);
  if (folder && stateFileExists(application, QVN_UPDATE_SWAPPING_NAME)) {
    // A walk of the folder's files cut off: the applier finishes it; until
    // then no version here is whole.
    if (startUpdater("apply", true, tail)) return UpdateHandOver::HandedOver;
    text::copy(gState.failureReason,
               "An update of this application is not finished, and its program (" QVN_UPDATE_PROGRAM
               ") cannot be started.");
    return UpdateHandOver::Refused;
  }
  if (folder && noteUpdateTrial()) return UpdateHandOver::None;
  if (!stateFileExists(application, QVN_UPDATE_READY_NAME)) return UpdateHandOver::None;
  return startUpdater("apply", true, tail) ? UpdateHandOver::HandedOver : UpdateHandOver::None;
}

BeforeLaunch updateBeforeLaunch(bool prepared, const char* tail) {
  if (!prepared) {
    // The report of the failure reads the last-error code: the look at the
    // state folder must not replace it.
    const unsigned code = plat::lastError();
    if (noteUpdateTrial() && handBackTrialUpdate(tail)) return BeforeLaunch::Ended;
    plat::setLastError(code);
    return BeforeLaunch::Failed;
  }
  const UpdateHandOver update = handOverReadyUpdate(tail);
  if (update == UpdateHandOver::HandedOver) return BeforeLaunch::Ended;
  return update == UpdateHandOver::Refused ? BeforeLaunch::Failed : BeforeLaunch::Launch;
}

bool handBackTrialUpdate(const char* tail) {
  if (!gState.updateTrial) return false;
  gState.updateTrial = 0;
  logLine("Update:\t\tthe new version failed its first start: back to the previous one\n");
  return startUpdater("back", true, tail);
}

void acceptTrialUpdate() {
  if (!gState.updateTrial) return;
  gState.updateTrial = 0;
  startUpdater("accept", false, nullptr);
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
