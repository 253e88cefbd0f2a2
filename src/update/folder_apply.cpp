// The folder installation's walks (folder_apply.h).
#include "update/folder_apply.h"

#include "platform/text.h"
#include "update/package_unzip.h"

namespace {

// A list is read this much at a time; a line longer than a path is a fault.
const unsigned kListChunk = 4096;
// The deepest folder whose emptiness a walk follows; deeper ones that are
// left empty stay (they hold nothing).
const unsigned kMostOpenFolders = 32;

void logLine(const UpdateSystem& system, const char* first, const char* second = "", const char* third = "") {
  logUpdateLine(system, first, second, third);
}

// One of the two sorted lists, read a chunk at a time.
struct ListReader {
  const FolderSystem* files;
  char path[kPathSize];
  unsigned long long readTo;  // the file's offset after the buffer's end
  char buffer[kListChunk];
  unsigned start, end;
  bool atEnd, failed;
  char line[kPathSize];
  size_t length;
};

bool openList(ListReader* r, const FolderSystem& files, const char* stateFolder, const char* name) {
  r->files = &files;
  r->readTo = 0;
  r->start = r->end = 0;
  r->atEnd = r->failed = false;
  r->line[0] = '\0';
  r->length = 0;
  return updateStatePath(stateFolder, name, r->path);
}

// The next name into r->line; false at the list's end or at a fault
// (r->failed): a line without its LF, one too long, a name that is not an
// installed one, or one not after the one before it.
bool nextName(ListReader* r) {
  for (;;) {
    for (unsigned i = r->start; i < r->end; ++i) {
      if (r->buffer[i] != '\n') continue;
      size_t length = i - r->start;
      char name[kPathSize];
      if (length == 0 || length >= sizeof name || !validInstalledName(r->buffer + r->start, length)) {
        r->failed = true;
        return false;
      }
      for (size_t k = 0; k < length; ++k) name[k] = r->buffer[r->start + k];
      name[length] = '\0';
      r->start = i + 1;
      if (r->length > 0 && text::compare(r->line, name) >= 0) {
        r->failed = true;
        return false;
      }
      text::copy(r->line, name);
      r->length = length;
      return true;
    }
    if (r->atEnd) {
      r->failed = r->start != r->end;
      return false;
    }
    // The rest moved to the front, the buffer filled after it.
    unsigned rest = r->end - r->start;
    if (rest == sizeof r->buffer) {
      r->failed = true;
      return false;
    }
    for (unsigned i = 0; i < rest; ++i) r->buffer[i] = r->buffer[r->start + i];
    r->start = 0;
    r->end = rest;
    unsigned got = 0;
    if (!r->files->readAt(r->path, r->readTo, r->buffer + rest, sizeof r->buffer - rest, &got)) {
      r->failed = true;
      return false;
    }
    r->readTo += got;
    r->end += got;
    r->atEnd = got == 0;
  }
}

// The name's place below base: '/' as '\', a folder's without its '/'.
bool placeOf(const char* base, const char* name, char (&path)[kPathSize]) {
  if (!text::copy(path, base) || !text::append(path, "\\")) return false;
  size_t at = text::length(path);
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '/' && c[1] == '\0') break;
    if (at + 1 >= sizeof path) return false;
    path[at++] = *c == '/' ? '\\' : *c;
  }
  path[at] = '\0';
  return true;
}

bool isFolderName(const char* name) {
  size_t n = text::length(name);
  return n > 0 && name[n - 1] == '/';
}

struct Walk {
  const FolderPlaces& places;
  WalkDirection direction;
  const FolderSystem& files;
  const UpdateSystem& system;
  // Folders this walk empties, removed once the walk has passed their names.
  char (*open)[kPathSize];
  unsigned openCount;
};

char gOpenFolders[kMostOpenFolders][kPathSize];

// Removes the folders the walk is past (name is not below them).
void closeFoldersAbove(Walk& w, const char* name) {
  while (w.openCount > 0 && (name == nullptr || !text::startsWith(name, w.open[w.openCount - 1]))) {
    char path[kPathSize];
    --w.openCount;
    if (placeOf(w.places.installed, w.open[w.openCount], path)) w.files.removeFolder(path);
  }
}

void emptiesFolder(Walk& w, const char* name) {
  if (w.openCount < kMostOpenFolders) text::copy(w.open[w.openCount++], name);
}

bool failedStep(const Walk& w, const char* what, const char* name) {
  logLine(w.system, "Update: the folder's walk stopped: ", what, name);
  return false;
}

// The name's places in the installation and in the two folders beside it.
bool threePlacesOf(const Walk& w, const char* name, char (&installed)[kPathSize], char (&staged)[kPathSize],
                   char (&previous)[kPathSize]) {
  return placeOf(w.places.installed, name, installed) && placeOf(w.places.staged, name, staged) &&
         placeOf(w.places.previous, name, previous);
}

// One name going forward: the installed version's into the previous-version
// folder, the new version's in from the unpacked one.
bool stepForward(Walk& w, const char* name, bool inOld, bool inNew) {
  char installed[kPathSize], staged[kPathSize], previous[kPathSize];
  if (!threePlacesOf(w, name, installed, staged, previous)) return failedStep(w, "a path does not fit: ", name);
  const FolderSystem& f = w.files;
  if (isFolderName(name)) {
    if (inNew && !f.makeFolder(installed)) return failedStep(w, "cannot make ", installed);
    if (inOld && !f.makeFolder(previous)) return failedStep(w, "cannot make ", previous);
    if (inOld && !inNew) emptiesFolder(w, name);
    return true;
  }
  if (inOld && !inNew) {
    if (f.kind(installed) == PATH_FILE && !f.moveFile(installed, previous, true)) {
      return failedStep(w, "cannot move aside ", installed);
    }
    return true;
  }
  if (inOld && inNew) {
    // The old file keeps a second name in the previous-version folder, and
    // the new one replaces it in one rename: the name is never missing.
    if (f.kind(previous) == PATH_MISSING && f.kind(installed) == PATH_FILE && !f.linkOrCopy(installed, previous)) {
      return failedStep(w, "cannot keep ", installed);
    }
    if (f.kind(staged) == PATH_FILE && !f.moveFile(staged, installed, true)) {
      return failedStep(w, "cannot replace ", installed);
    }
    return true;
  }
  if (f.kind(staged) != PATH_FILE) return true;
  if (f.kind(installed) != PATH_MISSING) {
    logLine(w.system, "Update: the user's file is kept; the new version's of that name is not installed: ", installed);
    return true;
  }
  if (!f.moveFile(staged, installed, false)) return failedStep(w, "cannot move in ", installed);
  return true;
}

// One name going back: the new version's into the unpacked folder again,
// the previous version's in from where it was kept.
bool stepBack(Walk& w, const char* name, bool inOld, bool inNew) {
  char installed[kPathSize], staged[kPathSize], previous[kPathSize];
  if (!threePlacesOf(w, name, installed, staged, previous)) return failedStep(w, "a path does not fit: ", name);
  const FolderSystem& f = w.files;
  if (isFolderName(name)) {
    if (inOld && !f.makeFolder(installed)) return failedStep(w, "cannot make ", installed);
    if (inNew && !f.makeFolder(staged)) return failedStep(w, "cannot make ", staged);
    if (inNew && !inOld) emptiesFolder(w, name);
    return true;
  }
  if (inOld) {
    // A name both ship whose new file is still unpacked was never replaced:
    // the installed file is the previous version's already.
    if (inNew && f.kind(staged) == PATH_FILE) return true;
    if (f.kind(previous) == PATH_FILE && !f.moveFile(previous, installed, true)) {
      return failedStep(w, "cannot put back ", installed);
    }
    return true;
  }
  // A new file whose unpacked copy is still there was never moved in: the
  // file of that name is the user's.
  if (f.kind(installed) == PATH_FILE && f.kind(staged) == PATH_MISSING && !f.moveFile(installed, staged, false)) {
    return failedStep(w, "cannot take out ", installed);
  }
  return true;
}

// The walk over both lists at once, in their order.
bool walkLists(Walk& w, ListReader& old, ListReader& neu) {
  bool haveOld = nextName(&old), haveNew = nextName(&neu);
  while (haveOld || haveNew) {
    int order = !haveOld ? 1 : !haveNew ? -1 : text::compare(old.line, neu.line);
    const bool inOld = order <= 0, inNew = order >= 0;
    const char* name = inOld ? old.line : neu.line;
    closeFoldersAbove(w, name);
    bool stepped = w.direction == WALK_FORWARD ? stepForward(w, name, inOld, inNew) : stepBack(w, name, inOld, inNew);
    if (!stepped) return false;
    if (inOld) haveOld = nextName(&old);
    if (inNew) haveNew = nextName(&neu);
  }
  closeFoldersAbove(w, nullptr);
  if (old.failed || neu.failed) {
    logLine(w.system, "Update: a list of the installation's files is damaged: ", old.failed ? old.path : neu.path);
    return false;
  }
  return true;
}

ListReader gOld, gNew;

// Whether the whole list reads: every line a name, in order.
bool listReads(const FolderSystem& files, const char* stateFolder, const char* name) {
  if (!openList(&gOld, files, stateFolder, name)) return false;
  while (nextName(&gOld)) {
  }
  return !gOld.failed;
}

// A copy of a file, in pieces, as a new file.
bool copyFile(const FolderSystem& files, const char* from, const char* to) {
  static unsigned char chunk[kListChunk];
  int out = files.createFile(to);
  if (out < 0) return false;
  unsigned long long at = 0;
  bool good = true;
  for (;;) {
    unsigned got = 0;
    good = files.readAt(from, at, chunk, sizeof chunk, &got);
    if (!good || got == 0) break;
    good = files.writeFile(out, chunk, got);
    if (!good) break;
    at += got;
  }
  return files.closeFile(out) && good;
}

// The journal: "VERSION\nDIRECTION\n".
const char* const kDirections[] = {"forward", "back", "undo"};

bool writeJournal(const UpdateSystem& system, const char* stateFolder, const char* version, WalkDirection d) {
  char path[kPathSize], journal[kFeedVersionSize + 16] = "";
  return updateStatePath(stateFolder, QVN_UPDATE_SWAPPING_FILE, path) && text::append(journal, version) &&
         text::append(journal, "\n") && text::append(journal, kDirections[d]) && text::append(journal, "\n") &&
         system.writeFile(path, journal);
}

// The first line of a small state file into version; the second, if any,
// into second.
bool readMarker(const UpdateSystem& system, const char* stateFolder, const char* name,
                char (&version)[kFeedVersionSize], char (&second)[16]) {
  char path[kPathSize], text[kFeedVersionSize + 32];
  size_t length = 0;
  if (!updateStatePath(stateFolder, name, path) || !system.readFile(path, text, sizeof text, &length)) return false;
  const char* end = text::findChar(text, '\n');
  if (end == nullptr || end == text) return false;
  version[0] = second[0] = '\0';
  if (!text::appendPart(version, text, static_cast<size_t>(end - text))) return false;
  const char* next = end + 1;
  const char* secondEnd = text::findChar(next, '\n');
  if (secondEnd != nullptr) text::appendPart(second, next, static_cast<size_t>(secondEnd - next));
  return true;
}

void removeStateFile(const UpdateSystem& system, const char* stateFolder, const char* name) {
  char path[kPathSize];
  if (updateStatePath(stateFolder, name, path)) system.removeFile(path);
}

// What an update leaves when it is over: the folders beside the
// installation and the lists.
void removeLeftovers(const FolderPlaces& places, const char* stateFolder, const FolderSystem& files,
                     const UpdateSystem& system) {
  files.removeTree(places.staged);
  files.removeTree(places.previous);
  removeStateFile(system, stateFolder, QVN_UPDATE_PREVIOUS_LIST);
  removeStateFile(system, stateFolder, QVN_UPDATE_NEW_LIST);
}

}  // namespace

bool folderPlaces(const char* launcherPath, FolderPlaces* places) {
  const char* slash = text::findLastChar(launcherPath, '\\');
  if (slash == nullptr || slash == launcherPath) return false;
  places->installed[0] = '\0';
  return text::appendPart(places->installed, launcherPath, static_cast<size_t>(slash - launcherPath)) &&
         text::findLastChar(places->installed, '\\') != nullptr && text::copy(places->staged, places->installed) &&
         text::append(places->staged, QVN_UPDATE_STAGED_SUFFIX) && text::copy(places->previous, places->installed) &&
         text::append(places->previous, QVN_UPDATE_PREVIOUS_SUFFIX);
}

bool walkFolder(const FolderPlaces& places, const char* stateFolder, WalkDirection direction, const FolderSystem& files,
                const UpdateSystem& system) {
  if (!openList(&gOld, files, stateFolder, QVN_UPDATE_PREVIOUS_LIST) ||
      !openList(&gNew, files, stateFolder, QVN_UPDATE_NEW_LIST)) {
    return false;
  }
  Walk w = {places, direction, files, system, gOpenFolders, 0};
  return walkLists(w, gOld, gNew);
}

FolderOutcome finishFolderWalk(const UpdateSettings& settings, const FolderPlaces& places, const char* stateFolder,
                               const FolderSystem& files, const UpdateSystem& system) {
  char version[kFeedVersionSize], direction[16];
  char journal[kPathSize];
  if (!updateStatePath(stateFolder, QVN_UPDATE_SWAPPING_FILE, journal)) return FOLDER_UNFINISHED;
  if (files.kind(journal) == PATH_MISSING) return FOLDER_NOTHING;
  WalkDirection d = WALK_UNDO;
  if (readMarker(system, stateFolder, QVN_UPDATE_SWAPPING_FILE, version, direction)) {
    if (text::equal(direction, kDirections[WALK_FORWARD])) d = WALK_FORWARD;
    if (text::equal(direction, kDirections[WALK_BACK])) d = WALK_BACK;
  } else {
    // A journal that does not read names no version: going back to the
    // installed one is right whichever way the walk went.
    version[0] = '\0';
    logLine(system, "Update: the journal of the folder's walk is damaged; going back to the previous version");
  }
  if (!listReads(files, stateFolder, QVN_UPDATE_PREVIOUS_LIST) || !listReads(files, stateFolder, QVN_UPDATE_NEW_LIST)) {
    // Without both lists no walk knows its names: what is on disk stays.
    logLine(system, "Update: the lists of the folder's walk are missing or damaged; the folder stays as it is: ",
            places.installed);
    system.removeFile(journal);
    return FOLDER_KEPT;
  }
  if (d == WALK_FORWARD) {
    if (walkFolder(places, stateFolder, WALK_FORWARD, files, system)) {
      char trial[kPathSize], marker[kFeedVersionSize + 2] = "";
      text::append(marker, version);
      text::append(marker, "\n");
      if (updateStatePath(stateFolder, QVN_UPDATE_TRIAL_FILE, trial) && system.writeFile(trial, marker)) {
        // The unpacked folder stays until the trial is over: a new file still
        // there shows that the file of its name is the user's.
        system.removeFile(journal);
        logLine(system, "Update installed: version ", version, "; the previous one is kept until it has started");
        return FOLDER_ON_TRIAL;
      }
    }
    logLine(system, "Update not applied: going back to the installed version; the next check tries again");
    d = WALK_UNDO;
    if (!writeJournal(system, stateFolder, version, d)) return FOLDER_UNFINISHED;
  }
  if (!walkFolder(places, stateFolder, d, files, system)) {
    logLine(system, "Update: the folder could not be put back; no start runs it until it is: ", places.installed);
    return FOLDER_UNFINISHED;
  }
  removeStateFile(system, stateFolder, QVN_UPDATE_TRIAL_FILE);
  removeLeftovers(places, stateFolder, files, system);
  system.removeFile(journal);
  if (d == WALK_BACK) {
    refuseVersion(stateFolder, system, version);
    logLine(system, "Update undone: version ", version,
            " ended with an error before its first window; the previous version is back, and this one is refused "
            "for good");
    return FOLDER_WENT_BACK;
  }
  logLine(system, "Update not applied: the installed version is as it was: ", settings.version);
  return FOLDER_KEPT;
}

FolderOutcome installFolderPackage(const UpdateSettings& settings, const FolderPlaces& places, const char* stateFolder,
                                   const char* version, const char* package, const FolderSystem& files,
                                   const UpdateSystem& system) {
  char installedList[kPathSize], previousList[kPathSize], newList[kPathSize];
  if (!text::copy(installedList, places.installed) || !text::joinPath(installedList, QVN_UPDATE_FILE_LIST) ||
      !updateStatePath(stateFolder, QVN_UPDATE_PREVIOUS_LIST, previousList) ||
      !updateStatePath(stateFolder, QVN_UPDATE_NEW_LIST, newList)) {
    logLine(system, "Update not applied: the installation's paths do not fit: ", places.installed);
    refuseVersion(stateFolder, system, version);
    return FOLDER_KEPT;
  }
  // What an earlier try left (none is under way: there is no journal). A
  // folder beside that cannot be removed (a file in it still in use) would
  // mix its files with this walk's: the update waits for a later start.
  removeLeftovers(places, stateFolder, files, system);
  if (files.kind(places.staged) != PATH_MISSING || files.kind(places.previous) != PATH_MISSING) {
    logLine(system, "Update not applied: an earlier update's folder beside the installation cannot be removed yet: ",
            places.previous);
    return FOLDER_KEPT;
  }
  if (files.kind(installedList) == PATH_FILE && !copyFile(files, installedList, previousList)) {
    logLine(system, "Update not applied: the installation's list could not be copied (a full disk?): ", previousList);
    removeLeftovers(places, stateFolder, files, system);
    return FOLDER_KEPT;
  }
  if (files.kind(installedList) != PATH_FILE || !listReads(files, stateFolder, QVN_UPDATE_PREVIOUS_LIST)) {
    logLine(system, "Update not applied: the installation's list of its files is missing or damaged: ", installedList);
    removeLeftovers(places, stateFolder, files, system);
    refuseVersion(stateFolder, system, version);
    return FOLDER_KEPT;
  }
  if (!files.makeFolder(places.staged) || !files.makeFolder(places.previous)) {
    logLine(system, "Update not applied: beside the installation nothing can be written: ", places.staged);
    removeLeftovers(places, stateFolder, files, system);
    refuseVersion(stateFolder, system, version);
    return FOLDER_KEPT;
  }
  UnpackResult unpacked = unpackPackage(files, package, places.staged, newList);
  if (unpacked == UNPACK_OK && !listReads(files, stateFolder, QVN_UPDATE_NEW_LIST)) unpacked = UNPACK_NOT_A_PACKAGE;
  if (unpacked != UNPACK_OK) {
    removeLeftovers(places, stateFolder, files, system);
    if (unpacked == UNPACK_WRITE_FAILED) {
      logLine(system, "Update not applied: the new version could not be written (a full disk?): ", places.staged);
      return FOLDER_KEPT;
    }
    logLine(system,
            unpacked == UNPACK_TOO_LONG ? "Update not applied: its paths do not fit below "
                                        : "Update not applied: the package is not a folder's: ",
            unpacked == UNPACK_TOO_LONG ? places.installed : package, "; this version is refused for good");
    refuseVersion(stateFolder, system, version);
    return FOLDER_KEPT;
  }
  if (!writeJournal(system, stateFolder, version, WALK_FORWARD)) {
    logLine(system, "Update not applied: the state folder cannot be written: ", stateFolder);
    removeLeftovers(places, stateFolder, files, system);
    return FOLDER_KEPT;
  }
  logLine(system, "Update applying: version ", version, " (the folder's files)");
  return finishFolderWalk(settings, places, stateFolder, files, system);
}

FolderOutcome goBackFromTrial(const UpdateSettings& settings, const FolderPlaces& places, const char* stateFolder,
                              const FolderSystem& files, const UpdateSystem& system) {
  char version[kFeedVersionSize], unused[16];
  if (!readMarker(system, stateFolder, QVN_UPDATE_TRIAL_FILE, version, unused)) return FOLDER_NOTHING;
  if (!text::equal(version, settings.version)) {
    // The launcher is not the version on trial: the trial is over (else its
    // failing start would be handed back again at every start).
    logLine(system, "Update: the version on trial is not this launcher's; its trial is over: ", version);
    removeStateFile(system, stateFolder, QVN_UPDATE_TRIAL_FILE);
    return FOLDER_NOTHING;
  }
  if (!writeJournal(system, stateFolder, version, WALK_BACK)) return FOLDER_NOTHING;
  removeStateFile(system, stateFolder, QVN_UPDATE_TRIAL_FILE);
  return finishFolderWalk(settings, places, stateFolder, files, system);
}

bool acceptTrial(const UpdateSettings& settings, const FolderPlaces& places, const char* stateFolder,
                 const FolderSystem& files, const UpdateSystem& system) {
  char version[kFeedVersionSize], unused[16], journal[kPathSize];
  if (!readMarker(system, stateFolder, QVN_UPDATE_TRIAL_FILE, version, unused) ||
      !text::equal(version, settings.version) || !updateStatePath(stateFolder, QVN_UPDATE_SWAPPING_FILE, journal) ||
      files.kind(journal) != PATH_MISSING) {
    return false;
  }
  // The marker first: the folders beside are leftovers from then on, which
  // the next update removes if this one does not get to them.
  removeStateFile(system, stateFolder, QVN_UPDATE_TRIAL_FILE);
  removeLeftovers(places, stateFolder, files, system);
  logLine(system, "Update kept: version ", version, " has started; the previous version is removed");
  return true;
}
