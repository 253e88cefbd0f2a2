// The update package's reader: its end record, then each entry of the
// central directory with its local header, which must agree, and its data
// streamed into the file it names, CRC-32 checked. The layout must be the
// tool's own to the byte: the entries back to back from offset 0, the
// central directory right after the last one, the end record right after
// that and nothing behind it.
#include "update/package_unzip.h"

#include "platform/text.h"
#include "state/buffer_sizes.h"

namespace {

const unsigned kLocalSignature = 0x04034b50;
const unsigned kCentralSignature = 0x02014b50;
const unsigned kEndSignature = 0x06054b50;
const unsigned kLocalHeaderSize = 30;
const unsigned kCentralHeaderSize = 46;
const unsigned kEndRecordSize = 22;
// The only flag the tool sets: the names are UTF-8.
const unsigned kUtf8Names = 0x0800;
// 2.0: folders and stored entries, what the tool writes.
const unsigned kMostVersionNeeded = 20;
// 0xFFFF entries or offsets of 0xFFFFFFFF mark zip64, which the tool never
// writes; without it the end record begins at an offset 32 bits hold.
const unsigned kZip64Entries = 0xFFFF;
const unsigned long long kMostPackageBytes = 0xFFFFFFFFull + kEndRecordSize;
// An entry's name: the top folder's and a name below it, each shorter than
// kPathSize (a longer one answers UNPACK_TOO_LONG).
const unsigned kEntryNameSize = 2 * kPathSize;
// Folder entries open at once along one name: every part takes a character
// and its '/'.
const unsigned kMostDepth = kPathSize / 2 + 1;
// A file's data goes through this buffer, never whole into memory.
const unsigned kChunkSize = 65536;

unsigned char gChunk[kChunkSize];
// CRC-32 (the zip polynomial, reflected), its table made at the first use.
unsigned gCrcTable[256];
bool gCrcTableMade = false;

unsigned get16(const unsigned char* p) { return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8; }
unsigned get32(const unsigned char* p) { return get16(p) | get16(p + 2) << 16; }

void makeCrcTable() {
  if (gCrcTableMade) return;
  for (unsigned n = 0; n < 256; ++n) {
    unsigned c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    gCrcTable[n] = c;
  }
  gCrcTableMade = true;
}

unsigned addCrc(unsigned state, const unsigned char* data, unsigned size) {
  for (unsigned i = 0; i < size; ++i) state = gCrcTable[(state ^ data[i]) & 0xFF] ^ (state >> 8);
  return state;
}

bool sameBytes(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const unsigned char* s, size_t length) {
  for (size_t i = 0; i < length;) {
    unsigned c = s[i];
    unsigned more = 0, least = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1, least = 0x80, c &= 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, least = 0x800, c &= 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, least = 0x10000, c &= 0x07;
    } else {
      return false;
    }
    if (length - i <= more) return false;
    for (unsigned k = 1; k <= more; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      c = c << 6 | (s[i + k] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += 1 + more;
  }
  return true;
}

bool refusedCharacter(unsigned char c) {
  return c < 0x20 || c == '\\' || c == ':' || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
}

// s (n bytes) is upper, ignoring the case of ASCII letters.
bool sameLetters(const char* s, const char* upper, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char c = s[i] >= 'a' && s[i] <= 'z' ? static_cast<char>(s[i] - 'a' + 'A') : s[i];
    if (c != upper[i]) return false;
  }
  return true;
}

// A device whatever folder it is in: Windows looks at the part up to its
// first '.' without the blanks before it ("nul .txt" is NUL too).
bool deviceName(const char* part, size_t length) {
  size_t base = 0;
  while (base < length && part[base] != '.') ++base;
  while (base > 0 && part[base - 1] == ' ') --base;
  if (base == 3) {
    return sameLetters(part, "CON", 3) || sameLetters(part, "PRN", 3) || sameLetters(part, "AUX", 3) ||
           sameLetters(part, "NUL", 3);
  }
  bool port = base >= 4 && (sameLetters(part, "COM", 3) || sameLetters(part, "LPT", 3));
  if (port && base == 4) return part[3] >= '0' && part[3] <= '9';
  // COM¹, COM², COM³ and the same ports of LPT.
  if (port && base == 5)
    return sameBytes(part + 3, "\xC2\xB9", 2) || sameBytes(part + 3, "\xC2\xB2", 2) ||
           sameBytes(part + 3, "\xC2\xB3", 2);
  return (base == 6 && sameLetters(part, "CONIN$", 6)) || (base == 7 && sameLetters(part, "CONOUT$", 7));
}

// "." and ".." end in '.'; Windows drops a final '.' or ' ' of a part, so
// that two names would reach one file.
bool validPart(const char* part, size_t length) {
  if (length == 0 || part[length - 1] == '.' || part[length - 1] == ' ') return false;
  return !deviceName(part, length);
}

bool readExactly(const FolderSystem& fs, const char* zip, unsigned long long offset, void* buffer, unsigned size) {
  unsigned got = 0;
  return fs.readAt(zip, offset, buffer, size, &got) && got == size;
}

bool byteAt(const FolderSystem& fs, const char* zip, unsigned long long offset) {
  unsigned char byte = 0;
  unsigned got = 0;
  return fs.readAt(zip, offset, &byte, 1, &got) && got == 1;
}

// The file's size, which FolderSystem has no call for: a binary search for
// the first offset without a byte, one byte read at each step (33 reads). A
// read that fails counts as the end (a read past the end may fail rather
// than read nothing), so that an unreadable file is too short to be a zip.
// False when it is larger than a zip without zip64.
bool packageSize(const FolderSystem& fs, const char* zip, unsigned long long* size) {
  if (byteAt(fs, zip, kMostPackageBytes)) return false;
  unsigned long long low = 0, high = kMostPackageBytes;  // bytes before low, none at high
  while (low < high) {
    unsigned long long middle = low + (high - low) / 2;
    if (byteAt(fs, zip, middle)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  *size = low;
  return true;
}

struct Entry {
  unsigned needed, flags, method, crc, size, nameLength;
  unsigned long long offset;
  char name[kEntryNameSize];
};

struct Unpack {
  const FolderSystem& fs;
  const char* zip;
  const char* into;
  int list;
  unsigned long long directory, directoryEnd;
  unsigned long long nextLocal, nextCentral;
  // The previous entry's name, and the lengths of its prefixes that are
  // folder entries, the top folder's first: the folders a later entry can
  // be in, since names in byte order keep each folder's entries together.
  char previous[kEntryNameSize];
  unsigned previousLength;
  unsigned folders[kMostDepth];
  unsigned depth;
};

// The central directory's entry at u.nextCentral into *e.
UnpackResult readCentral(Unpack& u, Entry* e) {
  unsigned char h[kCentralHeaderSize];
  if (u.directoryEnd - u.nextCentral < kCentralHeaderSize) return UNPACK_NOT_A_PACKAGE;
  if (!readExactly(u.fs, u.zip, u.nextCentral, h, sizeof h)) return UNPACK_NOT_A_PACKAGE;
  e->needed = get16(h + 6), e->flags = get16(h + 8), e->method = get16(h + 10);
  e->crc = get32(h + 16), e->size = get32(h + 20), e->nameLength = get16(h + 28);
  e->offset = get32(h + 42);
  bool asWritten = get32(h) == kCentralSignature && e->needed <= kMostVersionNeeded && e->flags == kUtf8Names &&
                   e->method == 0 && get32(h + 24) == e->size && get16(h + 30) == 0 && get16(h + 32) == 0 &&
                   get16(h + 34) == 0 && e->offset == u.nextLocal;
  if (!asWritten || u.directoryEnd - u.nextCentral - kCentralHeaderSize < e->nameLength) return UNPACK_NOT_A_PACKAGE;
  if (e->nameLength >= kEntryNameSize) return UNPACK_TOO_LONG;
  if (!readExactly(u.fs, u.zip, u.nextCentral + kCentralHeaderSize, e->name, e->nameLength)) {
    return UNPACK_NOT_A_PACKAGE;
  }
  e->name[e->nameLength] = '\0';
  u.nextCentral += kCentralHeaderSize + e->nameLength;
  return UNPACK_OK;
}

// The entry's local header says what the central directory says, and its
// data ends before the central directory.
bool localHeaderAgrees(Unpack& u, const Entry& e) {
  unsigned long long room = u.directory - e.offset;
  if (room < kLocalHeaderSize || room - kLocalHeaderSize < e.nameLength ||
      room - kLocalHeaderSize - e.nameLength < e.size) {
    return false;
  }
  unsigned char h[kLocalHeaderSize];
  char* name = reinterpret_cast<char*>(gChunk);
  if (!readExactly(u.fs, u.zip, e.offset, h, sizeof h) ||
      !readExactly(u.fs, u.zip, e.offset + kLocalHeaderSize, name, e.nameLength)) {
    return false;
  }
  return get32(h) == kLocalSignature && get16(h + 4) == e.needed && get16(h + 6) == e.flags &&
         get16(h + 8) == e.method && get32(h + 14) == e.crc && get32(h + 18) == e.size && get32(h + 22) == e.size &&
         get16(h + 26) == e.nameLength && get16(h + 28) == 0 && sameBytes(name, e.name, e.nameLength);
}

// Byte order, a proper prefix first.
bool comesAfter(const Unpack& u, const Entry& e) {
  for (unsigned i = 0; i < e.nameLength && i < u.previousLength; ++i) {
    unsigned char a = static_cast<unsigned char>(e.name[i]), b = static_cast<unsigned char>(u.previous[i]);
    if (a != b) return a > b;
  }
  return e.nameLength > u.previousLength;
}

// The folder entry the name lies in directly is among the open ones.
bool parentIsListed(Unpack& u, const Entry& e) {
  if (e.nameLength == 0) return false;
  while (u.depth > 0 &&
         (u.folders[u.depth - 1] > e.nameLength || !sameBytes(e.name, u.previous, u.folders[u.depth - 1]))) {
    --u.depth;
  }
  unsigned parent = e.nameLength - 1;  // a folder's own '/' is not its parent's
  while (parent > 0 && e.name[parent - 1] != '/') --parent;
  return u.depth > 0 && u.folders[u.depth - 1] == parent;
}

void takeAsPrevious(Unpack& u, const Entry& e, bool folder) {
  text::copyTo(u.previous, sizeof u.previous, e.name);
  u.previousLength = e.nameLength;
  if (folder && u.depth < kMostDepth) u.folders[u.depth++] = e.nameLength;
}

// into\NAME with '\\' for '/', a folder without its final one.
bool installedPath(const char* into, const char* name, size_t length, bool folder, char (&path)[kPathSize]) {
  if (!text::copy(path, into) || !text::joinPath(path, "")) return false;
  size_t start = text::length(path);
  if (!text::appendPart(path, name, folder ? length - 1 : length)) return false;
  for (size_t i = start; path[i] != '\0'; ++i) {
    if (path[i] == '/') path[i] = '\\';
  }
  return true;
}

// The file's data streamed from the package; UNPACK_NOT_A_PACKAGE when its
// CRC-32 is not the entry's.
UnpackResult writeFileData(Unpack& u, const Entry& e, const char* path) {
  int file = u.fs.createFile(path);
  if (file < 0) return UNPACK_WRITE_FAILED;
  unsigned long long from = e.offset + kLocalHeaderSize + e.nameLength;
  unsigned crc = 0xFFFFFFFFu;
  UnpackResult result = UNPACK_OK;
  for (unsigned done = 0; result == UNPACK_OK && done < e.size;) {
    unsigned piece = e.size - done < kChunkSize ? e.size - done : kChunkSize;
    if (!readExactly(u.fs, u.zip, from + done, gChunk, piece)) {
      result = UNPACK_NOT_A_PACKAGE;
    } else if (!u.fs.writeFile(file, gChunk, piece)) {
      result = UNPACK_WRITE_FAILED;
    } else {
      crc = addCrc(crc, gChunk, piece);
      done += piece;
    }
  }
  if (!u.fs.closeFile(file) && result == UNPACK_OK) result = UNPACK_WRITE_FAILED;
  if (result == UNPACK_OK && ~crc != e.crc) result = UNPACK_NOT_A_PACKAGE;
  return result;
}

// The first entry: the top folder, one part ending in '/'.
UnpackResult takeTop(Unpack& u, const Entry& e) {
  if (e.nameLength >= kPathSize) return UNPACK_TOO_LONG;
  if (!validInstalledName(e.name, e.nameLength) || e.name[e.nameLength - 1] != '/' || e.size != 0 || e.crc != 0 ||
      text::findChar(e.name, '/') != e.name + e.nameLength - 1) {
    return UNPACK_NOT_A_PACKAGE;
  }
  takeAsPrevious(u, e, true);
  return UNPACK_OK;
}

// An entry below the top: checked, made below into and listed.
UnpackResult unpackEntry(Unpack& u, const Entry& e) {
  if (!comesAfter(u, e) || !parentIsListed(u, e)) return UNPACK_NOT_A_PACKAGE;
  const unsigned top = u.folders[0];
  const char* name = e.name + top;
  const unsigned length = e.nameLength - top;
  const bool folder = name[length - 1] == '/';
  if (length >= kPathSize) return UNPACK_TOO_LONG;
  if (!validInstalledName(name, length) || (folder && (e.size != 0 || e.crc != 0))) return UNPACK_NOT_A_PACKAGE;
  char path[kPathSize];
  if (!installedPath(u.into, name, length, folder, path)) return UNPACK_TOO_LONG;
  // into was empty: what is there already is an earlier entry under a
  // second name (another case, a short name), which Windows would merge.
  if (u.fs.kind(path) != PATH_MISSING) return UNPACK_NOT_A_PACKAGE;
  if (folder) {
    if (!u.fs.makeFolder(path)) return UNPACK_WRITE_FAILED;
  } else {
    UnpackResult written = writeFileData(u, e, path);
    if (written != UNPACK_OK) return written;
  }
  char line[kPathSize + 1];
  text::copy(line, name);
  text::append(line, "\n");
  if (!u.fs.writeFile(u.list, line, length + 1)) return UNPACK_WRITE_FAILED;
  takeAsPrevious(u, e, folder);
  return UNPACK_OK;
}

// The end record: one disk, no comment, the central directory right before
// it. The number of entries, or 0 when it is not the tool's.
unsigned readEndRecord(Unpack& u) {
  unsigned long long size = 0;
  unsigned char end[kEndRecordSize];
  if (!packageSize(u.fs, u.zip, &size) || size < kEndRecordSize ||
      !readExactly(u.fs, u.zip, size - kEndRecordSize, end, sizeof end)) {
    return 0;
  }
  unsigned entries = get16(end + 10);
  u.directory = get32(end + 16);
  u.directoryEnd = size - kEndRecordSize;
  u.nextCentral = u.directory;
  bool asWritten = get32(end) == kEndSignature && get16(end + 4) == 0 && get16(end + 6) == 0 &&
                   get16(end + 8) == entries && entries != kZip64Entries && get16(end + 20) == 0 &&
                   u.directory + get32(end + 12) == u.directoryEnd;
  return asWritten ? entries : 0;
}

UnpackResult unpackEntries(Unpack& u) {
  unsigned entries = readEndRecord(u);
  if (entries == 0) return UNPACK_NOT_A_PACKAGE;
  makeCrcTable();
  Entry e;
  for (unsigned i = 0; i < entries; ++i) {
    UnpackResult result = readCentral(u, &e);
    if (result != UNPACK_OK) return result;
    if (!localHeaderAgrees(u, e)) return UNPACK_NOT_A_PACKAGE;
    result = i == 0 ? takeTop(u, e) : unpackEntry(u, e);
    if (result != UNPACK_OK) return result;
    u.nextLocal += kLocalHeaderSize + e.nameLength + e.size;
  }
  return u.nextCentral == u.directoryEnd && u.nextLocal == u.directory ? UNPACK_OK : UNPACK_NOT_A_PACKAGE;
}

}  // namespace

bool validInstalledName(const char* name, size_t length) {
  if (length == 0 || length >= kPathSize || name[0] == '/') return false;
  if (!validUtf8(reinterpret_cast<const unsigned char*>(name), length)) return false;
  size_t part = 0;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == '/') {
      if (!validPart(name + part, i - part)) return false;
      part = i + 1;
    } else if (refusedCharacter(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return part == length || validPart(name + part, length - part);
}

UnpackResult unpackPackage(const FolderSystem& fs, const char* zip, const char* into, const char* listPath) {
  Unpack u = {fs, zip, into, -1, 0, 0, 0, 0, {}, 0, {}, 0};
  u.list = fs.createFile(listPath);
  if (u.list < 0) return UNPACK_WRITE_FAILED;
  UnpackResult result = unpackEntries(u);
  if (!fs.closeFile(u.list) && result == UNPACK_OK) result = UNPACK_WRITE_FAILED;
  return result;
}
