#include "runtime/probe_cache.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "report/user_folder.h"

namespace {

// The file: a header of the magic, the format's version, the count of
// entries and a checksum (FNV-1a over every other byte), then the entries,
// newest first, each of a fixed size; numbers little-endian. Anything else
// (another size, magic or version, a bad checksum, an entry without its
// NULs) is no cache of ours and answers nothing.
const char kCacheFileName[] = "\\runtimes.cache";
const char kCacheMagic[4] = {'Q', 'v', 'R', 't'};
const uint32_t kCacheFormat = 1;
const unsigned kHeaderSize = 16;
const unsigned kChecksumAt = 12;
// An entry: the launcher's path (kPathSize, NUL-padded), the four numbers of
// the stamp, the flags, the version (kShortSize, NUL-padded).
const unsigned kStampAt = kPathSize;
const unsigned kFlagsAt = kStampAt + 32;
const unsigned kVersionAt = kFlagsAt + 4;
const unsigned kEntrySize = kVersionAt + kShortSize;
const uint32_t kFlag64Bit = 1;
const uint32_t kFlagRelease = 2;
const unsigned kCacheFileSize = kHeaderSize + kMostRememberedRuntimes * kEntrySize;

typedef unsigned char CacheImage[kCacheFileSize];

// The i-th entry of an image.
unsigned char* entryAt(CacheImage& image, unsigned i) {
  return image + kHeaderSize + static_cast<size_t>(i) * kEntrySize;
}

void putNumber(unsigned char* at, uint64_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t getNumber(const unsigned char* at, unsigned bytes) {
  uint64_t value = 0;
  for (unsigned i = bytes; i > 0; --i) value = (value << 8) | at[i - 1];
  return value;
}

uint32_t checksumOf(const unsigned char* image, unsigned size) {
  uint32_t hash = 2166136261u;
  for (unsigned i = 0; i < size; ++i) {
    if (i >= kChecksumAt && i < kHeaderSize) continue;
    hash = (hash ^ image[i]) * 16777619u;
  }
  return hash;
}

// A text field of an entry: non-empty and ended by a NUL within its size.
bool fieldIsText(const unsigned char* field, unsigned size) {
  return field[0] != 0 && text::lengthUpTo(reinterpret_cast<const char*>(field), size) < size;
}

bool putText(unsigned char* field, unsigned size, const char* value) {
  size_t n = text::length(value);
  if (n == 0 || n >= size) return false;
  for (unsigned i = 0; i < size; ++i) field[i] = i < n ? static_cast<unsigned char>(value[i]) : 0;
  return true;
}

bool cachePath(char (&path)[kPathSize]) { return makeUserFolder(path) && text::append(path, kCacheFileName); }

// Reads and checks the file: the count of its entries, 0 when it is missing,
// unreadable, of another size or kind, or damaged.
unsigned readCache(const char* path, CacheImage& image) {
  plat::File file = plat::openFileBytes(path);
  if (file == nullptr) return 0;
  unsigned size = 0;
  char* into = reinterpret_cast<char*>(image);
  for (;;) {
    if (size == kCacheFileSize) {
      // One byte more than the largest file: too long to be ours.
      char extra = 0;
      if (plat::readFile(file, &extra, 1) != 0) size = 0;
      break;
    }
    int got = plat::readFile(file, into + size, kCacheFileSize - size);
    if (got <= 0) {
      if (got < 0) size = 0;
      break;
    }
    size += static_cast<unsigned>(got);
  }
  plat::closeFile(file);
  if (size < kHeaderSize) return 0;
  uint32_t count = static_cast<uint32_t>(getNumber(image + 8, 4));
  bool ours = image[0] == kCacheMagic[0] && image[1] == kCacheMagic[1] && image[2] == kCacheMagic[2] &&
              image[3] == kCacheMagic[3] && getNumber(image + 4, 4) == kCacheFormat &&
              count <= kMostRememberedRuntimes && size == kHeaderSize + count * kEntrySize &&
              getNumber(image + kChecksumAt, 4) == checksumOf(image, size);
  if (!ours) return 0;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned char* entry = entryAt(image, i);
    if (!fieldIsText(entry, kPathSize) || !fieldIsText(entry + kVersionAt, kShortSize) ||
        getNumber(entry + kFlagsAt, 4) > (kFlag64Bit | kFlagRelease)) {
      return 0;
    }
  }
  return count;
}

bool entryIsFor(const unsigned char* entry, const char* launcher) {
  return text::equal(reinterpret_cast<const char*>(entry), launcher);
}

bool entryHasStamp(const unsigned char* entry, const RuntimeStamp& stamp) {
  uint32_t flags = static_cast<uint32_t>(getNumber(entry + kFlagsAt, 4));
  const unsigned char* s = entry + kStampAt;
  return getNumber(s, 8) == stamp.launcherSize && getNumber(s + 8, 8) == stamp.launcherTime &&
         ((flags & kFlagRelease) != 0) == stamp.hasRelease && getNumber(s + 16, 8) == stamp.releaseSize &&
         getNumber(s + 24, 8) == stamp.releaseTime;
}

bool isFullPath(const char* path) {
  bool drive =
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' && path[2] == '\\';
  return drive || (path[0] == '\\' && path[1] == '\\');
}

void stampRuntime(const char* home, const char* launcher, RuntimeStamp* stamp) {
  *stamp = RuntimeStamp();
  if (!isFullPath(launcher) || !plat::fileStamp(launcher, &stamp->launcherSize, &stamp->launcherTime)) return;
  char release[kPathSize] = {};
  if (!text::copy(release, home) || !text::joinPath(release, "release")) return;
  stamp->hasRelease = plat::fileStamp(release, &stamp->releaseSize, &stamp->releaseTime);
  if (!stamp->hasRelease) stamp->releaseSize = stamp->releaseTime = 0;
  stamp->taken = true;
}

// The temporary beside the file: one per process, so that two launchers
// writing at once never share one.
bool temporaryPath(const char* path, char (&temporary)[kPathSize]) {
  return text::copy(temporary, path) && text::append(temporary, ".") &&
         text::appendInt(temporary, plat::currentProcessId()) && text::append(temporary, ".tmp");
}

void writeCache(const char* path, CacheImage& image, unsigned count) {
  unsigned size = kHeaderSize + count * kEntrySize;
  for (unsigned i = 0; i < 4; ++i) image[i] = static_cast<unsigned char>(kCacheMagic[i]);
  putNumber(image + 4, kCacheFormat, 4);
  putNumber(image + 8, count, 4);
  putNumber(image + kChecksumAt, checksumOf(image, size), 4);
  char temporary[kPathSize] = {};
  if (!temporaryPath(path, temporary)) return;
  // A temporary of this name is one a process of the same ID left behind.
  plat::removeFile(temporary);
  if (!plat::writeNewFile(temporary, reinterpret_cast<const char*>(image), size)) return;
  if (!plat::replaceFile(temporary, path)) plat::removeFile(temporary);
}

}  // namespace

bool recallRuntimeAnswer(const char* home, const char* launcher, RuntimeStamp* stamp, char (&version)[kShortSize],
                         int* is64Bit) {
  // What the attempts leave in the last-error code says nothing about the start.
  unsigned lastError = plat::lastError();
  stampRuntime(home, launcher, stamp);
  char path[kPathSize] = {};
  CacheImage image;
  unsigned count = stamp->taken && cachePath(path) ? readCache(path, image) : 0;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    const unsigned char* entry = entryAt(image, i);
    if (!entryIsFor(entry, launcher)) continue;
    found = entryHasStamp(entry, *stamp);
    if (found) {
      text::copy(version, reinterpret_cast<const char*>(entry + kVersionAt));
      *is64Bit = (getNumber(entry + kFlagsAt, 4) & kFlag64Bit) != 0 ? 1 : 0;
    }
    break;
  }
  plat::setLastError(lastError);
  return found;
}

void rememberRuntimeAnswer(const char* launcher, const RuntimeStamp& stamp, const char* version, int is64Bit) {
  if (!stamp.taken) return;
  unsigned lastError = plat::lastError();
  char path[kPathSize] = {};
  CacheImage image;
  CacheImage written;
  unsigned char* entry = entryAt(written, 0);
  for (unsigned i = 0; i < kEntrySize; ++i) entry[i] = 0;
  if (cachePath(path) && putText(entry, kPathSize, launcher) && putText(entry + kVersionAt, kShortSize, version)) {
    putNumber(entry + kStampAt, stamp.launcherSize, 8);
    putNumber(entry + kStampAt + 8, stamp.launcherTime, 8);
    putNumber(entry + kStampAt + 16, stamp.releaseSize, 8);
    putNumber(entry + kStampAt + 24, stamp.releaseTime, 8);
    putNumber(entry + kFlagsAt, (is64Bit ? kFlag64Bit : 0) | (stamp.hasRelease ? kFlagRelease : 0), 4);
    unsigned kept = 1;
    unsigned count = readCache(path, image);
    for (unsigned i = 0; i < count && kept < kMostRememberedRuntimes; ++i) {
      const unsigned char* old = entryAt(image, i);
      if (entryIsFor(old, launcher)) continue;
      unsigned char* to = entryAt(written, kept);
      for (unsigned b = 0; b < kEntrySize; ++b) to[b] = old[b];
      ++kept;
    }
    writeCache(path, written, kept);
  }
  plat::setLastError(lastError);
}
