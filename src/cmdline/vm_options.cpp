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
    unsigned length = filterOptions(options, used, static_cast<unsigned>(got));
    if (length == 0 || options[length - 1] != ' ') {
      options[length] = ' ';
      options[length + 1] = '\0';
    }
  } else {
    options[used] = '\0';  // a read error leaves the text as it was
  }
  plat::closeTextFile(file);
}
