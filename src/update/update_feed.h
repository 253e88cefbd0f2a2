// The update feed (feed.json): what quorvane-pack writes and the update
// checker reads, and the statement its signature covers. The parser is
// bounded by construction: it reads at most kFeedMostBytes, copies every
// text into a fixed field and refuses what does not fit.
#pragma once

#include <cstddef>

#include "state/buffer_sizes.h"

// The feed's own limits. A feed is a few hundred bytes; anything longer
// than kFeedMostBytes is not read at all.
const unsigned kFeedMostBytes = 16384;
const unsigned kFeedMostPackages = 4;
const unsigned kFeedNameSize = kShortSize;  // the application's name, UTF-8 as the configuration gives it
const unsigned kFeedVersionSize = 32;       // "1.1.0": up to four numbers of up to five digits
const unsigned kFeedKindSize = 8;           // "folder", "msi"
const unsigned kFeedFileSize = 96;          // the package's file name beside the feed
const unsigned kSha256Size = 32;
const unsigned kSignatureSize = 64;    // ECDSA P-256: r and s, 32 bytes each, big-endian
const unsigned kPublicPointSize = 65;  // the uncompressed point: 0x04, X, Y
// The statement holds its first line, the name's and the version's, and one
// line per package: "package KIND FILE SIZE SHA256HEX".
const unsigned kFeedStatementSize = 64 + kFeedNameSize + kFeedVersionSize +
                                    kFeedMostPackages * (16 + kFeedKindSize + kFeedFileSize + 24 + 2 * kSha256Size);
// The first line of the statement: the format's name and number.
#define QVN_FEED_STATEMENT_HEAD "quorvane update feed 1\n"
const int kFeedFormat = 1;

struct FeedPackage {
  char kind[kFeedKindSize];
  char file[kFeedFileSize];
  unsigned long long size;
  unsigned char sha256[kSha256Size];
};

struct UpdateFeed {
  char application[kFeedNameSize];
  char version[kFeedVersionSize];
  FeedPackage packages[kFeedMostPackages];
  unsigned packageCount;
  unsigned char signature[kSignatureSize];
};

// Why a feed was refused; FEED_OK when it was read whole.
enum FeedFault {
  FEED_OK = 0,
  FEED_TOO_LONG,        // more than kFeedMostBytes
  FEED_SYNTAX,          // not the JSON object the format describes
  FEED_FORMAT,          // "format" missing or not 1
  FEED_FIELD_TOO_LONG,  // a text longer than its field
  FEED_MISSING_FIELD,   // application, version, packages or signature absent
  FEED_BAD_VERSION,     // not a version of one to four numbers
  FEED_BAD_PACKAGE,     // a package without kind, file, size or sha256, or with a bad one
  FEED_TOO_MANY_PACKAGES,
  FEED_BAD_SIGNATURE_TEXT  // the signature is not base64 of 64 bytes
};

// Reads the feed's text (length bytes, no NUL needed) into *feed.
FeedFault parseUpdateFeed(const char* text, size_t length, UpdateFeed* feed);
// The fault's text for the log: "the feed is not JSON as expected" ...
const char* feedFaultText(FeedFault fault);

// The bytes the signature covers, written into out (capacity bytes, NUL
// after them): QVN_FEED_STATEMENT_HEAD, then "application NAME\n",
// "version VERSION\n" and "package KIND FILE SIZE SHA256\n" for each package
// in the feed's order (SIZE decimal, SHA256 as 64 lower-case hex digits).
// Its length, or 0 when it does not fit.
size_t feedStatement(const UpdateFeed* feed, char* out, size_t capacity);

// A package's file name as the feed may give it: 1 to kFeedFileSize - 1
// characters of A-Z a-z 0-9 . _ -, not beginning with a dot. It is joined to
// the feed's address and to a local folder as it is: nothing in it needs
// escaping or can climb out of the folder.
bool validPackageFile(const char* file);
// A version "N", "N.N", "N.N.N" or "N.N.N.N", each N 0 to 65535 without a
// sign or leading zeros (except "0").
bool validVersion(const char* version);
// -1, 0 or 1 as a is older, the same or newer than b, compared number by
// number (a missing number is 0: "1.1" equals "1.1.0"); both must be valid.
int compareVersions(const char* a, const char* b);

// Base64 (RFC 4648, with padding) of size bytes into out (capacity bytes and
// a NUL); the text's length, or 0 when it does not fit.
size_t encodeBase64(const unsigned char* data, size_t size, char* out, size_t capacity);
// Decodes text (length characters, nothing but the alphabet and its padding)
// into out; the number of bytes, or -1 when the text is not base64 or does
// not fit into capacity.
long decodeBase64(const char* text, size_t length, unsigned char* out, size_t capacity);

// The configured public key (base64 of the uncompressed point) decoded into
// point; false unless it is 65 bytes beginning with 0x04. Whether the point
// lies on the curve the system's library decides when it imports it.
bool decodePublicPoint(const char* text, unsigned char (&point)[kPublicPointSize]);
