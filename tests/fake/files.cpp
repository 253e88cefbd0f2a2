// Existence checks and files read through the C runtime (_stat64, _open /
// _read / _close, in text or binary mode), and text in other encodings.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "fake/world.h"

using namespace fake::detail;

namespace {

// Answers the plat file calls from an in-memory tree: a path is resolved to an FsNode, its flags
// are checked, and a refusal is left as an error through setError. Opening copies the node's
// content into a TextFile record in World under a new id, so later reads work on that copy with a
// position of their own. Text conversion is a separate path: toProcessCodePage cuts the source,
// decode turns it into code points, and each of these is encoded again for the process code page.
const char kCtrlZ = 0x1A;
const RecordKind kFile{"file", "opened"};

// The runtime library's text-mode translation: CR LF to LF, Ctrl-Z ends.
std::string textModeData(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Nothing from the Ctrl-Z on is kept, even if more lines follow.
    if (raw[i] == kCtrlZ) break;
    // Only the CR of a pair is dropped; its LF is added on the next pass. A lone CR stays, also at
    // the very end: "a\r\nb\r" gives "a\nb\r".
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  return out;
}

// Windows-1252's characters 0x80 to 0x9F (0: not assigned; Windows maps
// those to the C1 control of the same number).
const char32_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes outside 0x80 to 0x9F equal their code point. Inside that range the table decides: 0x80
// gives 0x20AC, while 0x81 has the entry 0 and so stays 0x81.
char32_t fromCp1252(unsigned char c) {
  if (c < 0x80 || c >= 0xA0) return c;
  return kCp1252High[c - 0x80] != 0 ? kCp1252High[c - 0x80] : c;
}

// The reverse of fromCp1252, found by trying its 32 special bytes, so the two cannot disagree:
// 0x20AC matches at i = 0 and gives the byte 0x80. A character without a byte gives nullopt, which
// makes toProcessCodePage fail.
std::optional<std::string> toCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return std::string(1, static_cast<char>(c));
  for (int i = 0; i < 32; ++i) {
    if (fromCp1252(static_cast<unsigned char>(0x80 + i)) == c) return std::string(1, static_cast<char>(0x80 + i));
  }
  return std::nullopt;
}

// The first byte carries the length mark and the top bits, each further byte six bits: 0x20AC
// becomes E2 82 AC.
std::string toUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Strict UTF-8, as MB_ERR_INVALID_CHARS reads it.
std::optional<std::vector<char32_t>> fromUtf8(const std::string& bytes) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The number of bytes that follow, read from the top bits of the first: 110 means 1, 1110
    // means 2, 11110 means 3. A byte that cannot start a character, such as a stray 0x80, gives
    // -1.
    int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (more < 0) return std::nullopt;
    // Strips the length mark: with two bytes to follow the mask is 0x0F, so 0xE2 leaves 2.
    char32_t value = more == 0 ? c : c & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      // A character cut off by the end of the source fails the whole text.
      if (i + k >= bytes.size()) return std::nullopt;
      unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      value = (value << 6) | (next & 0x3F);
    }
    const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    // least holds the smallest value that needs each length, so an overlong form is refused: C0 80
    // decodes to 0, which is below 0x80. Surrogates and values past 0x10FFFF are refused too.
    if (value < least[more] || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return std::nullopt;
    out.push_back(value);
    i += static_cast<size_t>(more) + 1;
  }
  return out;
}

// Resolves the encoding to a code page first, with 0 left for UTF-16, which the loop at the end
// reads. A page other than 1252 and 65001 is recorded as a problem and gives nullopt.
std::optional<std::vector<char32_t>> decode(plat::TextEncoding encoding, const std::string& bytes) {
  World& w = world();
  unsigned codePage = encoding == plat::kTextProcessCodePage  ? w.processCodePage
                      : encoding == plat::kTextSystemCodePage ? w.systemCodePage
                      : encoding == plat::kTextUtf8           ? 65001u
                                                              : 0u;
  if (codePage == 65001) return fromUtf8(bytes);
  if (codePage == 1252) {
    std::vector<char32_t> out;
    for (char c : bytes) out.push_back(fromCp1252(static_cast<unsigned char>(c)));
    return out;
  }
  if (codePage != 0) {
    problem("toProcessCodePage: the fake knows code pages 1252 and 65001 only");
    return std::nullopt;
  }
  std::vector<char32_t> out;
  // One unit is two bytes; an odd byte at the end is left out.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    unsigned char a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    char32_t unit = encoding == plat::kTextUtf16Le ? a | (b << 8) : (a << 8) | b;
    // A high surrogate is joined with the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600. Without a partner it falls through and is kept as a unit of its own.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      unsigned char c = static_cast<unsigned char>(bytes[i + 2]), d = static_cast<unsigned char>(bytes[i + 3]);
      char32_t low = encoding == plat::kTextUtf16Le ? c | (d << 8) : (c << 8) | d;
      if (low >= 0xDC00 && low < 0xE000) {
        out.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        // Together with the loop's own step of 2 this passes both units.
        i += 2;
        continue;
      }
    }
    out.push_back(unit);
  }
  return out;
}

}  // namespace

namespace fake {

int openFileCount() { return countOpen(world().files); }

// Either page can be the encoding of a source, but only the process page decides what
// toProcessCodePage writes.
void setCodePages(unsigned process, unsigned system) {
  world().processCodePage = process;
  world().systemCodePage = system;
}

}  // namespace fake

namespace plat {

// Directories and unreadable files count as existing too, since only the lookup matters.
bool pathExists(const char* path) {
  ParsedPath parsed;
  return lookUpPath(path, &parsed) != nullptr;
}

// The translation happens once, here, so readFile counts and delivers translated bytes. A node
// marked readFails still opens; the failure shows at the first read.
File openTextFile(const char* path) {
  ParsedPath parsed;
  FsNode* node = lookUpPath(path, &parsed);
  if (node == nullptr) return nullptr;
  if (node->directory || node->unreadable) {
    setError(kErrAccessDenied);
    return nullptr;
  }
  TextFile file;
  file.data = textModeData(node->content);
  file.readFails = node->readFails;
  uintptr_t id = newId();
  world().files[id] = file;
  return opaque<File>(id);
}

// Opens through openTextFile to share its checks, then puts the raw content over the translated
// text, so CR LF and Ctrl-Z survive. The second lookup needs no null check, as the same path was
// found a moment before.
File openFileBytes(const char* path) {
  File file = openTextFile(path);
  if (file != nullptr) {
    ParsedPath parsed;
    world().files[idOf(file)].data = lookUpPath(path, &parsed)->content;
  }
  return file;
}

// The size is that of the stored bytes, not of the translated text: "a\r\nb" counts 4, though
// openTextFile delivers 3. A directory is reported as a file not found, and *size is left alone on
// failure.
bool fileSize(const char* path, uint64_t* size) {
  FsNode* node = findNode(path);
  if (node == nullptr || node->directory) {
    setError(kErrFileNotFound);
    return false;
  }
  *size = node->content.size();
  return true;
}

bool fileStamp(const char* path, uint64_t* size, uint64_t* writeTime) {
  FsNode* node = findNode(path);
  if (node == nullptr || node->directory) {
    setError(kErrFileNotFound);
    return false;
  }
  *size = node->content.size();
  *writeTime = node->writeTime;
  return true;
}

// The order of the checks decides the error: a missing parent first, then a name already taken by
// a file or directory, then an unwritable parent. parsePath must run first, as it fills parsed for
// the rest; a path without parts has no parent and fails.
bool canMakeFile(const char* path) {
  ParsedPath parsed;
  FsNode* parent = parsePath(path, &parsed) && !parsed.parts.empty() ? findNode(parentOf(parsed)) : nullptr;
  if (parent == nullptr || !parent->directory) {
    setError(kErrPathNotFound);
    return false;
  }
  if (findNode(parsed) != nullptr) {
    setError(kErrFileExists);
    return false;
  }
  if (parent->unwritable) {
    setError(kErrAccessDenied);
    return false;
  }
  return true;
}

// Never overwrites: canMakeFile refuses an existing name and has set the error by then.
bool writeNewFile(const char* path, const char* data, unsigned size) {
  ParsedPath parsed;
  if (!canMakeFile(path) || !parsePath(path, &parsed)) return false;
  FsNode* made = makeFile(parsed);
  made->content.assign(data, size);
  // A counter instead of a clock, so each file written here gets a later stamp than the one
  // before, however fast the test runs.
  made->writeTime = ++world().fileClock;
  return true;
}

bool removeFile(const char* path) {
  FsNode* node = findNode(path);
  if (node == nullptr || node->directory) {
    setError(kErrFileNotFound);
    return false;
  }
  if (node->readOnly) {
    setError(kErrAccessDenied);
    return false;
  }
  fake::removePath(path);
  return true;
}

// Only clears the flag; a missing path or a directory is left for removeFile to refuse with its
// error.
bool removeReadOnlyFile(const char* path) {
  FsNode* node = findNode(path);
  if (node != nullptr) node->readOnly = false;
  return removeFile(path);
}

bool replaceFile(const char* from, const char* to) {
  ParsedPath target;
  FsNode* source = findNode(from);
  if (source == nullptr || source->directory || !parsePath(to, &target) || target.parts.empty() ||
      findNode(parentOf(target)) == nullptr) {
    setError(source == nullptr ? kErrFileNotFound : kErrPathNotFound);
    return false;
  }
  // An existing target is replaced unless it is a directory or unwritable. This is settled before
  // anything changes, so a refused call leaves both files as they were.
  FsNode* existing = findNode(target);
  if (existing != nullptr && (existing->directory || existing->unwritable)) {
    setError(kErrAccessDenied);
    return false;
  }
  // Copied out before the removal, as source points at the node that goes away. The write time
  // moves with the content, so fileStamp reports the same values under the new name.
  std::string content = source->content;
  uint64_t writeTime = source->writeTime;
  fake::removePath(from);
  FsNode* moved = makeFile(target);
  moved->content = content;
  moved->writeTime = writeTime;
  return true;
}

// The fake file system has no links: every directory is a plain one.
bool makePlainDirectory(const char* path) { return makeDirectory(path); }

// A directory that is already there counts as success, a file of that name as failure. Otherwise
// the parent must exist, so makeDirectories has just the last level to add.
bool makeDirectory(const char* path) {
  ParsedPath parsed;
  if (!parsePath(path, &parsed)) {
    setError(kErrInvalidParameter);
    return false;
  }
  if (FsNode* node = findNode(parsed)) return node->directory;
  FsNode* parent = parsed.parts.empty() ? nullptr : findNode(parentOf(parsed));
  if (parent == nullptr || !parent->directory) {
    setError(kErrPathNotFound);
    return false;
  }
  if (parent->unwritable) {
    setError(kErrAccessDenied);
    return false;
  }
  makeDirectories(parsed);
  return true;
}

Handle openInheritableAppendFile(const char* path) {
  ParsedPath parsed;
  FsNode* parent = parsePath(path, &parsed) && !parsed.parts.empty() ? findNode(parentOf(parsed)) : nullptr;
  FsNode* node = parent != nullptr ? findNode(parsed) : nullptr;
  if (parent == nullptr || !parent->directory) {
    setError(kErrPathNotFound);
    return nullptr;
  }
  // The parent is known to be non-null by now. If it is unwritable, the open is refused even for a
  // file that already exists.
  if ((node != nullptr && (node->directory || node->unwritable)) || parent->unwritable) {
    setError(kErrAccessDenied);
    return nullptr;
  }
  makeFile(parsed);
  // The record names its file by path key, not by a pointer to the node; -1 says that no pipe is
  // behind it.
  HandleRecord record{fake::kFileHandle, true, true, -1, 0, "", pathKey(parsed)};
  return newHandle(record);
}

// Delivers the last bytes of what lies after from, not the first ones. With 100 bytes, from 40 and
// size 21, 60 lie after it, 20 fit beside the terminator, and the copy starts at 80. With from at
// or past the end the result is 0 and an empty string.
int readFileEnd(const char* path, uint64_t from, char* buf, unsigned size) {
  FsNode* node = findNode(path);
  if (size == 0 || node == nullptr || node->directory || node->unreadable) return -1;
  size_t after = from < node->content.size() ? node->content.size() - static_cast<size_t>(from) : 0;
  size_t n = std::min<size_t>(after, size - 1);
  std::memcpy(buf, node->content.data() + node->content.size() - n, n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

int toProcessCodePage(TextEncoding encoding, const char* src, unsigned count, char* dst, unsigned capacity) {
  // Even an empty result needs room for its terminator.
  if (capacity == 0) return -1;
  std::string source(src, count);
  // As the Win32 layer's wide buffer holds kMostWideTextLength characters, a
  // longer source is cut, in UTF-8 before the character the cut would split.
  const size_t kSourceLimit = kMostWideTextLength;
  bool wide = encoding == kTextUtf16Le || encoding == kTextUtf16Be;
  if (wide && source.size() / 2 > kSourceLimit) source.resize(2 * kSourceLimit);
  if (!wide && source.size() > kSourceLimit) {
    size_t cut = kSourceLimit;
    bool utf8 = encoding == kTextUtf8 || (encoding == kTextProcessCodePage && world().processCodePage == 65001) ||
                (encoding == kTextSystemCodePage && world().systemCodePage == 65001);
    while (utf8 && cut > 0 && (static_cast<unsigned char>(source[cut]) & 0xC0) == 0x80) --cut;
    source.resize(cut);
  }
  std::optional<std::vector<char32_t>> characters = decode(encoding, source);
  if (!characters) return -1;
  std::string out;
  for (char32_t c : *characters) {
    std::optional<std::string> bytes = world().processCodePage == 65001 ? toUtf8(c) : toCp1252(c);
    // One character that the process code page lacks fails the whole call, before dst is touched.
    if (!bytes) return -1;
    // The >= keeps a byte for the terminator, and a character is taken whole or not at all: with
    // capacity 4 and "ab" stored, a character of three bytes ends the loop and 2 is returned.
    if (out.size() + bytes->size() >= capacity) break;
    out += *bytes;
  }
  std::memcpy(dst, out.data(), out.size());
  dst[out.size()] = '\0';
  return static_cast<int>(out.size());
}

int readFile(File file, char* buf, unsigned count) {
  TextFile* f = openRecord(world().files, file, "readFile", kFile);
  if (f == nullptr) {
    setError(kErrInvalidHandle);
    return -1;
  }
  if (f->readFails) {
    setError(kErrReadFault);
    return -1;
  }
  // position never passes the size of data, so the difference cannot wrap. At the end n is 0,
  // which is how a caller sees the end of the file; -1 is kept for failures.
  size_t n = std::min<size_t>(count, f->data.size() - f->position);
  // Raw bytes, as _read delivers them: no terminator is added.
  std::memcpy(buf, f->data.data() + f->position, n);  // NOLINT(bugprone-not-null-terminated-result)
  f->position += n;
  return static_cast<int>(n);
}

void closeFile(File file) { closeRecord(world().files, file, "closeFile", kFile); }

}  // namespace plat
