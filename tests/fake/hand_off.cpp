// The hand-off of a second start's arguments: the pipes of other instances,
// the launcher's own listening pipe with its clients, and the child's input.
#include "fake/world.h"

using namespace fake::detail;

namespace fake {

// Simulates how a second start hands its arguments to a running instance, and the input pipe of
// the child, with World as the shared state. The functions in fake let a test set outcomes, queue
// messages and read back what was recorded; those in plat use up or extend that state. Incoming
// messages wait in a queue until pollPipe takes them one by one, while sendToPipe finds its server
// by name and plays the outcome set for it.
void setCommandLineUtf8(const std::string& line) {
  world().commandLineUtf8 = line;
  world().commandLineUtf8Set = true;
}

void setUser(const std::string& sid, unsigned sessionId) {
  world().userSid = sid;
  world().sessionId = sessionId;
}

// Adding the same name again replaces its outcome. The answer matters only with kPipeAnswered.
void addPipeServer(const std::string& name, plat::PipeSend outcome, char answer) {
  world().pipeServers[name] = {static_cast<int>(outcome), answer};
}

const std::vector<std::string>& messagesSent() { return world().sentMessages; }

void failListenOnPipe(unsigned error) { world().listenError = error; }

const std::string& listeningPipeName() { return world().listeningName; }

void connectClient(const std::string& message) { world().clientMessages.push_back(message); }

const std::string& pipeAnswers() { return world().pipeAnswers; }

const std::vector<unsigned>& foregroundAllowed() { return world().foregroundAllowed; }

const std::string& childInput() { return world().childInput; }

// A total that writeWithoutWaiting uses up, not a size per write; a negative value means no limit.
void setChildInputRoom(long bytes) { world().inputRoom = bytes; }

void breakChildInput() { world().inputBroken = true; }

}  // namespace fake

namespace plat {

bool commandLineUtf8(char* buf, unsigned size) {
  const World& w = world();
  bool cut = false;
  // The separate flag lets a test set an empty UTF-8 line; without it the ordinary command line is
  // used.
  copyCut(w.commandLineUtf8Set ? w.commandLineUtf8 : w.commandLine, buf, size, &cut);
  // A line that does not fit is emptied, so no caller can act on half of the arguments.
  if (cut && size > 0) buf[0] = '\0';
  return !cut;
}

bool currentUserSid(char* buf, unsigned size) {
  bool cut = false;
  copyCut(world().userSid, buf, size, &cut);
  // An empty SID stands for a failed query, so a test makes this call fail with setUser.
  return !world().userSid.empty() && !cut;
}

unsigned currentSessionId() { return world().sessionId; }

Handle listenOnPipe(const char* name, unsigned) {
  World& w = world();
  if (armedFailure(w.listenError)) return nullptr;
  // Recorded as a problem, yet the new name still takes over. closeHandle clears the name, after
  // which listening again is in order.
  if (!w.listeningName.empty()) problem("listenOnPipe: a second pipe (one per process)");
  w.listeningName = orEmpty(name);
  return newHandle(HandleRecord{fake::kNamedPipeHandle, true, false, -1, 0, "", ""});
}

PipeEvent pollPipe(Handle pipe, char* buf, unsigned size, unsigned* length) {
  World& w = world();
  *length = 0;
  if (handleOfKind(pipe, "pollPipe", {fake::kNamedPipeHandle}, "is no listening pipe", 6) == nullptr) return kPipeIdle;
  if (w.clientMessages.empty()) return kPipeIdle;
  std::string message = w.clientMessages.front();
  // Taken off the queue before its size is checked, so a message that is too long is refused once
  // and not offered again. One of exactly size bytes fits, as no terminator is added.
  w.clientMessages.erase(w.clientMessages.begin());
  if (message.size() > size) return kPipeRefused;
  std::copy(message.begin(), message.end(), buf);
  *length = static_cast<unsigned>(message.size());
  return kPipeMessage;
}

// Answers to all clients are joined in one string, in the order given.
void answerPipeClient(Handle, char answer) { world().pipeAnswers += answer; }

PipeSend sendToPipe(const char* name, const char* message, unsigned length, unsigned, unsigned, char* answer) {
  World& w = world();
  // Noted before the lookup, so names without a server are listed too.
  w.pipeNamesTried.push_back(orEmpty(name));
  auto server = w.pipeServers.find(orEmpty(name));
  if (server == w.pipeServers.end()) return kPipeNoServer;
  const PipeSend outcome = static_cast<PipeSend>(server->second.first);
  // In these two cases nothing was delivered, so the message must not appear in messagesSent.
  if (outcome == kPipeNoServer || outcome == kPipeNotOurs) return outcome;
  w.sentMessages.emplace_back(message, length);
  // With other outcomes *answer keeps the caller's value.
  if (outcome == kPipeAnswered) *answer = server->second.second;
  return outcome;
}

bool createInputPipe(Handle* readEnd, Handle* writeEnd, unsigned) {
  // Shares its armed error with createPipe, so failCreatePipe reaches both.
  if (armedFailure(world().createPipeError)) return false;
  *readEnd = newHandle(HandleRecord{fake::kInputReadEnd, true, true, -1, 0, "", ""});
  *writeEnd = newHandle(HandleRecord{fake::kInputWriteEnd, true, false, -1, 0, "", ""});
  return true;
}

void allowForeground(unsigned processId) { world().foregroundAllowed.push_back(processId); }

// Takes what fits and returns that count: with room for 5, a write of 8 returns 5 and the next
// returns 0. So 0 means full for now, while -1 means a broken pipe or a wrong handle.
int writeWithoutWaiting(Handle writeEnd, const char* data, unsigned count) {
  World& w = world();
  if (handleOfKind(writeEnd, "writeWithoutWaiting", {fake::kInputWriteEnd}, "is no input pipe's write end", 6) ==
          nullptr ||
      w.inputBroken)
    return -1;
  unsigned take = w.inputRoom < 0 ? count : static_cast<unsigned>(std::min<long>(w.inputRoom, count));
  w.childInput.append(data, take);
  if (w.inputRoom >= 0) w.inputRoom -= take;
  return static_cast<int>(take);
}

}  // namespace plat
