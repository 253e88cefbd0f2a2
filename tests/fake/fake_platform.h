// The in-memory fake of the platform seam, for the host unit tests.
//
// The files beside this header implement every function of platform.h, one
// file per section, against one in-memory world (world.h); this header is the
// control API through which a test sets that world up and reads back what
// the code under test did with it. The fake
// follows the Windows behaviour that platform.h describes, return values and
// last-error codes included; where it has to simplify, the comment of the
// setting says how.
//
// Every test calls fake::reset() first (in SetUp). The fake is test code: it
// uses the standard library freely and is not thread-safe.
//
// Handles, windows, keys, streams, files, searches and bitmaps are fresh
// opaque values taken from one counter, so a value of one kind is never a
// valid value of another kind, and a value from before reset() is unknown.
//
// Two lists collect what a real run would not survive, without failing the
// test by themselves (tests assert on them, typically in TearDown):
//   problems()  misuse of the platform: a handle, key, stream, file or search
//               closed twice or used after it was closed, or never created;
//   hangs()     a call that would block forever on Windows: a read from an
//               empty pipe whose writer is still alive, a message loop with
//               no timer and no quit message, a loop over its tick limit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/config_table.h"
#include "platform/platform.h"

namespace fake {

namespace detail {
struct World;
}

// Back to the default world:
//   module handle present, executable "C:\Apps\tool.exe" (the file exists),
//   process command line "\"C:\Apps\tool.exe\"", no startup show mode;
//   file system with the directories "C:\", "C:\Apps", "C:\Work";
//   current directory "C:\Work"; empty environment; last error 0;
//   a 32-bit process, not WOW64 (a 32-bit machine: one registry view);
//   empty registry;
//   available memory 8 GiB; screen 1024x768; no windows, no timers;
//   clock at 10000 ms; no resources; no failures armed.
void reset();

// A copy of the whole world as it is when the snapshot is taken. restore()
// makes the world equal to it again: containers keep their memory and what an
// execution left untouched is not copied, so a fuzz target builds its world
// once and restores it before every input instead of building it anew.
// Opaque values handed out after the snapshot are unknown again after restore().
class Snapshot {
 public:
  Snapshot();
  ~Snapshot();
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  void restore() const;
  // The world equals the copy (the hook of the message loop by presence only).
  bool matchesWorld() const;

 private:
  std::unique_ptr<detail::World> saved_;
};

// --- Start-up and the process's own identity ---
const unsigned kOwnProcessId = 1000;  // the launcher's process (owns its splash window)
void setCommandLine(const std::string& commandLine);
// The wide command line holds a character the code page lacks
// (commandLineIsExact answers false, with shown as the argument it names).
void setCommandLineOutsideCodePage(bool outside, const std::string& shown = "");
// The show mode in the startup information; clearStartupShowMode() removes it
// (startupShowMode() then returns false).
void setStartupShowMode(int mode);
void clearStartupShowMode();

// --- Error texts ---
// systemErrorText knows a table of English Windows texts, each ending in
// "\r\n": 2, 3, 5, 6, 8, 18, 87, 109, 122, 183, 193, 203, 232, 234, 259, 267,
// 1400, 1812, 1813, 1814, 1815. This adds or replaces one; an empty text
// removes it (the code then has no text, as an unknown code).
void setSystemErrorText(unsigned code, const std::string& text);

// --- Module and resources ---
// The value executableModule() returns while the module is present.
plat::Module moduleHandle();
// Absent: executableModule() returns null (GetModuleHandleA failing). Lookups
// with a null module still search the executable, as on Windows.
void setModulePresent(bool present);
// The path moduleFileName reports. Also adds the file (and its directories)
// to the file system when missing.
void setExecutablePath(const std::string& path);
// moduleFileName fails: returns 0 with this last error (0 disarms).
void failModuleFileName(unsigned error);

const unsigned kResourceTypeBitmap = 2;  // RT_BITMAP
// A resource's bytes exactly as given (a trailing NUL only when the test puts
// one in). Replacing a resource invalidates data pointers handed out for it.
void setResource(unsigned id, const std::string& bytes, unsigned type = kConfigResourceType,
                 unsigned language = kConfigResourceLanguage);
// The resource is found but cannot be loaded: findResource returns
// kResourceUnreadable with this last error. Adds an empty resource when none
// is there yet.
void setResourceUnreadable(unsigned id, unsigned error = 1812, unsigned type = kConfigResourceType,
                           unsigned language = kConfigResourceLanguage);
void removeResource(unsigned id, unsigned type = kConfigResourceType, unsigned language = kConfigResourceLanguage);
// A bitmap resource (type 2, language 0x0400) for loadBitmap.
void setBitmap(unsigned id, int width, int height);

// --- Machine ---
// A 32-bit process on 64-bit Windows: isWow64Process() returns 1 and the
// registry has two views (see the registry section).
void setWow64(bool wow64);
// A 64-bit process (the x86-64 build): processIs64Bit() returns 1 and the
// registry has two views, its own the 64-bit one.
void setProcess64Bit(bool is64Bit);

// --- Environment (names case-insensitive; the case first set is kept) ---
void setEnvVar(const std::string& name, const std::string& value);
// A variable whose value holds a character the code page lacks: getEnv
// fails on it with 1113; appendToEnv keeps the mark (the value's text here
// stands for what the narrow call would give).
void setEnvVarOutsideCodePage(const std::string& name, const std::string& value);
bool envVarOutsideCodePage(const std::string& name);
void removeEnvVar(const std::string& name);
bool hasEnvVar(const std::string& name);
// The value; "" when the variable is not set.
std::string envVar(const std::string& name);
typedef std::vector<std::pair<std::string, std::string>> Environment;
// All variables sorted by upper-case name, as in a Windows environment block.
Environment environment();
// setEnv of this name (in any case) fails with this last error (0 disarms).
void failSetEnv(const std::string& name, unsigned error = 8);

// --- File system and current directory ---
// Paths are Windows paths, case-insensitive: a drive ("C:\a\b.txt"), a UNC
// root ("\\server\share\x"), rooted on the current drive ("\x") or relative to
// the current directory ("a\b", "C:a" when C: is the current drive). '\' and
// '/' both separate; "." and ".." are resolved; ".." at a root stays there.
// The case in which an entry was first created is the one listings report.
void addDirectory(const std::string& path);                              // with its missing parents
void addFile(const std::string& path, const std::string& content = "");  // parents too; replaces content
void removePath(const std::string& path);                                // with everything below it
// A file's last-write time as fileStamp reports it. Every write of a file
// (addFile, writeNewFile) gives it a new, later one; a move keeps it.
void setFileWriteTime(const std::string& path, uint64_t writeTime);
uint64_t fileWriteTime(const std::string& path);  // 0 when there is no such file
bool fileExists(const std::string& path);
bool directoryExists(const std::string& path);
// A file's content; "" when there is no such file.
std::string fileContent(const std::string& path);
// The current directory must exist already (use addDirectory first).
void setCurrentDirectory(const std::string& path);
std::string currentDirectory();
// currentDir fails: returns 0 with this last error (0 disarms).
void failCurrentDir(unsigned error);
// openTextFile on the file fails with ERROR_ACCESS_DENIED (5).
void makeUnreadable(const std::string& path);
// openAppendStream, writeNewFile and canMakeFile on the file, or on any file
// in the directory, fail with ERROR_ACCESS_DENIED (5), and so does replaceFile onto
// it (as when another process holds it open).
void makeUnwritable(const std::string& path);
// The file has the read-only attribute: removeFile fails on it with
// ERROR_ACCESS_DENIED (5); removeReadOnlyFile clears it and removes it.
void makeReadOnly(const std::string& path);
// The file opens, but readFile on it returns -1 (last error 30,
// ERROR_READ_FAULT).
void failReads(const std::string& path);
int openFileCount();  // text files opened and not closed
// The process's code page (GetACP) and the system locale's ANSI one: 1252
// (Windows-1252) or 65001 (UTF-8); both 1252 unless set.
void setCodePages(unsigned process, unsigned system);
int openFindCount();    // searches started and not closed
int openStreamCount();  // log streams opened and not closed
int streamsOpened();    // log streams opened since reset
int streamsClosed();    // closeStream calls on open streams since reset

// Text files (openTextFile / readFile) behave as the runtime library's
// text mode: CR LF arrives as LF, a lone CR stays, and a Ctrl-Z byte (0x1A)
// ends the data. The content is taken when the file is opened.
//
// Searches (findFirst / findNext): the pattern's directory is the text up to
// its last '\' or '/' (the current directory when there is none; relative
// directories are taken from the current directory). Its name part is matched
// case-insensitively: '*' any run of characters, '?' exactly one, and "*.*"
// matches every name, as on Windows. Entries come sorted by their upper-case
// names (as an NTFS listing), directories and files alike; "." and ".." come
// first, in that order, when the directory is not a drive root and the name
// part matches them (so "*" reports them, "*.jar" does not). A directory that
// does not exist fails with 3, no match with 2, the end of a search with 18.
//
// Log streams (openAppendStream / writeStream) append the bytes exactly as
// given: no "\n" to CR LF translation, so tests compare with "\n".

// --- Registry ---
// Each of the five roots has a 32-bit and a 64-bit view. A process sees the
// 32-bit view; a WOW64 process (setWow64(true)) sees the 64-bit view when it
// asks with kKeyWow64_64Key. On a 32-bit machine the flag is ignored and only
// the 32-bit view exists. A 64-bit process (setProcess64Bit(true)) sees the
// 64-bit view, and the 32-bit one when it asks with kKeyWow64_32Key. Key paths and value names are case-insensitive;
// subkeys are enumerated in the order they were added. The value name "" is
// the key's default value. Registry calls return their results and leave the
// last error as it was, as the Windows registry functions do.
enum RegView { kView32 = 1, kView64 = 2, kBothViews = 3 };
void addRegKey(plat::RegRoot root, const std::string& path, RegView view = kView32);  // parents too
// A value's bytes exactly as given (the type is not modelled: regQueryValue
// does not report it). Adds the key when missing.
void addRegValue(plat::RegRoot root, const std::string& keyPath, const std::string& name, const std::string& data,
                 RegView view = kView32);
// regOpenKey of exactly this key fails (ERROR_ACCESS_DENIED in the record).
void denyRegKey(plat::RegRoot root, const std::string& path, RegView view = kView32);
struct RegOpen {
  plat::RegRoot root;
  std::string path;
  unsigned access;
  bool view64;      // the view the call was served from
  unsigned result;  // 0, or the code RegOpenKeyExA would return (2, 5)

  bool operator==(const RegOpen&) const = default;
};
const std::vector<RegOpen>& regOpens();  // every regOpenKey call, in order
int openRegKeyCount();
// The code the last registry call returned (0, 2, 5, 234, 259).
unsigned lastRegistryResult();

// --- Processes and pipes ---
// What a started program does. The program is the first token of the command
// line (the text inside leading quotes, else up to the first blank or tab),
// resolved like a path, so scripts match regardless of case and separators.
struct ProcessScript {
  unsigned startError = 0;  // not 0: createProcess fails with this last error
  std::string output;       // written to its stdOutput pipe when it starts
  std::string errorOutput;  // written to its stdError when it starts (a pipe or a file, as output)
  unsigned exitCode = 0;
  int activePolls = 0;       // processExitCode polls answered STILL_ACTIVE before it ends
  bool neverEnds = false;    // runs until terminated or endProcess()
  bool showsWindow = false;  // a top-level window appears (at the top of the Z order)
  int windowAfterPolls = 0;  // ... once this many exit-code polls were made (0: at start)
  std::string windowTitle;
  bool windowVisible = true;

  bool operator==(const ProcessScript&) const = default;
};
// A program without a script runs when its file exists (no output, ends at
// once with exit code 0); otherwise createProcess fails with 2.
void scriptProgram(const std::string& programPath, const ProcessScript& script);
// A script for the program that applies only when its command line, after the
// program's name, holds the given text (for example "-version"); it wins over
// the program's plain script. The first matching one of these applies.
void scriptProgramWhen(const std::string& programPath, const std::string& commandLineHolds,
                       const ProcessScript& script);

struct ProcessCall {
  std::string commandLine;
  unsigned creationFlags;
  plat::Handle stdOutput;
  plat::Handle stdError;
  plat::Handle stdInput;
  std::string currentDirectory;
  Environment environment;                     // snapshot at the call
  std::vector<plat::Handle> inheritedHandles;  // open inheritable handles at the call
  bool started;
  unsigned processId;  // 0 when not started

  bool operator==(const ProcessCall&) const = default;
};
const std::vector<ProcessCall>& processCalls();  // every createProcess call, in order
// startDetachedProcess: each command line it was given; one that fails with
// error instead of starting. The wall clock systemTime() reports.
const std::vector<std::string>& detachedStarts();
void failDetachedStarts(unsigned error);
void setSystemTime(uint64_t time);

// Process life: started processes hold the write end of every pipe whose
// inheritable write-end handle was open at the start (stdOutput included) until
// they end. Output goes to the pipe only when stdOutput is such an inheritable
// write end (or to the file's end when it is an inheritable file handle of
// openInheritableAppendFile). A process ends after its active polls, by terminateProcess or by
// endProcess; when it ends its windows disappear and it lets go of its pipes.
// processHasEnded does not count as a poll.
void endProcess(unsigned processId, unsigned exitCode);
bool processRunning(unsigned processId);
int exitCodePolls(unsigned processId);  // processExitCode calls made for it

enum HandleKind {
  kProcessHandle,
  kThreadHandle,
  kPipeReadEnd,
  kPipeWriteEnd,
  kMutexHandle,
  kFileHandle,
  kNamedPipeHandle,  // listenOnPipe
  kInputReadEnd,     // createInputPipe
  kInputWriteEnd,
};
int openHandleCount();  // every kind
int openHandleCount(HandleKind kind);
bool handleIsOpen(plat::Handle handle);
bool handleIsInheritable(plat::Handle handle);
// readHandle hands out at most this many bytes per call (default 4096).
void setPipeChunkSize(unsigned bytes);
// createPipe / makeNotInheritable fail with this last error (0 disarms).
void failCreatePipe(unsigned error = 8);
void failMakeNotInheritable(unsigned error = 6);
// readHandle calls that would have blocked (empty pipe, writer alive); each
// returned false with the last error unchanged and is also listed in hangs().
int blockedReads();

// --- Mutexes (names case-sensitive, as kernel object names) ---
// Another process (another instance) holds a mutex of this name.
void addForeignMutex(const std::string& name);
bool mutexExists(const std::string& name);
// createInheritableMutex fails: null with this last error (0 disarms).
void failCreateMutex(unsigned error = 6);
// Names passed to createInheritableMutex, in order.
const std::vector<std::string>& mutexRequests();

// --- The hand-off pipe ---
// The command line as commandLineUtf8 gives it (default: the command line).
void setCommandLineUtf8(const std::string& line);
void setUser(const std::string& sid, unsigned sessionId);
// Another instance's pipe of this name: sendToPipe gets this outcome and,
// when answered, this answer byte, and records the message.
void addPipeServer(const std::string& name, plat::PipeSend outcome, char answer = '1');
const std::vector<std::string>& messagesSent();  // every message sendToPipe sent
// listenOnPipe fails with this last error (0 disarms).
void failListenOnPipe(unsigned error = 5);
const std::string& listeningPipeName();  // empty when nothing listens
// A later start sends message to the listening pipe; pollPipe hands the
// messages out in order, and the answers collect in pipeAnswers().
void connectClient(const std::string& message);
const std::string& pipeAnswers();
// The processes allowForeground let take the foreground, in order.
const std::vector<unsigned>& foregroundAllowed();
// What was written to the child's standard input, and how many more bytes
// it takes (-1: no end); a broken input fails every write.
const std::string& childInput();
void setChildInputRoom(long bytes);
void breakChildInput();

// --- Memory ---
void setAvailableMemory(uint64_t bytes);
void failMemoryQuery(unsigned error = 87);  // 0 disarms

// --- Windows ---
// Adds a top-level window at the bottom of the Z order, so windows added one
// after the other are listed top-down in that order. Windows that programs
// create (the splash, scripted windows) go to the top.
plat::Window addWindow(const std::string& title, unsigned processId, bool visible);
void removeWindow(plat::Window window);
void setWindowVisible(plat::Window window, bool visible);
void setWindowTitle(plat::Window window, const std::string& title);
struct WindowInfo {
  bool exists = false;
  std::string title;
  unsigned processId = 0;
  bool visible = false;
  bool splash = false;  // made by createSplashWindow
  int x = 0, y = 0, width = 0, height = 0;
  plat::Bitmap bitmap = nullptr;
  std::vector<int> showModes;  // every showWindow mode, in order
  int updates = 0;             // updateWindow calls
  int moves = 0;               // moveWindow calls
  int foregroundCalls = 0;     // setForegroundWindow calls

  bool operator==(const WindowInfo&) const = default;
};
WindowInfo windowInfo(plat::Window window);
std::vector<plat::Window> topLevelWindows();  // Z order, top first
std::vector<plat::Window> splashWindows();    // created by createSplashWindow, in order
plat::Window foregroundWindow();              // the last setForegroundWindow target
// createSplashWindow fails: null with this last error (0 disarms).
void failCreateSplashWindow(unsigned error = 1407);
void setScreenSize(int width, int height);

// --- Timers, message loop, clock ---
struct TimerRecord {
  plat::Window window;
  uintptr_t id;
  unsigned periodMs;
  plat::TimerProc proc;
  bool live;  // not yet killed or replaced

  bool operator==(const TimerRecord&) const = default;
};
const std::vector<TimerRecord>& timers();  // every successful setTimer, in order
int liveTimerCount();
int killTimerCalls();
// setTimer fails with this last error (0 disarms).
void failSetTimer(unsigned error = 8);
// runMessageLoop calls the live timer's procedure once per tick, the clock
// advanced by its period first, until a quit message is posted (the flag is
// then cleared and the loop returns). The hook runs before every tick with the
// tick's number (counted from 1 since reset, across loops), to change the
// world: end the child, show a window. The loop gives up (and records it in
// hangs()) when no timer is live and no quit is posted, or after the maximum
// number of ticks in one run (default 100000).
void setTickHook(std::function<void(int tick)> hook);
void setMaxTicks(int ticks);
int ticks();                   // timer ticks since reset
int loopRuns();                // runMessageLoop calls since reset
bool quitPosted();             // a quit message waits for the next loop
std::vector<int> quitCodes();  // every postQuitMessage code, in order
unsigned clock();              // tickCount()
void advanceClock(unsigned ms);
unsigned sleptMs();  // the sum of sleepMs calls

// --- User-visible reports ---
enum EventKind { kMessageBox, kOpenDocument, kStandardError };
struct Event {
  EventKind kind;
  std::string text;   // the box's text, the document's target or what was written
  std::string title;  // the box's title ("" for a document)

  bool operator==(const Event&) const = default;
};
const std::vector<Event>& events();  // message boxes and opened documents, in order
std::vector<Event> messageBoxes();
std::vector<std::string> openedDocuments();
// Everything written to standard error, in order.
std::string standardError();
// passConsoleInterruptsOn was called (and succeeded).
bool consoleInterruptsPassedOn();
// Ctrl-C or Ctrl-Break pressed in the console: the launcher's handler (when
// passConsoleInterruptsOn installed it) records it for takeConsoleInterrupt.
void pressConsoleInterrupt();
// waitForProcess on a process that has not ended runs the tick hook (see
// setTickHook) once per tick until the process ends, at most the maximum
// number of ticks; a process that would never end is recorded in hangs().
// A process whose script ends it after some polls ends at once.

// --- What went wrong (see the top of this file) ---
const std::vector<std::string>& problems();
const std::vector<std::string>& hangs();

}  // namespace fake
