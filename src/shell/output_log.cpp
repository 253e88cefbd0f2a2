#include "shell/output_log.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "config/environment.h"
#include "config/substitute_vars.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "state/launcher_state.h"

namespace {

// "output.log" keeps its older generation as "output.old.log" (a name that
// still opens in an editor); a name without an extension gets ".old".
bool olderGenerationName(const char* path, char (&older)[kPathSize]) {
  const char* dot = text::findLastChar(path, '.');
  const char* slash = text::findLastChar(path, '\\');
  if (dot == nullptr || (slash != nullptr && dot < slash))
    return text::copy(older, path) && text::append(older, ".old");
  return text::appendPart(older, path, static_cast<size_t>(dot - path)) && text::append(older, ".old") &&
         text::append(older, dot);
}

// Makes every folder of the path above the file, from the root down; a
// folder that cannot be made shows when the file cannot be opened.
void makeFolders(const char* path) {
  char folder[kPathSize] = {};
  // The root is not made: "C:\" or "\\server\share\".
  const char* at = path + 2;
  if (path[0] == '\\') {
    at = text::findChar(path + 2, '\\');
    if (at != nullptr) at = text::findChar(at + 1, '\\');
  }
  while (at != nullptr && (at = text::findChar(at + 1, '\\')) != nullptr) {
    text::clear(folder);
    text::appendPart(folder, path, static_cast<size_t>(at - path));
    plat::makeDirectory(folder);
  }
}

void keepBelowLimit(const char* path) {
  uint64_t size = 0;
  if (!plat::fileSize(path, &size) || size <= kOutputLogLimit) return;
  char older[kPathSize] = {};
  if (olderGenerationName(path, older) && plat::replaceFile(path, older))
    logLine("Output log:\tolder output moved to %s\n", older);
}

// The last lines of text, from a line start on: at most kOutputTailLines,
// a line cut by the read left out.
const char* lastLines(char* tail, bool fromFileStart) {
  size_t n = text::length(tail);
  while (n > 0 && (tail[n - 1] == '\n' || tail[n - 1] == '\r')) tail[--n] = '\0';
  const char* start = tail;
  if (!fromFileStart) {
    const char* firstBreak = text::findChar(tail, '\n');
    start = firstBreak != nullptr ? firstBreak + 1 : tail + n;
  }
  int lines = 0;
  for (const char* p = tail + n; p > start; --p) {
    if (p[-1] == '\n' && ++lines == kOutputTailLines) return p;
  }
  return start;
}

}  // namespace

void openOutputLog(const char* exePath, int exeDirLength) {
  char configured[configBufferSize(CFG_OUTPUT_LOG)] = {};
  if (!readConfigString<CFG_OUTPUT_LOG>(configured)) return;
  if (!substituteVars(gState.outputLogPath, configured, exePath, exeDirLength) || !isFullPath(gState.outputLogPath)) {
    logLine("Warning:\tOutput log not opened, its name is no full path: %s\n", gState.outputLogPath);
    text::clear(gState.outputLogPath);
    return;
  }
  makeFolders(gState.outputLogPath);
  keepBelowLimit(gState.outputLogPath);
  gState.outputLog = plat::openInheritableAppendFile(gState.outputLogPath);
  if (gState.outputLog == nullptr) {
    logLine("Warning:\tOutput log cannot be opened: %s\n", gState.outputLogPath);
    text::clear(gState.outputLogPath);
    return;
  }
  logLine("Output log:\t%s\n", gState.outputLogPath);
}

bool childFailedBeforeItsWindow() {
  return gState.outputLog != nullptr && gState.childExitCode != 0 && !gState.childShowedWindow &&
         plat::processHasEnded(gState.child.process);
}

void describeOutputLogEnd(char (&reason)[kMessageSize]) {
  text::copy(reason, "The application ended with exit code ");
  text::appendExitCode(reason, gState.childExitCode);
  text::append(reason, " before it showed a window.");
  char tail[kOutputTailSize + 1] = {};
  int got = plat::readFileEnd(gState.outputLogPath, tail, sizeof tail);
  uint64_t size = 0;
  bool wholeFile = plat::fileSize(gState.outputLogPath, &size) && size <= kOutputTailSize;
  const char* lines = got > 0 ? lastLines(tail, wholeFile) : "";
  if (lines[0] == '\0') {
    text::append(reason, " It wrote nothing to ");
    text::append(reason, gState.outputLogPath);
    text::append(reason, ".");
    return;
  }
  text::append(reason, " The end of its output, from ");
  text::append(reason, gState.outputLogPath);
  text::append(reason, ":\n\n");
  text::append(reason, lines);
}
