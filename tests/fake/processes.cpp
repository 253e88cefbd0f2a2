// Started programs: their scripts, their lives and their exit codes.
#include <algorithm>
#include <stdexcept>

#include "fake/world.h"

using namespace fake::detail;

namespace {

// The system refuses a longer command line.
const std::size_t kMaxCommandLine = plat::kMostCommandLineLength;

// The program of a command line: the quoted first token, else up to a blank.
std::string programOf(const std::string& commandLine) {
  // The search starts after leading blanks, so a line of blanks gives an empty program. A quoted
  // token may hold blanks itself: "C:\a b\x.exe" -v gives C:\a b\x.exe. Without a closing quote
  // the rest of the line is the program.
  size_t i = commandLine.find_first_not_of(" \t");
  if (i == std::string::npos) return "";
  if (commandLine[i] == '"') {
    size_t end = commandLine.find('"', i + 1);
    return commandLine.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
  }
  size_t end = commandLine.find_first_of(" \t", i);
  return commandLine.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

// What the program of commandLine does, in *behaviour. Returns the error that
// keeps it from starting, 0 when it starts: the script's start error, or for
// a program without a script 2 (no such file) or 5 (a directory).
unsigned chooseBehaviour(const std::string& commandLine, fake::ProcessScript* behaviour) {
  World& w = world();
  std::string program = programOf(commandLine);
  ParsedPath programPath;
  if (!parsePath(program, &programPath)) return kErrFileNotFound;
  std::string key = pathKey(programPath);
  std::string arguments = commandLine.substr(std::min(commandLine.size(), program.size()));
  // Scripts tied to an argument text come before the program's general script, and the first match
  // in the order they were added wins. Two texts that both occur in one command line are therefore
  // decided by that order.
  for (const auto& entry : w.argumentScripts) {
    if (entry.first.first == key && arguments.find(entry.first.second) != std::string::npos) {
      *behaviour = entry.second;
      return behaviour->startError;
    }
  }
  // A scripted program needs no file in the tree: this return comes before the node is looked up.
  auto script = w.scripts.find(key);
  if (script != w.scripts.end()) {
    *behaviour = script->second;
    return behaviour->startError;
  }
  // Without a script *behaviour stays as the caller made it, so an existing file starts with a
  // default ProcessScript.
  FsNode* node = findNode(programPath);
  if (node == nullptr) return kErrFileNotFound;
  return node->directory ? kErrAccessDenied : 0;
}

// Closed handles stay in the world's map with open cleared, so both flags have to be tested.
std::vector<plat::Handle> inheritableHandles() {
  std::vector<plat::Handle> result;
  for (const auto& h : world().handles)
    if (h.second.open && h.second.inheritable) result.push_back(opaque<plat::Handle>(h.first));
  return result;
}

// A started process holds the write end of every pipe it inherited, and
// writes its output to its standard output when that is such a write end.
// A write to a standard handle: to the pipe when it is an inheritable write
// end whose reader is there, to the file's end when it is an inheritable file
// handle of openInheritableAppendFile.
void writeTo(const HandleRecord* handle, const std::string& text) {
  World& w = world();
  if (handle != nullptr && handle->kind == fake::kPipeWriteEnd && handle->inheritable && w.pipes[handle->pipe].readOpen)
    w.pipes[handle->pipe].data += text;
  if (handle != nullptr && handle->kind == fake::kFileHandle && handle->inheritable) {
    // The file is looked up by key at each write; when its node is gone from the tree, the text is
    // dropped.
    auto file = w.nodes.find(handle->fileKey);
    if (file != w.nodes.end()) file->second.content += text;
  }
}

void connectPipes(unsigned processId, const std::vector<plat::Handle>& inherited, const HandleRecord* output,
                  const HandleRecord* error, const fake::ProcessScript& script) {
  World& w = world();
  // The process becomes a holder of each inherited write end, not just the one used as its
  // standard output. endProcessNow takes it out again.
  for (plat::Handle handle : inherited) {
    const HandleRecord& h = w.handles[idOf(handle)];
    if (h.kind == fake::kPipeWriteEnd) w.pipes[h.pipe].holders.insert(processId);
  }
  // All scripted output is written at the start, before the first poll, whatever activePolls says.
  writeTo(output, script.output);
  writeTo(error, script.errorOutput);
}

// Shows the scripted window and ends the process when the polls made so far
// call for it.
void advanceProcess(Process& p) {
  if (p.ended) return;
  // The window comes before the end is checked: when both fall on the same poll, it is inserted
  // and endProcessNow removes it at once. windowShown keeps later polls from inserting a second
  // one.
  if (p.script.showsWindow && !p.windowShown && p.polls >= p.script.windowAfterPolls) {
    p.windowShown = true;
    fake::WindowInfo info;
    info.title = p.script.windowTitle;
    info.processId = p.id;
    info.visible = p.script.windowVisible;
    insertWindow(info, true);
  }
  // createProcess calls this with polls at 0, so a script with activePolls 0 has ended before
  // createProcess returns.
  if (!p.script.neverEnds && p.polls >= p.script.activePolls) endProcessNow(p.id, p.script.exitCode);
}

Process* processOf(plat::Handle handle, const char* function) {
  // A thread handle is accepted too and leads to the process it was made with, as both records
  // carry the same processId.
  HandleRecord* record = handleOfKind(handle, function, {fake::kProcessHandle, fake::kThreadHandle},
                                      "is not a process handle", kErrInvalidHandle);
  return record != nullptr ? &world().processes[record->processId] : nullptr;
}

}  // namespace

namespace fake::detail {

// The first end wins: a later call changes neither the exit code nor anything else. The process
// leaves the holders of each pipe, which keeps those sets to running processes, and its windows go
// with it.
void endProcessNow(unsigned processId, unsigned exitCode) {
  Process& p = world().processes[processId];
  if (p.ended) return;
  p.ended = true;
  p.exitCode = exitCode;
  for (Pipe& pipe : world().pipes) pipe.holders.erase(processId);
  removeWindowsOf(processId);
}

}  // namespace fake::detail

namespace fake {

void scriptProgramWhen(const std::string& programPath, const std::string& commandLineHolds,
                       const ProcessScript& script) {
  auto key = std::make_pair(pathKey(parseOrThrow(programPath)), commandLineHolds);
  auto& list = world().argumentScripts;
  // Setting the same program and text again replaces the script in place, so it keeps its rank
  // among the entries that chooseBehaviour tries in order.
  for (auto& entry : list) {
    if (entry.first == key) {
      entry.second = script;
      return;
    }
  }
  list.emplace_back(key, script);
}

// A second call replaces the script for later starts; a process already started keeps the copy it
// was given.
void scriptProgram(const std::string& programPath, const ProcessScript& script) {
  world().scripts[pathKey(parseOrThrow(programPath))] = script;
}

const std::vector<ProcessCall>& processCalls() { return world().processCalls; }
const std::vector<std::string>& detachedStarts() { return world().detachedStarts; }
void failDetachedStarts(unsigned error) { world().detachedStartError = error; }
void setSystemTime(uint64_t time) { world().systemTime = time; }

void endProcess(unsigned processId, unsigned exitCode) {
  // endProcessNow finds the process with operator[], which would add an entry for an unknown ID,
  // so the ID is checked first.
  if (world().processes.count(processId) == 0)
    throw std::invalid_argument("fake: no process with the ID " + std::to_string(processId));
  endProcessNow(processId, exitCode);
}

bool processRunning(unsigned processId) {
  auto it = world().processes.find(processId);
  return it != world().processes.end() && !it->second.ended;
}

// Counts the processExitCode calls made while the process ran; waitForProcess can raise the number
// to the script's activePolls. An unknown ID gives 0.
int exitCodePolls(unsigned processId) {
  auto it = world().processes.find(processId);
  return it == world().processes.end() ? 0 : it->second.polls;
}

}  // namespace fake

namespace plat {

bool createProcess(char* commandLine, unsigned creationFlags, Handle stdInput, Handle stdOutput, Handle stdError,
                   ProcessInfo* info) {
  World& w = world();
  *info = ProcessInfo();
  // The call is recorded as not started with process ID 0, and both are filled in only on success.
  // Failed starts are recorded as well, with the handles and environment of that moment.
  fake::ProcessCall call{
      orEmpty(commandLine), creationFlags,        stdOutput, stdError, stdInput, fake::currentDirectory(),
      fake::environment(),  inheritableHandles(), false,     0};
  // A handle that is not open gives null here with the misuse recorded; the start goes on and that
  // output is dropped.
  HandleRecord* output = stdOutput != nullptr ? openHandle(stdOutput, "createProcess (standard output)") : nullptr;
  HandleRecord* errorOutput = stdError != nullptr ? openHandle(stdError, "createProcess (standard error)") : nullptr;
  fake::ProcessScript behaviour;
  // The length is checked first, so a line that is too long fails even when its program has a
  // script.
  unsigned error =
      call.commandLine.size() > kMaxCommandLine ? kErrInvalidParameter : chooseBehaviour(call.commandLine, &behaviour);
  if (error != 0) {
    setError(error);
    w.processCalls.push_back(call);
    return false;
  }
  // The counter holds the last ID given out: from 2000 the first process gets 2004, the next 2008.
  // A failed start uses up none.
  unsigned processId = w.nextProcessId += 4;
  Process& process = w.processes[processId];
  process.id = processId;
  process.script = behaviour;
  // This has to precede advanceProcess, which may end the process at once: connected afterwards,
  // an ended process would stay among the pipes' holders.
  connectPipes(processId, call.inheritedHandles, output, errorOutput, behaviour);
  info->process = newHandle(HandleRecord{fake::kProcessHandle, true, false, -1, processId, "", ""});
  info->thread = newHandle(HandleRecord{fake::kThreadHandle, true, false, -1, processId, "", ""});
  info->processId = processId;
  info->threadId = w.nextThreadId += 4;
  call.started = true;
  call.processId = processId;
  w.processCalls.push_back(call);
  advanceProcess(process);
  return true;
}

unsigned currentProcessId() { return fake::kOwnProcessId; }

bool startDetachedProcess(char* commandLine) {
  World& w = world();
  // The command line is recorded before the failure check, so refused starts are listed too. No
  // script is consulted and no process is added to the world.
  w.detachedStarts.push_back(orEmpty(commandLine));
  if (w.detachedStartError != 0) {
    setError(w.detachedStartError);
    return false;
  }
  return true;
}

uint64_t systemTime() { return world().systemTime; }

// Each call on a running process is one poll and moves its script on. With activePolls 3 the first
// three calls report kStillActive, the third ends the process, and the fourth gives the exit code.
bool processExitCode(Handle process, unsigned* code) {
  Process* p = processOf(process, "processExitCode");
  if (p == nullptr) return false;
  if (p->ended) {
    *code = p->exitCode;
    return true;
  }
  *code = kStillActive;
  ++p->polls;
  advanceProcess(*p);
  return true;
}

bool waitForProcess(Handle process) {
  Process* p = processOf(process, "waitForProcess");
  if (p == nullptr) return false;
  // The ID is kept because the loop below looks the process up afresh each round, after the hook
  // has run the test's code.
  unsigned id = p->id;
  if (!p->ended && !p->script.neverEnds) {
    // Jumping to activePolls makes advanceProcess end the process now; max keeps a higher count
    // from being lowered.
    p->polls = std::max(p->polls, p->script.activePolls);
    advanceProcess(*p);
  }
  World& w = world();
  // Only a process that never ends by itself gets here still running. The tick hook has to end it,
  // for example through endProcess; without a hook, or after maxTicks rounds of this wait, a hang
  // is recorded. w.ticks goes on counting across waits.
  for (int ran = 0; !w.processes[id].ended; ++ran) {
    if (ran >= w.maxTicks || !w.tickHook.call) {
      hang("waitForProcess: the process never ends: WaitForSingleObject would wait forever");
      return false;
    }
    w.tickHook.call(++w.ticks);
  }
  return true;
}

// Counts no poll and advances nothing, so asking does not bring the scripted end nearer.
bool processHasEnded(Handle process) {
  Process* p = processOf(process, "processHasEnded");
  return p != nullptr && p->ended;
}

bool terminateProcess(Handle process, unsigned code) {
  Process* p = processOf(process, "terminateProcess");
  if (p == nullptr) return false;
  // A process that has ended keeps its exit code, and the call fails with access denied.
  if (p->ended) {
    setError(kErrAccessDenied);
    return false;
  }
  endProcessNow(p->id, code);
  return true;
}

}  // namespace plat
