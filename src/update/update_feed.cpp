// The update feed's reader, its signed statement, versions and base64.
// JSON as the feed uses it: one object of known keys, texts without escapes
// (the tool refuses names that would need them), unsigned integers; any
// other key's value is skipped, to a bounded depth.
#include "update/update_feed.h"

#include "platform/text.h"

namespace {

// Nesting deeper than this in a skipped value is refused, so that a hostile
// feed cannot make the reader recurse without end.
const int kMostSkippedDepth = 8;
// Used in both directions: appendHex indexes it by value, and hexValue searches it for a
// character. Having only lowercase letters, it makes the reader refuse uppercase digests.
const char kHexDigits[] = "0123456789abcdef";
// A character's position is its 6-bit value, for the encoder's lookup and the decoder's search
// alike, so the order must not change.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The part still to be read, with end one past its last byte. The reader goes by these bounds and
// needs no closing NUL in the feed.
struct Cursor {
  const char* at;
  const char* end;
};

void skipBlanks(Cursor* c) {
  while (c->at < c->end && (*c->at == ' ' || *c->at == '\t' || *c->at == '\n' || *c->at == '\r')) ++c->at;
}

// On a mismatch only blanks are consumed, so a caller can try another character next, as the lists
// do with a comma and then the closing bracket.
bool take(Cursor* c, char expected) {
  skipBlanks(c);
  if (c->at >= c->end || *c->at != expected) return false;
  ++c->at;
  return true;
}

bool peekIs(Cursor* c, char expected) {
  skipBlanks(c);
  return c->at < c->end && *c->at == expected;
}

// A text into out (capacity bytes with its NUL): FEED_SYNTAX for a broken
// one, an escape or a control character, FEED_FIELD_TOO_LONG when it does
// not fit.
FeedFault readText(Cursor* c, char* out, size_t capacity) {
  if (!take(c, '"')) return FEED_SYNTAX;
  size_t n = 0;
  while (c->at < c->end && *c->at != '"') {
    // Through unsigned char, bytes from 0x80 up, as in UTF-8, are not negative and so do not count
    // as control characters.
    unsigned char ch = static_cast<unsigned char>(*c->at);
    if (ch < 0x20 || ch == '\\') return FEED_SYNTAX;
    // One byte is held back for the NUL: a buffer of 16 takes 15 characters. On this fault the
    // cursor stays inside the text and out has no NUL; parseUpdateFeed relies on the former to
    // skip the rest of a long key.
    if (n + 1 >= capacity) return FEED_FIELD_TOO_LONG;
    out[n++] = static_cast<char>(ch);
    ++c->at;
  }
  if (c->at >= c->end) return FEED_SYNTAX;
  ++c->at;
  out[n] = '\0';
  return FEED_OK;
}

// An unsigned decimal integer below 2^63, without a sign, fraction or
// leading zeros.
bool readNumber(Cursor* c, unsigned long long* value) {
  skipBlanks(c);
  const char* first = c->at;
  unsigned long long n = 0;
  while (c->at < c->end && *c->at >= '0' && *c->at <= '9') {
    const unsigned digit = static_cast<unsigned>(*c->at - '0');
    // Below 2^63 (9223372036854775807), without a division: a 32-bit build
    // would call libgcc's for a 64-bit one.
    const unsigned long long kMostTenth = 922337203685477580ULL;
    // Tested before multiplying, so n cannot wrap: 922337203685477580 followed by 7 gives the
    // largest value allowed, followed by 8 it is refused.
    if (n > kMostTenth || (n == kMostTenth && digit > 7)) return false;
    n = n * 10 + digit;
    ++c->at;
  }
  // No digit at all ends here too, which catches a minus sign, a letter or a closing bracket where
  // a number should be. "0" passes, "07" does not.
  if (c->at == first || (*first == '0' && c->at - first > 1)) return false;
  if (c->at < c->end && (*c->at == '.' || *c->at == 'e' || *c->at == 'E')) return false;
  *value = n;
  return true;
}

// Declared ahead because skipValue and skipContainer call each other.
bool skipValue(Cursor* c, int depth);

// What follows the word is not checked here: in "truex" the caller finds neither a comma nor a
// closing bracket at the x and refuses it.
bool skipWord(Cursor* c, const char* word) {
  size_t n = text::length(word);
  if (static_cast<size_t>(c->end - c->at) < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (c->at[i] != word[i]) return false;
  }
  c->at += n;
  return true;
}

// Entered with the cursor on the opening bracket. A value must follow each comma, so "[1,]" is
// refused while "[]" passes.
bool skipContainer(Cursor* c, char close, bool keyed, int depth) {
  ++c->at;
  if (take(c, close)) return true;
  do {
    if (keyed) {
      char key[kFeedFileSize];
      if (readText(c, key, sizeof key) != FEED_OK || !take(c, ':')) return false;
    }
    if (!skipValue(c, depth + 1)) return false;
  } while (take(c, ','));
  return take(c, close);
}

bool skipValue(Cursor* c, int depth) {
  // Callers start at depth 1 and each container adds one. Seven nested arrays around a number put
  // it at depth 8, which passes; an eighth puts it at 9, which is refused.
  if (depth > kMostSkippedDepth) return false;
  skipBlanks(c);
  if (c->at >= c->end) return false;
  char first = *c->at;
  if (first == '"') {
    char ignored[kFeedFileSize];
    // A skipped text still has to fit this buffer and obey readText's rules, so an unknown key
    // with a long or escaped text makes the whole feed fail.
    return readText(c, ignored, sizeof ignored) == FEED_OK;
  }
  if (first == '{') return skipContainer(c, '}', true, depth);
  if (first == '[') return skipContainer(c, ']', false, depth);
  if (first == 't') return skipWord(c, "true");
  if (first == 'f') return skipWord(c, "false");
  if (first == 'n') return skipWord(c, "null");
  unsigned long long ignored = 0;
  // Anything else must be a number as readNumber takes it; a negative or fractional value is
  // refused even under an unknown key.
  return readNumber(c, &ignored);
}

int hexValue(char ch) {
  for (int i = 0; i < 16; ++i) {
    if (kHexDigits[i] == ch) return i;
  }
  return -1;
}

// Each text fault becomes FEED_BAD_PACKAGE, and the length must be exactly two digits per byte.
// "a3" gives 10 * 16 + 3 = 163.
FeedFault readDigest(Cursor* c, unsigned char (&digest)[kSha256Size]) {
  char hex[2 * kSha256Size + 1];
  if (readText(c, hex, sizeof hex) != FEED_OK || text::length(hex) != sizeof hex - 1) return FEED_BAD_PACKAGE;
  for (size_t i = 0; i < kSha256Size; ++i) {
    int high = hexValue(hex[2 * i]), low = hexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return FEED_BAD_PACKAGE;
    digest[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return FEED_OK;
}

FeedFault readPackage(Cursor* c, FeedPackage* package) {
  if (!take(c, '{')) return FEED_SYNTAX;
  // These record which keys were present. The fields start zeroed, so a missing size could not
  // otherwise be told from a size of 0.
  bool kind = false, file = false, size = false, digest = false;
  if (!peekIs(c, '}')) {
    do {
      char key[16];
      if (readText(c, key, sizeof key) == FEED_SYNTAX || !take(c, ':')) return FEED_SYNTAX;
      FeedFault fault = FEED_OK;
      if (text::equal(key, "kind")) {
        fault = readText(c, package->kind, sizeof package->kind);
        kind = true;
      } else if (text::equal(key, "file")) {
        fault = readText(c, package->file, sizeof package->file);
        // Checked as soon as it is read, because the name later becomes part of both a download
        // address and a path in the state folder.
        if (fault == FEED_OK && !validPackageFile(package->file)) fault = FEED_BAD_PACKAGE;
        file = true;
      } else if (text::equal(key, "size")) {
        if (!readNumber(c, &package->size)) fault = FEED_BAD_PACKAGE;
        size = true;
      } else if (text::equal(key, "sha256")) {
        fault = readDigest(c, package->sha256);
        digest = true;
      } else if (!skipValue(c, 1)) {
        fault = FEED_SYNTAX;
      }
      // A kind or file name that is too long is reported as a fault of the package, not as a
      // general one of the feed.
      if (fault == FEED_FIELD_TOO_LONG) fault = FEED_BAD_PACKAGE;
      if (fault != FEED_OK) return fault;
    } while (take(c, ','));
  }
  if (!take(c, '}')) return FEED_SYNTAX;
  return kind && file && size && digest ? FEED_OK : FEED_BAD_PACKAGE;
}

FeedFault readPackages(Cursor* c, UpdateFeed* feed) {
  if (!take(c, '[')) return FEED_SYNTAX;
  if (take(c, ']')) return FEED_BAD_PACKAGE;  // a feed offers something
  do {
    // Tested before the slot is used, so one package too many is refused without writing past the
    // array.
    if (feed->packageCount == kFeedMostPackages) return FEED_TOO_MANY_PACKAGES;
    FeedFault fault = readPackage(c, &feed->packages[feed->packageCount]);
    if (fault != FEED_OK) return fault;
    // Counted only once the package is complete, so feedStatement and checkForUpdate do not walk
    // over a half-read one.
    ++feed->packageCount;
  } while (take(c, ','));
  return take(c, ']') ? FEED_OK : FEED_SYNTAX;
}

FeedFault readSignature(Cursor* c, UpdateFeed* feed) {
  char encoded[2 * kSignatureSize];
  FeedFault fault = readText(c, encoded, sizeof encoded);
  // A broken text remains a syntax fault; one that is merely too long for the buffer becomes a
  // signature fault.
  if (fault == FEED_SYNTAX) return fault;
  if (fault != FEED_OK) return FEED_BAD_SIGNATURE_TEXT;
  unsigned char bytes[kSignatureSize];
  // The decoded length must match exactly. 64 bytes take 88 characters of base64, well within the
  // 128-byte buffer.
  if (decodeBase64(encoded, text::length(encoded), bytes, sizeof bytes) != static_cast<long>(kSignatureSize)) {
    return FEED_BAD_SIGNATURE_TEXT;
  }
  for (unsigned i = 0; i < kSignatureSize; ++i) feed->signature[i] = bytes[i];
  return FEED_OK;
}

// The bit of each known key in the set of those seen; 0 for another key.
unsigned keyBit(const char* key) {
  // The order fixes the bits that readField tests: "version" at index 2 gives 1 << 2 = 4. A new
  // key needs a branch there, a larger loop bound and a new kAllKeys.
  const char* const known[] = {"format", "application", "version", "packages", "signature"};
  for (unsigned i = 0; i < 5; ++i) {
    if (text::equal(key, known[i])) return 1u << i;
  }
  return 0;
}
// 1 + 2 + 4 + 8 + 16: all five known keys seen.
const unsigned kAllKeys = 31;

FeedFault readField(Cursor* c, const char* key, UpdateFeed* feed, unsigned* seen) {
  unsigned bit = keyBit(key);
  // A key given twice would let the part signed and the part used differ.
  if ((*seen & bit) != 0) return FEED_SYNTAX;
  *seen |= bit;
  if (bit == 1) {
    unsigned long long format = 0;
    return readNumber(c, &format) && format == static_cast<unsigned long long>(kFeedFormat) ? FEED_OK : FEED_FORMAT;
  }
  if (bit == 2) return readText(c, feed->application, sizeof feed->application);
  if (bit == 4) {
    FeedFault fault = readText(c, feed->version, sizeof feed->version);
    if (fault == FEED_OK && !validVersion(feed->version)) fault = FEED_BAD_VERSION;
    return fault == FEED_FIELD_TOO_LONG ? FEED_BAD_VERSION : fault;
  }
  if (bit == 8) return readPackages(c, feed);
  if (bit == 16) return readSignature(c, feed);
  // Unknown keys have bit 0, so they may repeat. Their values are dropped and do not enter the
  // signed statement; a new key that matters must be added to feedStatement as well.
  return skipValue(c, 1) ? FEED_OK : FEED_SYNTAX;
}

// One number of a version: its value, or -1 when it is no number; *cursor
// moves past it and its dot.
long versionPart(const char** cursor) {
  const char* s = *cursor;
  if (*s < '0' || *s > '9') return -1;
  if (*s == '0' && s[1] >= '0' && s[1] <= '9') return -1;
  long value = 0;
  while (*s >= '0' && *s <= '9') {
    value = value * 10 + (*s - '0');
    // Tested after each digit, so value stays far below a long's limit however many digits follow.
    if (value > 65535) return -1;
    ++s;
  }
  if (*s == '.') {
    ++s;
    if (*s == '\0') return -1;
  } else if (*s != '\0') {
    return -1;
  }
  *cursor = s;
  return value;
}

// Goes on after a failed append and reports it at the end. Byte 0xA3 becomes "a3", the same
// lowercase form that readDigest accepts.
bool appendHex(char* out, size_t capacity, const unsigned char* bytes, size_t size) {
  bool fits = true;
  for (size_t i = 0; i < size; ++i) {
    char pair[3] = {kHexDigits[bytes[i] >> 4], kHexDigits[bytes[i] & 15], '\0'};
    fits = text::appendTo(out, capacity, pair) && fits;
  }
  return fits;
}

int base64Value(char ch) {
  for (int i = 0; i < 64; ++i) {
    if (kBase64Alphabet[i] == ch) return i;
  }
  return -1;
}

}  // namespace

FeedFault parseUpdateFeed(const char* textIn, size_t length, UpdateFeed* feed) {
  // Refused before *feed is cleared, so after this fault it still holds what it held before.
  if (length > kFeedMostBytes) return FEED_TOO_LONG;
  *feed = UpdateFeed{};
  Cursor c = {textIn, textIn + length};
  if (!take(&c, '{')) return FEED_SYNTAX;
  unsigned seen = 0;
  do {
    char key[16];
    FeedFault fault = readText(&c, key, sizeof key);
    if (fault == FEED_FIELD_TOO_LONG) {
      // An unknown long key: its value is skipped as any other's.
      while (c.at < c.end && *c.at != '"') ++c.at;
      if (c.at >= c.end) return FEED_SYNTAX;
      ++c.at;
      // The emptied key matches no known one, so readField skips its value.
      key[0] = '\0';
    } else if (fault != FEED_OK) {
      return fault;
    }
    if (!take(&c, ':')) return FEED_SYNTAX;
    fault = readField(&c, key, feed, &seen);
    if (fault != FEED_OK) return fault;
  } while (take(&c, ','));
  if (!take(&c, '}')) return FEED_SYNTAX;
  skipBlanks(&c);
  // Nothing but blanks may follow the object.
  if (c.at != c.end) return FEED_SYNTAX;
  // A missing format gets its own fault, ahead of the one for the other missing keys.
  if ((seen & 1) == 0) return FEED_FORMAT;
  return seen == kAllKeys ? FEED_OK : FEED_MISSING_FIELD;
}

const char* feedFaultText(FeedFault fault) {
  switch (fault) {
    case FEED_OK:
      return "read";
    case FEED_TOO_LONG:
      return "the feed is longer than an update feed can be";
    case FEED_SYNTAX:
      return "the feed is not the JSON object of an update feed";
    case FEED_FORMAT:
      return "the feed names no format or another one than 1";
    case FEED_FIELD_TOO_LONG:
      return "a text of the feed is longer than its field";
    case FEED_MISSING_FIELD:
      return "the feed lacks its application, version, packages or signature";
    case FEED_BAD_VERSION:
      return "the feed's version is not one to four numbers from 0 to 65535";
    case FEED_BAD_PACKAGE:
      return "a package of the feed lacks its kind, file, size or SHA-256, or has a bad one";
    case FEED_TOO_MANY_PACKAGES:
      return "the feed names more packages than an update feed can";
    case FEED_BAD_SIGNATURE_TEXT:
      return "the feed's signature is not base64 of 64 bytes";
  }
  return "the feed was refused";
}

// The text the signature is made over, so each space, newline and the order of the packages count.
// Returns 0 when it does not fit, never the length of a cut text. readText refuses control
// characters, so no field can hold a newline and begin a line of its own.
size_t feedStatement(const UpdateFeed* feed, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  out[0] = '\0';
  bool fits = text::appendTo(out, capacity, QVN_FEED_STATEMENT_HEAD);
  // The append stands before "&& fits" so that it always runs; one failure still keeps fits false
  // to the end.
  fits = text::appendTo(out, capacity, "application ") && fits;
  fits = text::appendTo(out, capacity, feed->application) && fits;
  fits = text::appendTo(out, capacity, "\nversion ") && fits;
  fits = text::appendTo(out, capacity, feed->version) && fits;
  fits = text::appendTo(out, capacity, "\n") && fits;
  for (unsigned i = 0; i < feed->packageCount && i < kFeedMostPackages; ++i) {
    const FeedPackage& p = feed->packages[i];
    fits = text::appendTo(out, capacity, "package ") && fits;
    fits = text::appendTo(out, capacity, p.kind) && fits;
    fits = text::appendTo(out, capacity, " ") && fits;
    fits = text::appendTo(out, capacity, p.file) && fits;
    fits = text::appendTo(out, capacity, " ") && fits;
    // The largest size the reader accepts has 19 digits, so 24 bytes hold it with its NUL.
    char size[24] = "";
    // appendInt takes a signed value: sizes above 2^63 are refused by the reader.
    fits = text::appendIntTo(size, sizeof size, static_cast<long long>(p.size)) && fits;
    fits = text::appendTo(out, capacity, size) && fits;
    fits = text::appendTo(out, capacity, " ") && fits;
    fits = appendHex(out, capacity, p.sha256, kSha256Size) && fits;
    fits = text::appendTo(out, capacity, "\n") && fits;
  }
  return fits ? text::length(out) : 0;
}

// The name goes unescaped into an address and a path, so separators, colons, percent signs and
// spaces are left out. The ban on a leading dot also rules out "." and "..".
bool validPackageFile(const char* file) {
  size_t n = text::lengthUpTo(file, kFeedFileSize);
  if (n == 0 || n >= kFeedFileSize || file[0] == '.') return false;
  for (size_t i = 0; i < n; ++i) {
    char ch = file[i];
    bool allowed = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                   ch == '_' || ch == '-';
    if (!allowed) return false;
  }
  return true;
}

// One to four parts: the text must end after one of them. "1.2.3.4.5" still has "5" left after the
// fourth and is refused, as is an empty text.
bool validVersion(const char* version) {
  const char* cursor = version;
  for (int part = 0; part < 4; ++part) {
    if (versionPart(&cursor) < 0) return false;
    if (*cursor == '\0') return true;
  }
  return false;
}

// Expects versions that validVersion accepts. Parts compare as numbers, so "1.10" is newer than
// "1.9"; a missing part counts as 0, so "1.2" equals "1.2.0".
int compareVersions(const char* a, const char* b) {
  const char* x = a;
  const char* y = b;
  for (int part = 0; part < 4; ++part) {
    long first = *x == '\0' ? 0 : versionPart(&x);
    long second = *y == '\0' ? 0 : versionPart(&y);
    if (first != second) return first < second ? -1 : 1;
  }
  return 0;
}

size_t encodeBase64(const unsigned char* data, size_t size, char* out, size_t capacity) {
  // Each started group of 3 bytes gives 4 characters: 64 bytes make 22 groups, hence 88 characters
  // and a capacity of at least 89 with the NUL.
  size_t needed = (size + 2) / 3 * 4;
  if (capacity == 0 || needed >= capacity) {
    if (capacity > 0) out[0] = '\0';
    return 0;
  }
  size_t n = 0;
  for (size_t i = 0; i < size; i += 3) {
    unsigned value = static_cast<unsigned>(data[i]) << 16;
    if (i + 1 < size) value |= static_cast<unsigned>(data[i + 1]) << 8;
    if (i + 2 < size) value |= data[i + 2];
    out[n++] = kBase64Alphabet[(value >> 18) & 63];
    out[n++] = kBase64Alphabet[(value >> 12) & 63];
    // With one byte left, both last characters are padding; with two, only the last is. The single
    // byte 0x04 becomes "BA==".
    out[n++] = i + 1 < size ? kBase64Alphabet[(value >> 6) & 63] : '=';
    out[n++] = i + 2 < size ? kBase64Alphabet[value & 63] : '=';
  }
  out[n] = '\0';
  return n;
}

// Returns the number of bytes, 0 for an empty text, or -1. out may already be partly written when
// -1 comes back.
long decodeBase64(const char* textIn, size_t length, unsigned char* out, size_t capacity) {
  if (length % 4 != 0) return -1;
  size_t n = 0;
  for (size_t i = 0; i < length; i += 4) {
    int values[4];
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      char ch = textIn[i + j];
      bool last = i + 4 == length;
      // Padding is accepted only at the end of the last group: as its fourth character, or as its
      // third when the fourth is padding too. Elsewhere '=' finds no value in the alphabet and is
      // refused.
      if (ch == '=' && last && j >= 2 && (j == 3 || textIn[i + 3] == '=')) {
        values[j] = 0;
        ++padding;
      } else {
        values[j] = base64Value(ch);
        if (values[j] < 0 || padding > 0) return -1;
      }
    }
    unsigned value = static_cast<unsigned>(values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3]);
    // The bits that padding leaves over must be zero: one text per value.
    if ((padding == 1 && (value & 0xFF) != 0) || (padding == 2 && (value & 0xFFFF) != 0)) return -1;
    // Three bytes less the padding, from the highest down: shifts of 16, 8 and 0.
    for (int j = 0; j < 3 - padding; ++j) {
      if (n == capacity) return -1;
      out[n++] = static_cast<unsigned char>(value >> (16 - 8 * j));
    }
  }
  return static_cast<long>(n);
}

bool decodePublicPoint(const char* textIn, unsigned char (&point)[kPublicPointSize]) {
  // Base64 takes about four characters for three bytes, so twice the point's size covers a valid
  // key while limiting the scan of a longer text.
  size_t n = text::lengthUpTo(textIn, size_t{2} * kPublicPointSize);
  // The leading 0x04 marks an uncompressed point, both coordinates in full; the compressed forms
  // begin with other bytes and are refused.
  return decodeBase64(textIn, n, point, kPublicPointSize) == static_cast<long>(kPublicPointSize) && point[0] == 0x04;
}
