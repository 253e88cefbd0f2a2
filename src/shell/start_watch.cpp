// The start watch: its setting, its time, and the capture of the child's
// standard error while it lasts (shell/start_watch.h).
#include "shell/start_watch.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "shell/output_end.h"
#include "shell/update_start.h"

namespace {

// Keeps the last kOutputTailSize - 1 bytes of what came through the pipe:
// the older ones make room for count new ones at once. A NUL byte (no text
// the report could show) is left out.
void keepErrorTail(const char* bytes, unsigned count) {
  char* tail = gState.errorTail;
  const unsigned capacity = kOutputTailSize - 1;
  if (count > capacity) {
    bytes += count - capacity;
    count = capacity;
    gState.errorTailCut = 1;
  }
  if (gState.errorTailLength + count > capacity) {
    const unsigned drop = gState.errorTailLength + count - capacity;
    for (unsigned j = drop; j < gState.errorTailLength; ++j) tail[j - drop] = tail[j];
    gState.errorTailLength -= drop;
    gState.errorTailCut = 1;
  }
  for (unsigned i = 0; i < count; ++i) {
    if (bytes[i] != '\0') tail[gState.errorTailLength++] = bytes[i];
  }
  tail[gState.errorTailLength] = '\0';
}

// Reads what the pipe holds, at most a pipe's buffer a call, so that a child
// that writes without pause cannot hold the launcher here.
void readCapture() {
  if (gState.errorCapture == nullptr) return;
  unsigned left = kErrorCapturePipeSize;
  unsigned available = 0;
  while (left > 0 && plat::pipeBytesAvailable(gState.errorCapture, &available) && available > 0) {
    char chunk[512];
    unsigned want = available < sizeof chunk ? available : static_cast<unsigned>(sizeof chunk);
    unsigned got = 0;
    if (!plat::readHandle(gState.errorCapture, chunk, want, &got) || got == 0) return;
    keepErrorTail(chunk, got);
    left = got < left ? left - got : 0;
  }
}

void closeCapture() {
  plat::closeHandle(gState.errorCapture);
  gState.errorCapture = nullptr;
}

void openCapture() {
  plat::Handle readEnd = nullptr;
  plat::Handle writeEnd = nullptr;
  if (!plat::createPipe(&readEnd, &writeEnd, kErrorCapturePipeSize)) {
    logLine("Warning:\t%s\n", "The application's standard error cannot be captured.");
    return;
  }
  // The child must not hold the read end: its writes would then wait for
  // ever once the launcher stops reading, instead of failing.
  if (!plat::makeNotInheritable(readEnd)) {
    plat::closeHandle(readEnd);
    plat::closeHandle(writeEnd);
    logLine("Warning:\t%s\n", "The application's standard error cannot be captured.");
    return;
  }
  gState.errorCapture = readEnd;
  gState.errorCaptureWriteEnd = writeEnd;
  gState.errorCaptured = 1;
}

void endWatch(const char* why) {
  gState.watching = 0;
  closeCapture();
  logLine("Start watch:\t%s\n", why);
}

}  // namespace

bool readStartWatch() {
  return !gState.consoleLauncher && readConfigBool(CFG_START_WATCH) && !gState.switches.dontWait;
}

void beginStartWatch() {
  uint64_t size = 0;
  gState.outputLogStart = gState.outputLog != nullptr && plat::fileSize(gState.outputLogPath, &size) ? size : 0;
  gState.watching = gState.startWatch;
  gState.watchStartedAt = plat::tickCount();
  gState.errorCaptured = 0;
  gState.errorTailLength = 0;
  gState.errorTailCut = 0;
  text::clear(gState.errorTail);
  if (gState.watching && gState.outputLog == nullptr) openCapture();
}

void dropStartWatch() {
  logLine("Warning:\t%s\n", "No start watch: the launcher's window or timer cannot be made.");
  gState.startWatch = 0;
  gState.watching = 0;
  gState.errorCaptured = 0;
  plat::closeHandle(gState.errorCaptureWriteEnd);
  gState.errorCaptureWriteEnd = nullptr;
  closeCapture();
}

void continueStartWatch() {
  static_assert(kStartWatchMs == 60000, "the log line names the watch's time");
  readCapture();
  if (gState.childShowedWindow) {
    endWatch("the application showed a window");
    acceptTrialUpdate();
  } else if (plat::tickCount() - gState.watchStartedAt >= kStartWatchMs) {
    endWatch("no window within 60 s, the application runs on");
    acceptTrialUpdate();
  }
}

void finishStartWatch() {
  // A failed start's report reads the last-error code, which the read of a
  // pipe without a writer would replace (109, the pipe has been ended).
  const unsigned code = plat::lastError();
  readCapture();
  closeCapture();
  plat::setLastError(code);
}

void appendCapturedError(char (&reason)[kMessageSize]) {
  if (!gState.errorCaptured) return;
  const char kIntroduction[] = " The end of its standard error:\n\n";
  char lines[kMessageSize] = {};
  const size_t room = roomUnderMessage(reason);
  const size_t forLines = room > sizeof kIntroduction - 1 ? room - (sizeof kIntroduction - 1) : 0;
  if (appendOutputLines(lines, gState.errorTail, !gState.errorTailCut, forLines) == 0) {
    text::append(reason, " It wrote nothing to its standard error.");
    return;
  }
  text::append(reason, kIntroduction);
  text::append(reason, lines);
}
