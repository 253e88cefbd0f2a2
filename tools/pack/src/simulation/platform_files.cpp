// The simulated machine's files, folders, searches, text conversions and
// log stream: read from the folder that stands for the executable's, and
// never written (what the launcher writes stays in memory).
#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/platform.h"
#include "simulation/machine_state.h"
#include "text/codepage.h"
#include "text/windows_names.h"

namespace fs = std::filesystem;
using qpack::sim::Found;
using qpack::sim::state;

namespace plat {

// An open file: its bytes as the read gives them, and how far it was read.
struct FileTag {
  std::string data;
  std::size_t at = 0;
};

// A search: the names found (in the code page; those marked cut could not be
// converted), and the next one to give.
struct FindTag {
  std::vector<std::string> names;
  std::vector<bool> cut;
  std::size_t next = 0;
};

struct StreamTag {};
struct HandleTag {};

}  // namespace plat

namespace qpack::sim {
namespace {

// What a file read holds at most: the launcher reads an options file of up
// to 63,488 bytes and 4 KB of a release file.
const std::size_t kMostBytesRead = 1u << 20;
const unsigned kErrorFileNotFound = 2;
const unsigned kErrorPathNotFound = 3;
const unsigned kErrorAccessDenied = 5;
const char kCtrlZ = 0x1A;

plat::StreamTag gLogStream;
plat::HandleTag gOutputLog;

std::string machinePath(const char* path) { return normalWindowsPath(fromCodePage(path)); }

bool isRoot(const std::string& path) { return (path.size() == 3 && path[1] == ':' && path[2] == '\\') || path == "\\"; }

plat::File openLocalFile(const char* path, bool textMode) {
  std::string windowsPath = fromCodePage(path);
  std::optional<fs::path> local = localPathOf(windowsPath);
  if (!local || lookUp(windowsPath) != Found::File) {
    state().lastError = kErrorFileNotFound;
    return nullptr;
  }
  std::ifstream in(*local, std::ios::binary);
  if (!in) {
    state().lastError = kErrorFileNotFound;
    return nullptr;
  }
  std::string raw(kMostBytesRead, '\0');
  in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  raw.resize(static_cast<std::size_t>(in.gcount()));
  plat::File file = new plat::FileTag;
  if (!textMode) {
    file->data = std::move(raw);
    return file;
  }
  // The runtime library's text mode: CR LF reads as LF, Ctrl-Z ends the data.
  for (std::size_t i = 0; i < raw.size() && raw[i] != kCtrlZ; ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    file->data += raw[i];
  }
  return file;
}

// FindFirstFile's matching of a name, letters in any case.
bool nameMatches(const std::string& pattern, const std::string& name) {
  return foldedNameMatches(upperCase(pattern), upperCase(name));
}

// A directory's names in the order NTFS gives them: "." and ".." first (not
// in a root), then by their upper-case form.
std::vector<std::string> listFolder(const fs::path& dir, bool root) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    // A name that is no Unicode (a lone surrogate on Windows) is left out:
    // nothing may throw through the launcher's code.
    try {
      names.push_back(it->path().filename().u8string());
    } catch (const std::exception&) {
    }
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return upperCase(a) < upperCase(b); });
  if (!root) names.insert(names.begin(), {".", ".."});
  return names;
}

bool copyFoundName(const plat::Find find, char* name, unsigned size, bool* cut) {
  if (find->next >= find->names.size()) return false;
  const std::string& found = find->names[find->next];
  *cut = find->cut[find->next] || found.size() >= size;
  std::size_t n = std::min<std::size_t>(found.size(), size - 1);
  std::memcpy(name, found.data(), n);
  name[n] = '\0';
  ++find->next;
  return true;
}

std::optional<std::vector<char32_t>> decodeText(plat::TextEncoding encoding, const std::string& bytes) {
  std::string utf8;
  switch (encoding) {
    case plat::kTextProcessCodePage:
      utf8 = fromCodePage(bytes);
      break;
    case plat::kTextSystemCodePage:  // the machine's ANSI code page is Windows-1252
      utf8 = cp1252ToUtf8(bytes);
      break;
    case plat::kTextUtf8:
      utf8 = bytes;
      break;
    case plat::kTextUtf16Le:
    case plat::kTextUtf16Be: {
      std::u16string units;
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        units += static_cast<char16_t>(encoding == plat::kTextUtf16Le ? a | (b << 8) : (a << 8) | b);
      }
      utf8 = utf16ToUtf8(units);
      break;
    }
  }
  return decodeUtf8(utf8);
}

}  // namespace
}  // namespace qpack::sim

namespace plat {

using namespace qpack::sim;

bool pathExists(const char* path) {
  std::string windowsPath = machinePath(path);
  // As msvcrt's _stat64: a directory named with a final backslash fails.
  std::string given = fromCodePage(path);
  if (!given.empty() && (given.back() == '\\' || given.back() == '/') && !isRoot(windowsPath)) return false;
  return lookUp(windowsPath) != Found::Nothing;
}

File openTextFile(const char* path) { return openLocalFile(path, true); }
File openFileBytes(const char* path) { return openLocalFile(path, false); }

int readFile(File file, char* buf, unsigned count) {
  std::size_t n = std::min<std::size_t>(count, file->data.size() - file->at);
  std::copy_n(file->data.data() + file->at, n, buf);
  file->at += n;
  return static_cast<int>(n);
}

void closeFile(File file) { delete file; }

bool fileSize(const char* path, uint64_t* size) {
  std::optional<fs::path> local = localPathOf(fromCodePage(path));
  std::error_code error;
  if (!local || !fs::is_regular_file(*local, error)) return false;
  std::uintmax_t n = fs::file_size(*local, error);
  if (error) return false;
  *size = n;
  return true;
}

bool fileStamp(const char* path, uint64_t* size, uint64_t* writeTime) {
  std::optional<fs::path> local = localPathOf(fromCodePage(path));
  std::error_code error;
  if ((!local || !fs::is_regular_file(*local, error)) && sameText(machinePath(path), state().exePath)) {
    // An executable that packing has not written yet: stamped as empty.
    *size = 0;
    *writeTime = 0;
    return true;
  }
  if (!local || !fs::is_regular_file(*local, error)) return false;
  std::uintmax_t n = fs::file_size(*local, error);
  fs::file_time_type time = fs::last_write_time(*local, error);
  if (error) return false;
  *size = n;
  *writeTime = static_cast<uint64_t>(time.time_since_epoch().count());
  return true;
}

// The launcher's output log is kept below its limit by renaming: the
// simulation renames nothing and says it did.
bool replaceFile(const char*, const char*) { return true; }
// What the runtime search remembers is written nowhere: the simulated
// machine has no cache of remembered probes, so every start probes.
bool writeNewFile(const char*, const char*, unsigned) {
  state().lastError = kErrorAccessDenied;
  return false;
}
bool removeFile(const char*) { return false; }
bool removeReadOnlyFile(const char*) { return false; }
// The runtime may write its class-data archive: the simulated machine lets
// a file be made anywhere, and makes none.
bool canMakeFile(const char*) { return true; }
bool makeDirectory(const char*) { return true; }

bool makePlainDirectory(const char*) { return true; }
// A file the launcher appends to opens unless a folder has its name.
Handle openInheritableAppendFile(const char* path) {
  if (lookUp(machinePath(path)) == Found::Directory) {
    state().lastError = kErrorAccessDenied;
    return nullptr;
  }
  return &gOutputLog;
}
int readFileEnd(const char*, uint64_t, char*, unsigned) { return -1; }

int toProcessCodePage(TextEncoding encoding, const char* src, unsigned count, char* dst, unsigned capacity) {
  if (capacity == 0) return -1;
  std::string source(src, count);
  bool wide = encoding == kTextUtf16Le || encoding == kTextUtf16Be;
  if (wide && source.size() / 2 > kMostWideTextLength) source.resize(std::size_t{2} * kMostWideTextLength);
  if (!wide && source.size() > kMostWideTextLength) {
    std::size_t cut = kMostWideTextLength;
    bool utf8 = encoding == kTextUtf8 || (encoding == kTextProcessCodePage && state().machine->utf8CodePage);
    while (utf8 && cut > 0 && (static_cast<unsigned char>(source[cut]) & 0xC0) == 0x80) --cut;
    source.resize(cut);
  }
  std::optional<std::vector<char32_t>> characters = decodeText(encoding, source);
  if (!characters) return -1;
  std::string out;
  for (char32_t c : *characters) {
    std::string utf8;
    qpack::appendUtf8(utf8, c);
    std::optional<std::string> bytes = toCodePage(utf8);
    if (!bytes) return -1;
    if (out.size() + bytes->size() >= capacity) break;
    out += *bytes;
  }
  std::memcpy(dst, out.data(), out.size());
  dst[out.size()] = '\0';
  return static_cast<int>(out.size());
}

Find findFirst(const char* pattern, char* name, unsigned size, bool* cut) {
  std::string windowsPattern = fromCodePage(pattern);
  std::replace(windowsPattern.begin(), windowsPattern.end(), '/', '\\');
  std::size_t slash = windowsPattern.rfind('\\');
  std::string dir = slash == std::string::npos ? state().currentDir : windowsPattern.substr(0, slash);
  std::string namePattern = slash == std::string::npos ? windowsPattern : windowsPattern.substr(slash + 1);
  std::optional<fs::path> local;
  if (dir.find_first_of("*?") == std::string::npos && lookUp(dir) == Found::Directory) local = localPathOf(dir);
  if (!local) {
    state().lastError = kErrorPathNotFound;
    return nullptr;
  }
  Find find = new FindTag;
  for (const std::string& entry : listFolder(*local, isRoot(normalWindowsPath(dir)))) {
    if (!nameMatches(namePattern, entry)) continue;
    std::optional<std::string> converted = toCodePage(entry);
    find->names.push_back(converted ? *converted : std::string(entry.size(), '?'));
    find->cut.push_back(!converted);
  }
  if (!copyFoundName(find, name, size, cut)) {
    delete find;
    state().lastError = kErrorFileNotFound;
    return nullptr;
  }
  return find;
}

bool findNext(Find find, char* name, unsigned size, bool* cut) { return copyFoundName(find, name, size, cut); }
void findClose(Find find) { delete find; }

Stream openAppendStream(const char* path) {
  if (lookUp(machinePath(path)) == Found::Directory) {
    state().lastError = kErrorAccessDenied;
    return nullptr;
  }
  return &gLogStream;
}
void writeStream(Stream, const char* text, unsigned length) { state().log.append(text, length); }
void closeStream(Stream) {}

unsigned currentDir(char* buf, unsigned size) {
  std::optional<std::string> converted = toCodePage(state().currentDir);
  if (!converted) {
    state().lastError = kErrorNoUnicodeTranslation;
    return 0;
  }
  const std::string dir = *converted;
  if (dir.size() >= size) {
    if (size > 0) buf[0] = '\0';
    return static_cast<unsigned>(dir.size() + 1);
  }
  std::copy_n(dir.data(), dir.size(), buf);
  buf[dir.size()] = '\0';
  return static_cast<unsigned>(dir.size());
}

bool changeDir(const char* path) {
  std::string windowsPath = machinePath(path);
  if (lookUp(windowsPath) != Found::Directory) {
    state().lastError = kErrorFileNotFound;
    return false;
  }
  state().currentDir = windowsPath;
  return true;
}

}  // namespace plat
