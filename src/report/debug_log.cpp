#include "report/debug_log.h"

#include <cstdarg>

#include "platform/platform.h"
#include "platform/text.h"
#include "report/user_folder.h"
#include "state/launcher_state.h"

namespace {

const char kLogFileName[] = "\\" QVN_DEBUG_LOG_NAME;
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

namespace {
// The executable's folder and "\quorvane.log"; false when that does not fit
// the path buffer (a folder longer than 246 characters).
bool besideExecutable(char (&path)[kPathSize], const char* exePath, int exeDirLength) {
  return text::appendPart(path, exePath, static_cast<size_t>(exeDirLength < 0 ? 0 : exeDirLength)) &&
         text::append(path, kLogFileName);
}

// The place of a log that the executable's folder cannot take (a per-machine
// install): <the user's folder>\<the executable's name without its
// extension>\quorvane.log, its folders made; false when any of it cannot be
// had (makeUserFolder, a folder that is a link, a path that does not fit).
bool inLocalAppData(char (&path)[kPathSize], const char* exePath, int exeDirLength) {
  const char* name = exePath + (exeDirLength < 0 ? 0 : exeDirLength + 1);
  const char* dot = text::findLastChar(name, '.');
  size_t nameLength = dot != nullptr && dot != name ? static_cast<size_t>(dot - name) : text::length(name);
  if (nameLength == 0 || !makeUserFolder(path)) return false;
  if (!text::append(path, "\\") || !text::appendPart(path, name, nameLength) || !plat::makePlainDirectory(path)) {
    return false;
  }
  return text::append(path, kLogFileName);
}
}  // namespace

void openDebugLog(const char* tail, const char* exePath, int exeDirLength) {
  char variable[kSystemTextSize] = {};
  // A value too long for the buffer reads as empty: it cannot ask for the log.
  plat::getEnv("Quorvane", variable, sizeof variable);
  bool wanted = gState.switches.debug || text::contains(variable, "debug");
  if (!wanted) return;
  // Asking for the log never stops the start: when the executable's folder
  // cannot take it, it goes to the user's local application data; when no
  // place can, the start goes on without it.
  char path[kPathSize] = {};
  bool moved = false;
  if (besideExecutable(path, exePath, exeDirLength)) gState.logFile = plat::openAppendStream(path);
  if (gState.logFile == nullptr) {
    text::clear(path);
    if (inLocalAppData(path, exePath, exeDirLength)) gState.logFile = plat::openAppendStream(path);
    // What the failed attempts left says nothing about a later fault.
    plat::setLastError(plat::kErrorSuccess);
    if (gState.logFile == nullptr) return;
    moved = true;
  }
  gState.debugAll = (gState.switches.debugAll || text::contains(variable, "debug-all")) ? 1 : 0;
  logLine("\n\nVersion:\t%s\n", kLauncherVersion);
  logLine("CmdLine:\t%s %s\n", exePath, tail);
  if (moved) logLine("Log file:\t%s (the executable's folder cannot be written)\n", path);
}

void closeDebugLog() {
  if (gState.logFile == nullptr) return;
  plat::closeStream(gState.logFile);
  gState.logFile = nullptr;
}
