// The apply's sequence (update_apply.h): the ready record read, the signed
// feed beside it verified again and matched to the record, the package's
// size and SHA-256 checked again, and only then msiexec.
#include "update/update_apply.h"

#include "platform/text.h"

namespace {

const unsigned kApplyPathSize = kPathSize;
// ready.txt: "VERSION\nKIND\nFILE\n".
const unsigned kReadyRecordSize = kFeedVersionSize + kFeedKindSize + kFeedFileSize + 4;

struct ReadyRecord {
  char version[kFeedVersionSize];
  char kind[kFeedKindSize];
  char file[kFeedFileSize];
};

struct Apply {
  const UpdateSettings& settings;
  const char* folder;
  const UpdateSystem& system;
  const ApplySystem& apply;
};

bool statePath(const Apply& a, const char* name, char (&path)[kApplyPathSize]) {
  return updateStatePath(a.folder, name, path);
}

void logLine(const Apply& a, const char* first, const char* second = "", const char* third = "") {
  logUpdateLine(a.system, first, second, third);
}

// One line of the record into field; false when it is missing, empty or
// longer than the field.
bool takeLine(const char*& at, char* field, size_t capacity) {
  const char* end = text::findChar(at, '\n');
  if (end == nullptr || end == at) return false;
  field[0] = '\0';
  bool fits = text::appendPartTo(field, capacity, at, static_cast<size_t>(end - at));
  at = end + 1;
  return fits;
}

bool readRecord(const char* text, ReadyRecord* r) {
  const char* at = text;
  return takeLine(at, r->version, sizeof r->version) && takeLine(at, r->kind, sizeof r->kind) &&
         takeLine(at, r->file, sizeof r->file) && *at == '\0';
}

// The ready record, its signed feed and its package, removed together.
void dropReady(const Apply& a, const char* file) {
  char path[kApplyPathSize];
  if (statePath(a, QVN_UPDATE_READY_FILE, path)) a.system.removeFile(path);
  if (statePath(a, QVN_UPDATE_READY_FEED_FILE, path)) a.system.removeFile(path);
  if (validPackageFile(file) && statePath(a, file, path)) a.system.removeFile(path);
}

// The package the signed feed offers under the record's version, kind and
// file, or nullptr.
const FeedPackage* signedPackage(const UpdateFeed& feed, const ReadyRecord& r) {
  if (!text::equal(feed.version, r.version)) return nullptr;
  for (unsigned i = 0; i < feed.packageCount; ++i) {
    const FeedPackage& p = feed.packages[i];
    if (text::equal(p.kind, r.kind) && text::equal(p.file, r.file)) return &p;
  }
  return nullptr;
}

bool packageIsSigned(const Apply& a, const char* path, const FeedPackage& p) {
  unsigned long long size = 0;
  unsigned char digest[kSha256Size];
  if (!a.apply.fileSize(path, &size) || size != p.size || !a.system.sha256File(path, digest)) return false;
  bool same = true;
  for (unsigned i = 0; same && i < kSha256Size; ++i) same = digest[i] == p.sha256[i];
  return same;
}

// A ready record left by an apply that was cut off, with its feed and package.
void dropLeftoverReady(const Apply& a) {
  char path[kApplyPathSize];
  char record[kReadyRecordSize];
  size_t length = 0;
  ReadyRecord r = {};
  if (!statePath(a, QVN_UPDATE_READY_FILE, path)) return;
  if (a.system.readFile(path, record, sizeof record, &length)) readRecord(record, &r);
  dropReady(a, r.file);
}

// The record and its feed verified again; the package's path when all holds.
bool verifyReady(const Apply& a, const ReadyRecord& r, char (&package)[kApplyPathSize]) {
  char path[kApplyPathSize];
  static char feedText[kFeedMostBytes + 1];
  static UpdateFeed feed;
  size_t length = 0;
  if (!statePath(a, QVN_UPDATE_READY_FEED_FILE, path) || !a.system.readFile(path, feedText, sizeof feedText, &length)) {
    logLine(a, "Update not applied: the signed feed beside the ready record is missing");
    return false;
  }
  if (verifySignedFeed(a.settings, a.system, feedText, length, &feed) != CHECK_READY) return false;
  const FeedPackage* p = signedPackage(feed, r);
  if (p == nullptr || !validVersion(a.settings.version) || compareVersions(r.version, a.settings.version) <= 0) {
    logLine(a, "Update not applied: the ready record is not the signed feed's newer version: ", r.version);
    return false;
  }
  if (!statePath(a, r.file, package) || !packageIsSigned(a, package, *p)) {
    logLine(a, "Update not applied: the package is not the signed one: ", r.file);
    return false;
  }
  return true;
}

// The ready record of kind read and verified again: APPLY_DONE with the
// record and the package's path, APPLY_NOTHING_READY, or APPLY_REFUSED with
// the record, its feed and its package removed.
ApplyOutcome verifiedReady(const Apply& a, const char* kind, ReadyRecord* r, char (&package)[kApplyPathSize]) {
  char path[kApplyPathSize];
  char record[kReadyRecordSize];
  size_t length = 0;
  unsigned long long size = 0;
  if (!statePath(a, QVN_UPDATE_READY_FILE, path) || !a.apply.fileSize(path, &size)) return APPLY_NOTHING_READY;
  if (!a.system.readFile(path, record, sizeof record, &length) || !readRecord(record, r) ||
      !text::equal(r->kind, kind) || !validPackageFile(r->file)) {
    logLine(a, "Update not applied: the ready record is not one the check writes");
    dropReady(a, r->file);
    return APPLY_REFUSED;
  }
  if (!verifyReady(a, *r, package)) {
    dropReady(a, r->file);
    return APPLY_REFUSED;
  }
  return APPLY_DONE;
}

}  // namespace

ApplyOutcome applyReadyUpdate(const UpdateSettings& settings, const char* stateFolder, const UpdateSystem& system,
                              const ApplySystem& apply) {
  Apply a = {settings, stateFolder, system, apply};
  if (!text::equal(settings.install, "msi")) return APPLY_NOTHING_READY;
  ReadyRecord r = {};
  char package[kApplyPathSize];
  ApplyOutcome ready = verifiedReady(a, "msi", &r, package);
  if (ready != APPLY_DONE) return ready;
  logLine(a, "Update applying: version ", r.version, " (msiexec)");
  int status = apply.runMsi(package);
  dropReady(a, r.file);
  if (status != kMsiSuccess && status != kMsiSuccessRebootRequired) {
    char number[16] = "";
    text::appendInt(number, status);
    logLine(a, "Update not applied: msiexec ended with ", status < 0 ? "no start" : number,
            "; this version is refused for good");
    refuseVersion(stateFolder, system, r.version);
    return APPLY_FAILED;
  }
  logLine(a, "Update applied: version ", r.version);
  return APPLY_DONE;
}

ApplyOutcome applyReadyFolderUpdate(const UpdateSettings& settings, const char* stateFolder, const FolderPlaces& places,
                                    const UpdateSystem& system, const ApplySystem& apply, const FolderSystem& files) {
  Apply a = {settings, stateFolder, system, apply};
  if (!text::equal(settings.install, "folder")) return APPLY_NOTHING_READY;
  // A walk under way comes first: until it is over no version is whole.
  FolderOutcome walked = finishFolderWalk(settings, places, stateFolder, files, system);
  // The record of the version a cut-off apply was walking is its own: it
  // goes with the walk finished (else every start would hand over again).
  if (walked != FOLDER_NOTHING && walked != FOLDER_UNFINISHED) dropLeftoverReady(a);
  if (walked == FOLDER_NOTHING) {
    // A version on trial is settled by its own starts before another is put
    // in its place.
    char trial[kApplyPathSize];
    if (statePath(a, QVN_UPDATE_TRIAL_FILE, trial) && files.kind(trial) != PATH_MISSING) {
      dropLeftoverReady(a);
      return APPLY_NOTHING_READY;
    }
    ReadyRecord r = {};
    char package[kApplyPathSize];
    ApplyOutcome ready = verifiedReady(a, "folder", &r, package);
    if (ready != APPLY_DONE) return ready;
    walked = installFolderPackage(settings, places, stateFolder, r.version, package, files, system);
    dropReady(a, r.file);
  }
  switch (walked) {
    case FOLDER_ON_TRIAL:
      return APPLY_DONE;
    case FOLDER_UNFINISHED:
      return APPLY_UNFINISHED;
    case FOLDER_NOTHING:
      return APPLY_NOTHING_READY;
    default:
      return APPLY_FAILED;
  }
}
