#include "shell/child_process.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "state/launcher_state.h"

bool startChild(unsigned* exitCode) {
  gState.child = plat::ProcessInfo{};
  // The system's limit: 32766 characters start, one more fails (platform.h).
  char commandLine[kSystemTextSize] = {};
  bool whole = text::append(commandLine, "\"") && text::append(commandLine, gState.launcherPath) &&
               text::append(commandLine, "\" ") && text::append(commandLine, gState.launcherArgs);
  if (!whole) {
    // A cut command line would start the application with other arguments
    // than those prepared: refuse it, with the system's code for a name or
    // command that is too long.
    plat::setLastError(plat::kErrorFilenameExcedRange);
    text::copy(gState.failureReason, kCommandLineTooLongReason);
    *exitCode = static_cast<unsigned>(-1);
    return false;
  }
  gState.childShowedWindow = 0;
  // The output log takes both streams; the start watch's capture only the
  // standard error.
  plat::Handle errorOutput = gState.outputLog != nullptr ? gState.outputLog : gState.errorCaptureWriteEnd;
  bool started = plat::createProcess(commandLine, gState.priorityClass, gState.handOffInput, gState.outputLog,
                                     errorOutput, &gState.child);
  // The child holds its own write end now: the pipe breaks when it has gone.
  plat::closeHandle(gState.errorCaptureWriteEnd);
  gState.errorCaptureWriteEnd = nullptr;
  if (!started) {
    gState.child = plat::ProcessInfo{};
    *exitCode = static_cast<unsigned>(-1);
    return false;
  }
  *exitCode = 0;
  return true;
}

void releaseChild() {
  plat::closeHandle(gState.child.thread);
  plat::closeHandle(gState.child.process);
}
