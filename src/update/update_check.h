// The update check, as quorvane-update.exe runs it beside the launcher: the
// feed downloaded and its signature verified with the configured key, then,
// when it offers a newer version of this application that was not refused
// before, the package for this installation downloaded into the state
// folder, its size and SHA-256 checked, and only then marked ready. The
// system calls come through UpdateSystem, so that the host's tests run the
// whole sequence on fakes.
#pragma once

#include <cstddef>

#include "state/buffer_sizes.h"
#include "update/update_feed.h"
#include "update/update_paths.h"

// What the launcher's resources say ([update], CFG_UPDATE_*).
struct UpdateSettings {
  char feed[kUrlSize];
  char publicKey[kShortSize];
  char install[kSmallValueSize];  // "folder", "msi" or "machine"
  char application[kShortSize];
  char version[kShortSize];  // the installed one
};

// The state folder's files (update_paths): the feed as downloaded, the
// package while it downloads and once verified, the versions refused for
// good, and the marker that a verified update is ready.
#define QVN_UPDATE_FEED_FILE "feed.json"
#define QVN_UPDATE_PARTIAL_SUFFIX ".partial"
#define QVN_UPDATE_REFUSED_FILE "refused.txt"
#define QVN_UPDATE_READY_FILE QVN_UPDATE_READY_NAME
// The refused versions' list holds at most this much; a longer one is read
// as far as it fits (the newest refusals are at its end and may be lost:
// such a version is then downloaded and refused again, never applied).
const unsigned kRefusedListSize = 1024;

enum DownloadResult {
  DOWNLOAD_OK,
  DOWNLOAD_FAILED,     // no connection, an HTTP status other than 200, cut off
  DOWNLOAD_TOO_LARGE,  // more than the limit: stopped there
};

struct UpdateSystem {
  // Downloads url into the new file path, at most limit bytes (*size: how
  // many came); a failed download leaves no file.
  DownloadResult (*download)(const char* url, const char* path, unsigned long long limit, unsigned long long* size);
  // A whole small file into buffer (NUL after it); false when missing or larger.
  bool (*readFile)(const char* path, char* buffer, size_t capacity, size_t* length);
  bool (*sha256File)(const char* path, unsigned char (&digest)[kSha256Size]);
  // ECDSA P-256 with SHA-256 over message, by the system's library.
  bool (*verifySignature)(const unsigned char (&point)[kPublicPointSize], const char* message, size_t length,
                          const unsigned char (&signature)[kSignatureSize]);
  // Writes text as the file's whole content, beside it and renamed.
  bool (*writeFile)(const char* path, const char* text);
  bool (*renameFile)(const char* from, const char* to);
  void (*removeFile)(const char* path);
  void (*log)(const char* line);
};

enum CheckOutcome {
  CHECK_UP_TO_DATE,         // nothing newer (or only what was refused before)
  CHECK_READY,              // a verified package and its marker wait in the state folder
  CHECK_NEWER_PER_MACHINE,  // a newer version exists; a per-machine installation is left as it is
  CHECK_FAILED,             // the feed or the package did not come; the next check tries again
  CHECK_REFUSED,            // the feed or the package is not what was signed; logged, deleted
};

CheckOutcome checkForUpdate(const UpdateSettings& settings, const char* stateFolder, const UpdateSystem& system);

// The feed's text (length bytes) read into *feed, its signature verified
// with the configured key and its application checked: CHECK_READY, or
// CHECK_REFUSED with the fault logged.
CheckOutcome verifySignedFeed(const UpdateSettings& settings, const UpdateSystem& system, const char* text,
                              size_t length, UpdateFeed* feed);
// Records version in the state folder's list of versions refused for good.
void refuseVersion(const char* stateFolder, const UpdateSystem& system, const char* version);

// The path of the state folder's file name into path; false when it does not
// fit. The check and the apply name their files so.
bool updateStatePath(const char* stateFolder, const char* name, char (&path)[kPathSize]);
// One line of the update log, from up to three pieces (cut to 511 bytes).
void logUpdateLine(const UpdateSystem& system, const char* first, const char* second = "", const char* third = "");

// The package's address: the feed's with its last segment replaced by file
// (a valid package file name); false when it does not fit.
bool packageUrl(const char* feed, const char* file, char* out, size_t capacity);
// Whether version is one of the lines of list.
bool listsVersion(const char* list, const char* version);
