#include "shell/hand_off.h"

#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "shell/command_line_tail.h"
#include "shell/hand_off_line.h"
#include "state/switches.h"

namespace {

// The whole command line in UTF-8: up to three bytes for each of its
// characters.
const unsigned kCommandLineUtf8Size = 3 * plat::kMostCommandLineLength + 1;

bool pipeNameFor(const char* mutexName, char (&name)[kPathSize]) {
  char sid[kUserSidSize] = {};
  if (!plat::currentUserSid(sid, sizeof sid)) return false;
  return handOffPipeName(name, mutexName, sid, plat::currentSessionId());
}

// The line of this start: its tail in UTF-8, the switches removed.
bool encodeOwnArguments(char (&line)[kHandOffLineSize]) {
  static char commandLine[kCommandLineUtf8Size];
  if (!plat::commandLineUtf8(commandLine, sizeof commandLine)) return false;
  char* tail = const_cast<char*>(commandLineTail(commandLine));
  if (text::lengthUpTo(tail, kHandOffLineSize) >= kHandOffLineSize) return false;
  removeSwitches(tail);
  return encodeHandOffLine(line, tail);
}

bool handToRunningInstance(const char* mutexName) {
  char name[kPathSize] = {};
  if (!pipeNameFor(mutexName, name)) {
    // The first start could not have listened either.
    logLine("Hand-off:\t%s\n", "No pipe name (the user's SID is unknown); the arguments are not handed on.");
    return true;
  }
  static char line[kHandOffLineSize];
  if (!encodeOwnArguments(line)) {
    logLine("Error:\t\t%s\n", "Arguments too long to hand off.");
    text::copy(gState.failureReason, kHandOffTooLongReason);
    return true;
  }
  logLine("Hand-off pipe:\t%s\n", name);
  char answer = 0;
  switch (plat::sendToPipe(name, line, static_cast<unsigned>(text::length(line)), kHandOffConnectMs, kHandOffAnswerMs,
                           &answer)) {
    case plat::kPipeAnswered:
      logLine("Hand-off:\t%s\n", answer == kHandOffTaken ? "The running instance took the arguments."
                                                         : "The running instance dropped the arguments.");
      return true;
    case plat::kPipeNotOurs:
      // Someone else made a pipe of the name: it gets nothing, and the
      // running instance stays the only one.
      logLine("Hand-off:\t%s\n", "The pipe is not the current user's; nothing was sent.");
      return true;
    case plat::kPipeNoServer:
    case plat::kPipeNoAnswer:
      break;
  }
  logLine("Hand-off:\t%s\n", "No running instance answered; starting the application.");
  return false;
}

void listenForLaterStarts(const char* mutexName) {
  char name[kPathSize] = {};
  if (!pipeNameFor(mutexName, name)) {
    logLine("Hand-off:\t%s\n", "No pipe name (the user's SID is unknown); later starts' arguments are not taken.");
    return;
  }
  logLine("Hand-off pipe:\t%s\n", name);
  gState.handOffPipe = plat::listenOnPipe(name, kHandOffLineSize);
  if (gState.handOffPipe == nullptr) {
    // A name that someone else holds: later starts will find that they
    // do not reach this instance (the pipe is not theirs, or not answered).
    logLine("Hand-off:\t%s\n", "The pipe cannot be made (its name is taken); later starts' arguments are not taken.");
    return;
  }
  if (!plat::createInputPipe(&gState.handOffInput, &gState.handOffInputWrite, kHandOffQueueSize)) {
    logLine("Hand-off:\t%s\n", "No input pipe for the application; later starts' arguments are not taken.");
    plat::closeHandle(gState.handOffPipe);
    gState.handOffPipe = nullptr;
  }
}

// A line of the hand-off's form: its line feed at its end, and only there.
bool isOneLine(const char* message, unsigned length) {
  if (length == 0 || message[length - 1] != '\n') return false;
  for (unsigned i = 0; i + 1 < length; ++i) {
    if (message[i] == '\n' || message[i] == '\0') return false;
  }
  return true;
}

bool queueLine(const char* message, unsigned length) {
  if (length > kHandOffQueueSize - gState.handOffQueued) return false;
  for (unsigned i = 0; i < length; ++i) gState.handOffQueue[gState.handOffQueued + i] = message[i];
  gState.handOffQueued += length;
  return true;
}

// As much of the queue as the application's input takes now.
void writeQueue() {
  if (gState.handOffQueued == 0) return;
  int taken = plat::writeWithoutWaiting(gState.handOffInputWrite, gState.handOffQueue, gState.handOffQueued);
  if (taken < 0) {
    logLine("Hand-off:\tThe application's input is closed; %d bytes dropped.\n",
            static_cast<int>(gState.handOffQueued));
    gState.handOffQueued = 0;
    return;
  }
  unsigned rest = gState.handOffQueued - static_cast<unsigned>(taken);
  for (unsigned i = 0; i < rest; ++i) gState.handOffQueue[i] = gState.handOffQueue[static_cast<unsigned>(taken) + i];
  gState.handOffQueued = rest;
}

}  // namespace

const InstanceHandOff kInstanceHandOff = {handToRunningInstance, listenForLaterStarts};

void serveHandOff() {
  if (gState.handOffPipe == nullptr) return;
  static char message[kHandOffLineSize];
  for (int i = 0; i < kHandOffsPerTick; ++i) {
    unsigned length = 0;
    const plat::PipeEvent event = plat::pollPipe(gState.handOffPipe, message, sizeof message, &length);
    if (event == plat::kPipeIdle) break;
    const bool taken = event == plat::kPipeMessage && isOneLine(message, length) && queueLine(message, length);
    plat::answerPipeClient(gState.handOffPipe, taken ? kHandOffTaken : kHandOffDropped);
    if (taken) {
      // The later start let this launcher take the foreground: the
      // application may now bring its window to the front itself when the
      // line reaches it, instead of only flashing its taskbar button.
      plat::allowForeground(gState.child.processId);
      logLine("Hand-off:\t%d bytes for the application.\n", static_cast<int>(length));
    } else {
      logLine("Hand-off:\t%d bytes dropped (no room, or no line).\n", static_cast<int>(length));
    }
  }
  writeQueue();
}
