// Applying a ready update of a per-user MSI installation, as
// quorvane-update.exe apply runs it while the launcher is ended: the ready
// record and the package are checked again against the signed feed kept
// beside them (the state folder is the user's to write: nothing in it is
// trusted before its signature holds again), and only then is the package
// handed to msiexec. A refused record is deleted; a package msiexec refuses
// is refused for good, so that it is never offered again.
#pragma once

#include "update/folder_apply.h"
#include "update/update_check.h"

// The signed feed of the ready version, kept beside ready.txt for the apply.
#define QVN_UPDATE_READY_FEED_FILE "ready-feed.json"
// msiexec's exit codes of a finished installation (ERROR_SUCCESS_REBOOT_REQUIRED
// included: the files are in place, a reboot only finishes others' in use).
const int kMsiSuccess = 0;
const int kMsiSuccessRebootRequired = 3010;

struct ApplySystem {
  bool (*fileSize)(const char* path, unsigned long long* size);
  // msiexec /i "package" /qn, waited for; its exit code, or -1 when it
  // could not be started.
  int (*runMsi)(const char* package);
};

enum ApplyOutcome {
  APPLY_NOTHING_READY,  // no ready record of an MSI: the launcher starts as it is
  APPLY_DONE,           // installed: the new version starts
  APPLY_REFUSED,        // the record or the package is not the signed one: deleted, the old version starts
  APPLY_FAILED,         // msiexec refused it: the version refused for good, the old version starts
  APPLY_UNFINISHED,     // a folder's files could not be put in order: nothing may start
};

ApplyOutcome applyReadyUpdate(const UpdateSettings& settings, const char* stateFolder, const UpdateSystem& system,
                              const ApplySystem& apply);

// The same for a folder installation (folder_apply.h): a walk of its files
// under way is finished first; else the ready package, verified again, is
// unpacked beside the folder and walked in (APPLY_DONE: the new version is
// in place, on trial). A version on trial is left to its starts.
ApplyOutcome applyReadyFolderUpdate(const UpdateSettings& settings, const char* stateFolder, const FolderPlaces& places,
                                    const UpdateSystem& system, const ApplySystem& apply, const FolderSystem& files);
