#include "cmdline/vm_options.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "config/environment.h"
#include "config/substitute_vars.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "state/launcher_state.h"

namespace {
const char kOptionsFileSuffix[] = QVN_OPTIONS_FILE_SUFFIX;

// The options file's name in name (kPathSize bytes); false when it does not fit.
bool optionsFileName(const char* exePath, char (&name)[kPathSize]) {
  size_t length = text::length(exePath);
  if (length < kOptionsFileCutLength) return false;
  return text::appendPart(name, exePath, length - kOptionsFileCutLength) && text::append(name, kOptionsFileSuffix);
}
}  // namespace

namespace {
// Keeps the options of length bytes just read into text + start: drops
// comments ('#' to the line's end), turns each line end into one blank and
// ends the text. Returns the new length of the text.
unsigned filterOptions(char* options, unsigned start, unsigned length) {
  unsigned out = start;
  bool comment = false;
  for (unsigned in = start; in < start + length; ++in) {
    char c = options[in];
    if (c == '#') {
      comment = true;
    } else if (c == '\n' || c == '\r') {
      comment = false;
      if (out > 0 && options[out - 1] != ' ') options[out++] = ' ';
    } else if (!comment && c != '\0') {
      // A NUL byte cannot be part of a command line: it is dropped.
      options[out++] = c;
    }
  }
  options[out] = '\0';
  return out;
}
}  // namespace

namespace {

// Logs each line of the file's text as it is, its line end aside; the text
// is NUL-terminated line by line in place and given back as it was.
void logFileLines(char* text, unsigned length) {
  char* end = text + length;
  for (char* line = text; line < end;) {
    char* lineEnd = line;
    while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
    char* cut = (lineEnd > line && lineEnd[-1] == '\r') ? lineEnd - 1 : lineEnd;
    char kept = *cut;
    *cut = '\0';
    logLine("Options line:\t%s\n", line);
    *cut = kept;
    line = lineEnd + 1;
  }
}

}  // namespace

namespace {

// An options file's bytes before conversion: UTF-16 takes two bytes for
// each character of the text's limit.
char gFileBytes[2 * kVmOptionsLimit];
const char kCtrlZ = 0x1A;

struct FileEncoding {
  plat::TextEncoding encoding;
  unsigned bomLength;
  const char* name;  // for the log; null for ASCII, which needs no conversion
  bool valid;        // false: a byte order mark names UTF-8, and the bytes are none
};

bool hasPrefix(const unsigned char* bytes, unsigned count, const char* prefix, unsigned length) {
  if (count < length) return false;
  for (unsigned i = 0; i < length; ++i) {
    if (bytes[i] != static_cast<unsigned char>(prefix[i])) return false;
  }
  return true;
}

// The length of the whole characters of a UTF-8 text, an incomplete last
// sequence (the read stopped inside it) left out; 0 with *valid false when
// the bytes are no UTF-8. As strict as the system's conversion: no overlong
// form, no surrogate, nothing past U+10FFFF.
unsigned utf8Length(const unsigned char* bytes, unsigned count, bool* valid) {
  *valid = true;
  unsigned i = 0;
  while (i < count) {
    unsigned char lead = bytes[i];
    unsigned more = lead < 0x80             ? 0
                    : (lead & 0xE0) == 0xC0 ? 1
                    : (lead & 0xF0) == 0xE0 ? 2
                    : (lead & 0xF8) == 0xF0 ? 3
                                            : 4;
    if (more == 4 || lead == 0xC0 || lead == 0xC1 || lead > 0xF4) {
      *valid = false;
      return 0;
    }
    // The second byte's range: E0 and F0 would begin overlong forms, ED a
    // surrogate, F4 a character past U+10FFFF.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    for (unsigned k = 1; k <= more; ++k) {
      if (i + k == count) return i;
      unsigned char next = bytes[i + k];
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
        *valid = false;
        return 0;
      }
    }
    i += more + 1;
  }
  return i;
}

// As the runtime library's text mode reads a file, Ctrl-Z ends the data
// wherever it stands, after a NUL too (the filter drops NULs later). In
// UTF-16 the character U+001A does; in the other encodings the byte 0x1A,
// which no character of several bytes holds. Returns the bytes before it.
unsigned beforeCtrlZ(const unsigned char* bytes, unsigned count, plat::TextEncoding encoding) {
  bool wide = encoding == plat::kTextUtf16Le || encoding == plat::kTextUtf16Be;
  for (unsigned i = 0; i < count; i += wide ? 2 : 1) {
    if (!wide && bytes[i] == kCtrlZ) return i;
    if (wide && i + 1 < count) {
      unsigned unit = encoding == plat::kTextUtf16Le ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1];
      if (unit == static_cast<unsigned>(kCtrlZ)) return i;
    }
  }
  return count;
}

// A byte order mark names the encoding; without one, text that is valid
// UTF-8 is UTF-8 (what Notepad saves today), and anything else the system's
// ANSI code page (what older editors save). *count becomes the length of the
// whole characters after the mark, before a Ctrl-Z.
FileEncoding detectEncoding(const char* text, unsigned* count) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  if (hasPrefix(bytes, *count, "\xEF\xBB\xBF", 3)) {
    bool valid = false;
    unsigned length = beforeCtrlZ(bytes + 3, *count - 3, plat::kTextUtf8);
    *count = 3 + utf8Length(bytes + 3, length, &valid);
    return {plat::kTextUtf8, 3, "UTF-8 with byte order mark", valid};
  }
  bool bigEndian = hasPrefix(bytes, *count, "\xFE\xFF", 2);
  if (bigEndian || hasPrefix(bytes, *count, "\xFF\xFE", 2)) {
    plat::TextEncoding encoding = bigEndian ? plat::kTextUtf16Be : plat::kTextUtf16Le;
    *count -= *count % 2;
    *count = 2 + beforeCtrlZ(bytes + 2, *count - 2, encoding);
    // A high surrogate whose pair the read cut off is left out.
    if (*count >= 4) {
      unsigned lastHigh = bigEndian ? bytes[*count - 2] : bytes[*count - 1];
      if (lastHigh >= 0xD8 && lastHigh < 0xDC) *count -= 2;
    }
    return {encoding, 2, bigEndian ? "UTF-16 BE" : "UTF-16 LE", true};
  }
  *count = beforeCtrlZ(bytes, *count, plat::kTextProcessCodePage);
  bool ascii = true;
  for (unsigned i = 0; i < *count && ascii; ++i) ascii = bytes[i] < 0x80;
  if (ascii) return {plat::kTextProcessCodePage, 0, nullptr, true};
  bool valid = false;
  unsigned whole = utf8Length(bytes, *count, &valid);
  if (valid) {
    *count = whole;
    return {plat::kTextUtf8, 0, "UTF-8", true};
  }
  return {plat::kTextSystemCodePage, 0, "the system's ANSI code page", true};
}

// The start stops with the file's name: an option changed or left out in
// silence would start the application otherwise than its user asked.
void describeRefusedFile(const char* name, const char* why) {
  text::copy(gState.failureReason, "The options file ");
  text::append(gState.failureReason, name);
  text::append(gState.failureReason, why);
}

const char kUnconvertibleReason[] =
    " holds characters that this launcher's code page cannot represent, and the launcher does not change an option "
    "in silence. Remove them from the file, or use a launcher built in Unicode mode.";
const char kNoUtf8Reason[] =
    " begins with the byte order mark of UTF-8 but holds bytes that are no UTF-8, and the launcher does not guess "
    "its options. Save the file again as UTF-8.";

// Appends the options of the file name to the text. 0: no such file; 1: read
// (a read error adds nothing); -1: refused, the reason in failureReason (a
// character the process's code page lacks, or no UTF-8 after UTF-8's mark).
int appendOptionsFile(char* options, const char* name) {
  plat::File file = plat::openFileBytes(name);
  if (file == nullptr) return 0;
  logLine("Loading:\t%s\n", name);
  unsigned used = static_cast<unsigned>(text::length(options));
  // Options that already fill the limit leave no room for the file.
  unsigned room = used < kVmOptionsLimit ? kVmOptionsLimit - used : 0;
  int got = room > 0 ? plat::readFile(file, gFileBytes, 2 * room) : 0;
  plat::closeFile(file);
  options[used] = '\0';  // a read error, or a refusal, leaves the text as it was
  if (got <= 0) return 1;
  unsigned count = static_cast<unsigned>(got);
  FileEncoding found = detectEncoding(gFileBytes, &count);
  if (found.name != nullptr) logLine("Encoding:\t%s\n", found.name);
  if (!found.valid) {
    describeRefusedFile(name, kNoUtf8Reason);
    logLine("Error:\t\t%s\n", "The options file is marked as UTF-8 but is no UTF-8.");
    return -1;
  }
  // At most room characters land after the text: the byte after them, and
  // the blank filterOptions may add, are within the buffer. A longer file is
  // cut at the last whole character that fits, as the limit cuts a file of
  // single bytes: the part beyond the limit is not read, whatever its size.
  int converted = plat::toProcessCodePage(found.encoding, gFileBytes + found.bomLength, count - found.bomLength,
                                          options + used, room + 1);
  if (converted < 0) {
    options[used] = '\0';
    describeRefusedFile(name, kUnconvertibleReason);
    logLine("Error:\t\t%s\n", "The options file holds characters the code page cannot represent.");
    return -1;
  }
  unsigned length = static_cast<unsigned>(converted);
  if (length == 0) return 1;
  if (logIsOpen()) logFileLines(options + used, length);
  unsigned total = filterOptions(options, used, length);
  logLine("Options added:\t%s\n", options + used);
  if (total == 0 || options[total - 1] != ' ') {
    options[total] = ' ';
    options[total + 1] = '\0';
  }
  return 1;
}

}  // namespace

bool appendVmOptions(char* options, const char* exePath, int exeDirLength, const char* forRuntime) {
  static_assert(configBufferSize(CFG_VM_OPTIONS) == kVmOptionsLimit,
                "the configured options are limited as the whole text");
  if (readConfigStringTo(CFG_VM_OPTIONS, options, kArgsSize)) text::appendTo(options, kArgsSize, " ");
  // Within the limit of the whole text, as the files are.
  if (text::length(options) + text::length(forRuntime) < kVmOptionsLimit)
    text::appendTo(options, kArgsSize, forRuntime);
  char name[kPathSize] = {};
  if (!optionsFileName(exePath, name)) {
    logLine("Warning:\tOptions file name too long, not read: %s\n", name);
  } else if (appendOptionsFile(options, name) < 0) {
    return false;
  }
  char configured[configBufferSize(CFG_USER_OPTIONS_FILE)] = {};
  if (!readConfigString<CFG_USER_OPTIONS_FILE>(configured)) return true;
  char userName[kPathSize] = {};
  if (!substituteVars(userName, configured, exePath, exeDirLength) || !isFullPath(userName)) {
    logLine("Warning:\tUser options file not read, its name is no full path: %s\n", userName);
    return true;
  }
  return appendOptionsFile(options, userName) >= 0;
}
