// The update check's sequence (update_check.h): nothing downloaded is trusted
// before the feed's signature holds, nothing is marked ready before the
// package's size and SHA-256 are the signed ones.
#include "update/update_check.h"

#include "platform/text.h"
#include "update/update_apply.h"

namespace {

// The longest path the state folder's files take.
const unsigned kUpdatePathSize = kPathSize;
// The log's lines: the fixed text, a version and a file name or address.
const unsigned kUpdateLogLineSize = 512;

// Built on the stack of each public entry and passed down by reference. It owns nothing, so the
// settings, folder text and system table must outlive the call.
struct Check {
  const UpdateSettings& settings;
  const char* folder;
  const UpdateSystem& system;
};

bool statePath(const Check& c, const char* name, char (&path)[kUpdatePathSize]) {
  return updateStatePath(c.folder, name, path);
}

void logLine(const Check& c, const char* first, const char* second = "", const char* third = "") {
  logUpdateLine(c.system, first, second, third);
}

// The feed's text as downloaded, kept for the ready record's signed copy.
char gFeedText[kFeedMostBytes + 1];
// readSignedFeed fills the text and its length, and fetchPackage later writes the same text out as
// the signed copy. Both are globals shared by every call, so two checks must not run at once in
// one process.
size_t gFeedLength = 0;

// With no list to read, or no path that fits, the answer is false: the version counts as not
// refused and the check goes on.
bool wasRefused(const Check& c, const char* version) {
  char path[kUpdatePathSize];
  static char list[kRefusedListSize];
  size_t length = 0;
  return statePath(c, QVN_UPDATE_REFUSED_FILE, path) && c.system.readFile(path, list, sizeof list, &length) &&
         listsVersion(list, version);
}

// Whatever is not "msi" gets the folder package. "machine" does not come this far, since
// checkForUpdate returns before asking for a kind.
const char* packageKindFor(const char* install) { return text::equal(install, "msi") ? "msi" : "folder"; }

// The feed read and its signature verified with the configured key.
CheckOutcome readSignedFeed(const Check& c, UpdateFeed* feed) {
  char path[kUpdatePathSize];
  if (!statePath(c, QVN_UPDATE_FEED_FILE, path)) return CHECK_FAILED;
  // A feed left by an interrupted check goes first, because download expects to create a new file
  // and an old text must not be read as the new one.
  c.system.removeFile(path);
  unsigned long long size = 0;
  DownloadResult got = c.system.download(c.settings.feed, path, kFeedMostBytes, &size);
  if (got != DOWNLOAD_OK) {
    c.system.removeFile(path);
    logLine(c,
            got == DOWNLOAD_TOO_LARGE ? "Update feed refused: longer than a feed can be: " : "Update feed not read: ",
            c.settings.feed);
    // An oversized feed counts as refused, while a failed connection counts as failed, which a
    // later check may cure.
    return got == DOWNLOAD_TOO_LARGE ? CHECK_REFUSED : CHECK_FAILED;
  }
  bool read = c.system.readFile(path, gFeedText, sizeof gFeedText, &gFeedLength);
  // Deleted whether or not the read worked. From here on the feed lives in gFeedText alone, until
  // fetchPackage keeps a copy.
  c.system.removeFile(path);
  if (!read) return CHECK_FAILED;
  return verifySignedFeed(c.settings, c.system, gFeedText, gFeedLength, feed);
}

// The package downloaded beside its final name, checked, then renamed and
// marked ready.
CheckOutcome fetchPackage(const Check& c, const UpdateFeed& feed, const FeedPackage& package) {
  char url[kUrlSize + kFeedFileSize];
  char path[kUpdatePathSize], partial[kUpdatePathSize], ready[kUpdatePathSize], signedCopy[kUpdatePathSize];
  // Every path is built before anything is downloaded, so a name that does not fit costs no
  // transfer and leaves no half-finished state behind.
  if (!packageUrl(c.settings.feed, package.file, url, sizeof url) || !statePath(c, package.file, path) ||
      !text::copy(partial, path) || !text::append(partial, QVN_UPDATE_PARTIAL_SUFFIX) ||
      !statePath(c, QVN_UPDATE_READY_FILE, ready) || !statePath(c, QVN_UPDATE_READY_FEED_FILE, signedCopy)) {
    logLine(c, "Update not downloaded: its paths do not fit: ", package.file);
    return CHECK_FAILED;
  }
  c.system.removeFile(partial);
  unsigned long long size = 0;
  // One byte more than the feed says shows a package that is too large.
  DownloadResult got = c.system.download(url, partial, package.size + 1, &size);
  // For a signed size of 1000 the limit is 1001: a file of 1001 bytes arrives with DOWNLOAD_OK and
  // is caught by its size, a longer one by DOWNLOAD_TOO_LARGE. Either way the version is refused
  // for good.
  if (got == DOWNLOAD_TOO_LARGE || (got == DOWNLOAD_OK && size > package.size)) {
    c.system.removeFile(partial);
    logLine(c, "Update refused: the package is larger than its feed says: ", package.file);
    refuseVersion(c.folder, c.system, feed.version);
    return CHECK_REFUSED;
  }
  // Too few bytes look like a transfer cut off, not like a wrong package. The version therefore
  // stays off the refused list and can be fetched again.
  if (got != DOWNLOAD_OK || size < package.size) {
    c.system.removeFile(partial);
    logLine(c, "Update not downloaded (the next check tries again): ", url);
    return CHECK_FAILED;
  }
  unsigned char digest[kSha256Size];
  bool same = c.system.sha256File(partial, digest);
  // The comparison starts from sha256File's own success and stops at the first differing byte. It
  // runs on the partial file, so the final name is not given before the digest matches.
  for (unsigned i = 0; same && i < kSha256Size; ++i) same = digest[i] == package.sha256[i];
  if (!same) {
    c.system.removeFile(partial);
    logLine(c, "Update refused: the package's SHA-256 is not the signed one: ", package.file);
    refuseVersion(c.folder, c.system, feed.version);
    return CHECK_REFUSED;
  }
  // An older file of the same name makes way for the rename below.
  c.system.removeFile(path);
  // Three lines: version, kind and file name, each ended by a newline. The condition below stops
  // at its first failure, so this record is written last, once the package and its signed feed are
  // in place.
  char marker[kFeedVersionSize + kFeedKindSize + kFeedFileSize + 4] = "";
  text::append(marker, feed.version);
  text::append(marker, "\n");
  text::append(marker, package.kind);
  text::append(marker, "\n");
  text::append(marker, package.file);
  text::append(marker, "\n");
  // The signed feed is kept beside the record: the apply verifies both again.
  if (!c.system.renameFile(partial, path) || !c.system.writeFile(signedCopy, gFeedText) ||
      !c.system.writeFile(ready, marker)) {
    // Any of the three steps may have failed, so all their files are removed, including those not
    // yet written.
    c.system.removeFile(partial);
    c.system.removeFile(path);
    c.system.removeFile(signedCopy);
    logLine(c, "Update not kept: the state folder cannot be written: ", c.folder);
    return CHECK_FAILED;
  }
  logLine(c, "Update ready: version ", feed.version, " verified");
  return CHECK_READY;
}

}  // namespace

// The signature covers the statement rebuilt from the parsed fields, not the JSON itself, so
// blanks and key order may differ without breaking it. *feed is filled even when the result is a
// refusal: use it only after CHECK_READY.
CheckOutcome verifySignedFeed(const UpdateSettings& settings, const UpdateSystem& system, const char* feedText,
                              size_t length, UpdateFeed* feed) {
  Check c = {settings, "", system};
  FeedFault fault = parseUpdateFeed(feedText, length, feed);
  if (fault != FEED_OK) {
    logLine(c, "Update feed refused: ", feedFaultText(fault));
    return CHECK_REFUSED;
  }
  unsigned char point[kPublicPointSize];
  static char statement[kFeedStatementSize];
  size_t statementLength = feedStatement(feed, statement, sizeof statement);
  // The order matters: point holds a key only once decodePublicPoint succeeds, and a length of 0
  // means that the statement did not fit its buffer.
  if (!decodePublicPoint(settings.publicKey, point) || statementLength == 0 ||
      !system.verifySignature(point, statement, statementLength, feed->signature)) {
    logLine(c, "Update feed refused: its signature is not one of the configured key");
    return CHECK_REFUSED;
  }
  // One key may sign feeds of several applications, so a valid signature alone does not show that
  // the feed is meant for this one.
  if (!text::equal(feed->application, settings.application)) {
    logLine(c, "Update feed refused: it is the feed of another application: ", feed->application);
    return CHECK_REFUSED;
  }
  return CHECK_READY;
}

// Appended to the list, which is written anew beside itself.
void refuseVersion(const char* stateFolder, const UpdateSystem& system, const char* version) {
  char path[kUpdatePathSize];
  if (!text::copy(path, stateFolder) || !text::joinPath(path, QVN_UPDATE_REFUSED_FILE)) return;
  // Room for a full list plus one more version, its newline and the closing NUL.
  static char list[kRefusedListSize + kFeedVersionSize + 2];
  size_t length = 0;
  if (!system.readFile(path, list, kRefusedListSize, &length)) list[0] = '\0';
  text::appendTo(list, sizeof list, version);
  text::appendTo(list, sizeof list, "\n");
  system.writeFile(path, list);
}

// The feed "up/feed.json" and the file "p.msi" give "up/p.msi": the slash is at index 2, so 3
// characters are kept. A feed address without a slash is refused.
bool packageUrl(const char* feed, const char* file, char* out, size_t capacity) {
  const char* slash = text::findLastChar(feed, '/');
  if (slash == nullptr || !validPackageFile(file) || capacity == 0) return false;
  out[0] = '\0';
  return text::appendPartTo(out, capacity, feed, static_cast<size_t>(slash - feed) + 1) &&
         text::appendTo(out, capacity, file);
}

// Whole lines are compared as text, so "1.2" does not match a line "1.20". The last line may lack
// its newline, and an empty version matches nothing.
bool listsVersion(const char* list, const char* version) {
  size_t n = text::length(version);
  for (const char* line = list; *line != '\0';) {
    const char* end = text::findChar(line, '\n');
    size_t length = end ? static_cast<size_t>(end - line) : text::length(line);
    if (length == n && n > 0) {
      bool same = true;
      for (size_t i = 0; same && i < n; ++i) same = line[i] == version[i];
      if (same) return true;
    }
    if (!end) break;
    line = end + 1;
  }
  return false;
}

CheckOutcome checkForUpdate(const UpdateSettings& settings, const char* stateFolder, const UpdateSystem& system) {
  Check c = {settings, stateFolder, system};
  // A folder's update under way or on trial is settled first: its previous
  // version is still kept beside it.
  char path[kUpdatePathSize], marker[64];
  size_t length = 0;
  const char* const settling[] = {QVN_UPDATE_SWAPPING_NAME, QVN_UPDATE_TRIAL_NAME};
  // Only the presence of a readable marker counts here; its content is not looked at.
  for (const char* name : settling) {
    if (statePath(c, name, path) && system.readFile(path, marker, sizeof marker, &length)) {
      logLine(c, "Update check: not checked while an update of the folder is applied or on trial");
      return CHECK_UP_TO_DATE;
    }
  }
  static UpdateFeed feed;
  CheckOutcome read = readSignedFeed(c, &feed);
  if (read != CHECK_READY) return read;
  // compareVersions expects valid versions. The feed's was checked by the parser, the installed
  // one is checked here, and an invalid one ends the check without an offer.
  if (!validVersion(settings.version) || compareVersions(feed.version, settings.version) <= 0) {
    logLine(c, "Update check: no newer version than ", settings.version);
    return CHECK_UP_TO_DATE;
  }
  if (wasRefused(c, feed.version)) {
    logLine(c, "Update check: version ", feed.version, " was refused before; not offered again");
    return CHECK_UP_TO_DATE;
  }
  if (text::equal(settings.install, "machine")) {
    logLine(c, "Update check: version ", feed.version,
            " exists; this installation is per machine and is updated by its administrator");
    return CHECK_NEWER_PER_MACHINE;
  }
  const char* kind = packageKindFor(settings.install);
  // The first package of the wanted kind is taken; later ones of the same kind are ignored.
  for (unsigned i = 0; i < feed.packageCount; ++i) {
    if (text::equal(feed.packages[i].kind, kind)) return fetchPackage(c, feed, feed.packages[i]);
  }
  logLine(c, "Update check: version ", feed.version, " offers no package for this installation");
  return CHECK_UP_TO_DATE;
}

bool updateStatePath(const char* stateFolder, const char* name, char (&path)[kPathSize]) {
  return text::copy(path, stateFolder) && text::joinPath(path, name);
}

void logUpdateLine(const UpdateSystem& system, const char* first, const char* second, const char* third) {
  char line[kUpdateLogLineSize] = "";
  text::append(line, first);
  text::append(line, second);
  text::append(line, third);
  system.log(line);
}
