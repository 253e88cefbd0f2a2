// Replacing a folder installation by a verified update, file by file, with
// renames only, and going back to it. Two sorted lists drive every step:
// the installed version's own list of its files (QVN_UPDATE_FILE_LIST, kept
// in the state folder as QVN_UPDATE_PREVIOUS_LIST) and the new package's
// (QVN_UPDATE_NEW_LIST, written while it is unpacked beside the folder).
//
// Going forward, each name of the installed version is moved (or, when the
// new version ships it too, linked) into the previous-version folder beside
// the installation, and each name of the new version is moved in from the
// unpacked folder; a name both versions ship is replaced in one rename, so
// that the launcher and the updater are never missing. Going back does the
// opposite. Every step looks at what is on disk first, so that a walk cut
// off anywhere (a killed process, a power cut) is finished by walking again
// in the direction the journal (QVN_UPDATE_SWAPPING_FILE) names; while it
// is there, no start runs the application.
//
// Files the installed version does not list are the user's: they stay where
// they are. Where the new version ships a file of a name the user made, the
// user's file is kept and the new version goes without it (logged).
#pragma once

#include "update/folder_system.h"
#include "update/update_check.h"

// The state folder's files of a folder update: the journal of a walk under
// way ("VERSION\nforward|back|undo\n"), the marker of a version in place but
// not yet seen to start ("VERSION\n"), and the two lists.
#define QVN_UPDATE_SWAPPING_FILE QVN_UPDATE_SWAPPING_NAME
#define QVN_UPDATE_TRIAL_FILE QVN_UPDATE_TRIAL_NAME
#define QVN_UPDATE_PREVIOUS_LIST "previous-files.txt"
#define QVN_UPDATE_NEW_LIST "new-files.txt"
// Beside the installation's folder: the new version unpacked, and the
// previous version kept until the new one has shown its first window.
#define QVN_UPDATE_STAGED_SUFFIX ".qvn-new"
#define QVN_UPDATE_PREVIOUS_SUFFIX ".qvn-previous"

enum WalkDirection {
  WALK_FORWARD,  // to the new version
  WALK_BACK,     // to the previous one, after the new one failed its first start
  WALK_UNDO,     // to the previous one, after a forward walk could not go on
};

// The installation's folder and the two beside it.
struct FolderPlaces {
  char installed[kPathSize];
  char staged[kPathSize];
  char previous[kPathSize];
};

// The places of the installation whose launcher is at launcherPath (the
// folder holding it); false when a path does not fit.
bool folderPlaces(const char* launcherPath, FolderPlaces* places);

// Walks the two lists of the state folder in one direction; true when every
// name is where the direction wants it. A false walk stops at its first
// step that fails and leaves the rest as it is.
bool walkFolder(const FolderPlaces& places, const char* stateFolder, WalkDirection direction, const FolderSystem& files,
                const UpdateSystem& system);

enum FolderOutcome {
  FOLDER_NOTHING,     // nothing ready, nothing under way
  FOLDER_ON_TRIAL,    // the new version is in place: it starts, on trial
  FOLDER_KEPT,        // the installed version is as it was: it starts
  FOLDER_WENT_BACK,   // the previous version is in place again: it starts
  FOLDER_UNFINISHED,  // a walk could not finish: nothing may start
};

// What the apply does for a folder installation, under the update lock: a
// walk under way is finished first; else the verified package at package
// (version) is unpacked beside the folder and walked in.
FolderOutcome finishFolderWalk(const UpdateSettings& settings, const FolderPlaces& places, const char* stateFolder,
                               const FolderSystem& files, const UpdateSystem& system);
FolderOutcome installFolderPackage(const UpdateSettings& settings, const FolderPlaces& places, const char* stateFolder,
                                   const char* version, const char* package, const FolderSystem& files,
                                   const UpdateSystem& system);
// The new version on trial failed before its first window: back to the
// previous one, and the version is refused for good.
FolderOutcome goBackFromTrial(const UpdateSettings& settings, const FolderPlaces& places, const char* stateFolder,
                              const FolderSystem& files, const UpdateSystem& system);
// The new version on trial showed its first window: the previous version and
// what is left of the unpacked one are removed. Only the launcher of the
// version on trial (settings.version) ends a trial.
bool acceptTrial(const UpdateSettings& settings, const FolderPlaces& places, const char* stateFolder,
                 const FolderSystem& files, const UpdateSystem& system);
