#include "shell/output_log.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "config/environment.h"
#include "config/substitute_vars.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "shell/output_end.h"
#include "shell/start_watch.h"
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
  return (gState.outputLog != nullptr || gState.watching) && gState.childExitCode != 0 && !gState.childShowedWindow &&
         plat::processHasEnded(gState.child.process);
}

namespace {

// What this start wrote to the log: its end, none of it from before the
// start (an earlier run's lines would pass for this one's).
void appendOutputLogEnd(char (&reason)[kMessageSize]) {
  char tail[kOutputTailSize] = {};
  int got = plat::readFileEnd(gState.outputLogPath, gState.outputLogStart, tail, sizeof tail);
  uint64_t size = 0;
  const bool fromStart = plat::fileSize(gState.outputLogPath, &size) && size - gState.outputLogStart < sizeof tail;
  char lines[kMessageSize] = {};
  const char kIntroduction[] = " The end of its output, from ";
  // The introduction, the path and ":\n\n" come before the lines.
  const size_t before = sizeof kIntroduction - 1 + text::length(gState.outputLogPath) + 3;
  const size_t room = roomUnderMessage(reason);
  if (got <= 0 || appendOutputLines(lines, tail, fromStart, room > before ? room - before : 0) == 0) {
    text::append(reason, " It wrote nothing to ");
    text::append(reason, gState.outputLogPath);
    text::append(reason, ".");
    return;
  }
  text::append(reason, kIntroduction);
  text::append(reason, gState.outputLogPath);
  text::append(reason, ":\n\n");
  text::append(reason, lines);
}

}  // namespace

void describeEarlyEnd(char (&reason)[kMessageSize]) {
  text::copy(reason, "The application ended with exit code ");
  text::appendExitCode(reason, gState.childExitCode);
  text::append(reason, " before it showed a window.");
  if (gState.outputLog != nullptr) {
    appendOutputLogEnd(reason);
  } else {
    appendCapturedError(reason);
  }
}
