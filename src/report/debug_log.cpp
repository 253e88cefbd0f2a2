#include "report/debug_log.h"

#include <cstdarg>

#include "platform/platform.h"
#include "platform/text.h"
#include "state/launcher_state.h"

namespace {

const char kLogFileName[] = "\\quorvane.log";
// The version the log's header names, fixed for those who read the logs; the
// product's own version is the one of CMakeLists.txt's project() (the tool's
// --version, the package).
const char kLauncherVersion[] = "3.50";

void writeText(const char* value) {
  plat::writeStream(gState.logFile, value, static_cast<unsigned>(text::length(value)));
}

// A formatter of our own: it writes each piece straight to the stream, so a
// line of any length needs no buffer and nothing is cut.
void writeFormatted(const char* format, va_list args) {
  const char* run = format;
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      ++p;
      continue;
    }
    plat::writeStream(gState.logFile, run, static_cast<unsigned>(p - run));
    char kind = p[1];
    if (kind == 's') {
      // The callers start the list; the analyzer does not follow it here.
      const char* value = va_arg(args, const char*);  // NOLINT(clang-analyzer-valist.Uninitialized)
      writeText(value != nullptr ? value : "");
    } else if (kind == 'd') {
      char number[24] = {};
      text::appendInt(number, va_arg(args, int));  // NOLINT(clang-analyzer-valist.Uninitialized)
      writeText(number);
    } else if (kind == '%') {
      writeText("%");
    } else {
      // Not a conversion we know: write it as it stands.
      plat::writeStream(gState.logFile, p, kind == '\0' ? 1 : 2);
    }
    p += (kind == '\0') ? 1 : 2;
    run = p;
  }
  plat::writeStream(gState.logFile, run, static_cast<unsigned>(p - run));
}

}  // namespace

bool logIsOpen() { return gState.logFile != nullptr; }

namespace {
bool logIsDetailed() { return gState.logFile != nullptr && gState.debugAll != 0; }
}  // namespace

void logLine(const char* format, ...) {
  if (!logIsOpen()) return;
  va_list args;
  va_start(args, format);
  writeFormatted(format, args);
  va_end(args);
}

void logDetail(const char* format, ...) {
  if (!logIsDetailed()) return;
  va_list args;
  va_start(args, format);
  writeFormatted(format, args);
  va_end(args);
}

int openDebugLog(const char* tail, const char* exePath, int exeDirLength) {
  char variable[kSystemTextSize] = {};
  // A value too long for the buffer reads as empty: it cannot ask for the log.
  plat::getEnv("Quorvane", variable, sizeof variable);
  bool wanted = gState.switches.debug || text::contains(variable, "debug");
  if (wanted) {
    char path[kPathSize] = {};
    // The directory part plus "\quorvane.log" must fit the path buffer: a
    // directory longer than 246 characters gets no log and fails the start,
    // as any other log that cannot be opened (the user asked for it).
    if (!text::appendPart(path, exePath, static_cast<size_t>(exeDirLength < 0 ? 0 : exeDirLength)) ||
        !text::append(path, kLogFileName)) {
      plat::setLastError(plat::kErrorFilenameExcedRange);  // for the report
      return 0;
    }
    gState.logFile = plat::openAppendStream(path);
    if (gState.logFile == nullptr) return 0;
    gState.debugAll = (gState.switches.debugAll || text::contains(variable, "debug-all")) ? 1 : 0;
  }
  if (gState.logFile != nullptr) {
    logLine("\n\nVersion:\t%s\n", kLauncherVersion);
    logLine("CmdLine:\t%s %s\n", exePath, tail);
  }
  return 1;
}

void closeDebugLog() {
  if (gState.logFile == nullptr) return;
  plat::closeStream(gState.logFile);
  gState.logFile = nullptr;
}
