#include "cmdline/vm_options.h"

#include "config/config_table.h"
#include "config/config_resources.h"
#include "config/debug_log.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "state/launcher_state.h"

namespace {
const char kOptionsFileSuffix[] = "qvn.ini";
const size_t kReplacedCharacters = 3;  // the executable's "exe"

// The options file's name in name (kPathSize bytes); false when it does not fit.
bool optionsFileName(const char* exePath, char (&name)[kPathSize]) {
  size_t length = text::length(exePath);
  if (length < kReplacedCharacters) return false;
  return text::appendPart(name, exePath, length - kReplacedCharacters) && text::append(name, kOptionsFileSuffix);
}
}  // namespace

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

void appendVmOptions(char* options, const char* exePath) {
  static_assert(configBufferSize(CFG_VM_OPTIONS) == kVmOptionsLimit, "the configured options are limited as the whole text");
  if (readConfigStringTo(CFG_VM_OPTIONS, options, kArgsSize)) text::appendTo(options, kArgsSize, " ");
  char name[kPathSize] = {};
  if (!optionsFileName(exePath, name)) {
    logLine("Warning:\tOptions file name too long, not read: %s\n", name);
    return;
  }
  plat::File file = plat::openTextFile(name);
  if (file == nullptr) return;
  logLine("Loading:\t%s\n", name);
  unsigned used = static_cast<unsigned>(text::length(options));
  // Configured options that already fill the limit leave no room for the file.
  unsigned room = used < kVmOptionsLimit ? kVmOptionsLimit - used : 0;
  int got = room > 0 ? plat::readTextFile(file, options + used, room) : 0;
  if (got > 0) {
    // The byte after the text is within the buffer: room stops short of it.
    if (logIsOpen()) logFileLines(options + used, static_cast<unsigned>(got));
    unsigned length = filterOptions(options, used, static_cast<unsigned>(got));
    logLine("Options added:\t%s\n", options + used);
    if (length == 0 || options[length - 1] != ' ') {
      options[length] = ' ';
      options[length + 1] = '\0';
    }
  } else {
    options[used] = '\0';  // a read error leaves the text as it was
  }
  plat::closeTextFile(file);
}
