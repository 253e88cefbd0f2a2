// The names the launcher and the update check share for one application:
// its state folder's name and the check's program beside the launcher.
#pragma once

#include <cstddef>

// The update check's program, beside the launcher.
#define QVN_UPDATE_PROGRAM "quorvane-update.exe"
// The state folders' folder in the user folder, and the ready record in a
// state folder (QVN_UPDATE_READY_FILE of the check).
#define QVN_UPDATE_FOLDER "updates"
#define QVN_UPDATE_READY_NAME "ready.txt"
// A folder installation's update in the state folder: the journal of its
// files' walk while it is under way (no start runs the application then),
// and the marker of a new version not yet seen to start.
#define QVN_UPDATE_SWAPPING_NAME "swapping.txt"
#define QVN_UPDATE_TRIAL_NAME "trial.txt"
// The file in the launcher's user folder whose time says when the launcher
// last started a check: "<name>.update-check".
#define QVN_UPDATE_STAMP_SUFFIX ".update-check"
// A folder installation's list of its own files, at its top, as the tool
// writes it with [update]: one name per line (LF), relative to the top with
// '/' between its parts, a folder's name ending in '/', in the byte order of
// the names (the order of the package's zip), the list itself among them.
// An update of the folder removes what the installed version lists and the
// new one does not ship; every other file there is the user's and stays.
#define QVN_UPDATE_FILE_LIST "quorvane-files.txt"
// A check is due once a day with check = "daily": 24 hours in the
// 100-nanosecond units of the system's file times.
const unsigned long long kUpdateCheckInterval = 24ULL * 3600 * 10000000;

// Appends the application's name as one file name (every character but
// A-Z a-z 0-9 _ - and blank as '-') to dst; false when it does not fit.
bool appendUpdateName(char* dst, size_t capacity, const char* application);
