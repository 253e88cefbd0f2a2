// The launcher's one seam to Windows and the C runtime.
//
// The logic (every layer above this one in src/layers.txt) makes every
// system call through these functions and never includes windows.h. There are
// two implementations: win32/ (thin wrappers, each a few lines around the real
// call) and tests/fake/ (in memory, for the host unit tests and fuzz targets).
//
// Conventions: texts are 8-bit ANSI, NUL-terminated: the process's code page,
// Windows-1252 or, when the manifest asks for it, UTF-8 (its bytes >= 0x80
// never stand for ASCII). Where a narrow call would misreport a length in
// UTF-8 or cut a text inside a character, win32/ makes the wide call and
// converts itself (named below); sizes are always bytes. A function that fills a
// caller's buffer takes the buffer's size in bytes and never writes past it.
// Results are truth values unless stated otherwise. Handles are opaque; the
// close functions accept null, the others need a handle that is open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system_limits.h"

namespace plat {

struct ModuleTag;
struct HandleTag;
struct WindowTag;
struct RegKeyTag;
struct StreamTag;
struct FileTag;
struct FindTag;
struct BitmapTag;

typedef ModuleTag* Module;  // an executable module (HMODULE / HINSTANCE)
typedef HandleTag* Handle;  // a kernel object: process, thread, pipe end, mutex
typedef WindowTag* Window;  // a window (HWND)
typedef RegKeyTag* RegKey;  // an open registry key
typedef StreamTag* Stream;  // a runtime-library output stream (FILE*)
typedef FileTag* File;      // a runtime-library file descriptor opened for reading
typedef FindTag* Find;      // a runtime-library wildcard search
typedef BitmapTag* Bitmap;  // a loaded bitmap (HBITMAP)

// --- Error codes the logic compares against (same values as Windows) ---
const unsigned kErrorSuccess = 0;
const unsigned kErrorFilenameExcedRange = 206;  // a path or command line too long
const unsigned kErrorAlreadyExists = 183;
const unsigned kErrorNoUnicodeTranslation = 1113;  // a character the code page lacks
const unsigned kStillActive = 259;

// --- Process start-up and end (used by the entry point only) ---
// GetCommandLineA: the process's whole command line.
const char* processCommandLine();
// Whether GetCommandLineA holds every character of GetCommandLineW: false
// when one has no form in the process's code page (the narrow line then has
// a best-fit or '?' in its place). Then argument holds the first argument
// after the program's name that has such a character, as far as the code
// page shows it: its quotes dropped, '?' for each character the code page
// lacks, cut to fit size; empty when only the program's name has one.
bool commandLineIsExact(char* argument, unsigned size);
// GetStartupInfoA: true, with the show mode in *mode, when the startup
// information carries one (STARTF_USESHOWWINDOW).
bool startupShowMode(int* mode);
// ExitProcess.
[[noreturn]] void exitProcess(unsigned code);

// --- Last-error code of the thread (GetLastError / SetLastError) ---
unsigned lastError();
void setLastError(unsigned code);

// Copies the system's text for an error code (FormatMessageA from the system
// table, language 0x0400, inserts ignored) into buf, cut to fit size. The
// system's own trailing line end is kept. Returns the length copied, 0 when
// the system has no text for the code.
unsigned systemErrorText(unsigned code, char* buf, unsigned size);

// --- The executable's own module and resources ---
// GetModuleHandleA(NULL): the executable's module, or null.
Module executableModule();
// GetModuleFileNameW, converted: length written, 0 on failure. A path that
// does not fit gives size, last error 122 and an empty buf (the narrow call
// would leave a cut text); a path with a character the code page lacks
// gives 0, last error 1113 (ERROR_NO_UNICODE_TRANSLATION).
unsigned moduleFileName(Module module, char* buf, unsigned size);

enum ResourceLookup {
  kResourceMissing,     // FindResourceExA found nothing
  kResourceUnreadable,  // found, but LoadResource or LockResource failed
  kResourceFound
};
const unsigned kLanguageNeutralDefault = 0x0400;
// Looks up resource (type, numeric id, language) in module. On kResourceFound,
// *data points at the resource's bytes (valid for the life of the process)
// and *size holds its size in bytes. The data need not end with a NUL. A
// resource that is not found leaves last error 1814.
ResourceLookup findResource(Module module, unsigned type, unsigned id, unsigned language, const char** data,
                            unsigned* size);

// IsWow64Process on the current process, looked up at run time. False when
// the function does not exist or the process is not a 32-bit one on 64-bit
// Windows.
bool isWow64Process();
// Whether this program is a 64-bit one (the x86-64 build): it then runs on
// 64-bit Windows, its own registry view is the 64-bit one, and it reaches the
// 32-bit view with kKeyWow64_32Key.
bool processIs64Bit();

// --- Environment and current directory ---
// GetEnvironmentVariableW, converted as GetEnvironmentVariableA converts on
// Windows. Returns the value's length in bytes when it fits (0 when the
// variable is not set or empty). When it does not fit (length >= size) the
// result is the size the value needs including its NUL. buf is left empty
// whenever the result is 0 or >= size. An unset variable leaves last error
// 203 (ERROR_ENVVAR_NOT_FOUND), as on Windows. A value with a character the
// code page lacks gives 0 with last error 1113: its narrow form would be
// another text.
unsigned getEnv(const char* name, char* buf, unsigned size);
// Appends text to the variable's value (sets it when unset), reading and
// writing the value wide, so that its characters outside the code page stay
// as they are. False when the result would be longer than
// kMostEnvValueLength characters (last error 206) or the system refuses.
bool appendToEnv(const char* name, const char* text);
// SetEnvironmentVariableA; value null removes the variable.
bool setEnv(const char* name, const char* value);
// GetCurrentDirectoryW, converted: the length in bytes when it fits; when it
// does not fit, the size needed including the NUL, with buf empty; 0 on
// failure.
unsigned currentDir(char* buf, unsigned size);
// _chdir: true when the directory was entered.
bool changeDir(const char* path);

// --- Files ---
// _stat64 succeeds: a file or directory of that name exists. As with msvcrt,
// a directory path with a trailing backslash (other than a drive root) fails.
bool pathExists(const char* path);
// _open(path, read-only, text mode): null when it cannot be opened.
File openTextFile(const char* path);
// _open(path, read-only, binary mode): the bytes as they are.
File openFileBytes(const char* path);
// _read: the number of bytes read, 0 at the end, -1 on error. Text mode: CR LF
// arrives as LF, and Ctrl-Z ends the data.
int readFile(File file, char* buf, unsigned count);
void closeFile(File file);

// GetFileAttributesExW: the size of the file; false when there is none.
bool fileSize(const char* path, uint64_t* size);
// GetFileAttributesExW: the size of a file and its last-write time (the
// FILETIME as one number); false when there is none or it is a directory.
bool fileStamp(const char* path, uint64_t* size, uint64_t* writeTime);
// MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING).
bool replaceFile(const char* from, const char* to);
// CreateFileW(path, GENERIC_WRITE, no sharing, not inheritable, CREATE_NEW),
// WriteFile of all size bytes, CloseHandle: false when the file exists
// already (a link of that name included) or cannot be made, and when a write
// fails, which removes what was made.
bool writeNewFile(const char* path, const char* data, unsigned size);
// DeleteFileW.
bool removeFile(const char* path);
// SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL), then DeleteFileW: removes
// a read-only file too (the runtime writes its class-data archives so).
bool removeReadOnlyFile(const char* path);
// CreateFileW(path, GENERIC_WRITE, no sharing, not inheritable, CREATE_NEW,
// FILE_FLAG_DELETE_ON_CLOSE), CloseHandle: whether a new file of that name
// can be made in its folder; the file is gone again when it returns.
bool canMakeFile(const char* path);
// CreateDirectoryW: true when made, or when the directory exists already.
bool makeDirectory(const char* path);
// The same, but a directory that is there already counts only when it is no
// link (no reparse point): a link could lead what is written into it to a
// place someone else chose.
bool makePlainDirectory(const char* path);
// CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE |
// FILE_SHARE_DELETE, inheritable, OPEN_ALWAYS): every write lands at the
// file's end, also those of two processes at once; for a child's standard
// output and error. Null on failure.
Handle openInheritableAppendFile(const char* path);
// The last (size - 1) bytes of the file (all of a shorter one) into buf,
// NUL-terminated, none of them before the offset from: the count read, -1
// when it cannot be read.
int readFileEnd(const char* path, uint64_t from, char* buf, unsigned size);

// --- Text in other encodings ---
// How the bytes of a text file are encoded.
enum TextEncoding {
  kTextProcessCodePage,  // the process's code page: taken as it is
  kTextSystemCodePage,   // the system locale's ANSI code page (what editors call "ANSI")
  kTextUtf8,
  kTextUtf16Le,
  kTextUtf16Be,
};
// Converts count bytes of text in encoding into the process's code page:
// into dst (capacity bytes) with a NUL, as many whole characters as fit
// (MultiByteToWideChar, then WideCharToMultiByte without best fit). Returns
// the bytes written, or -1 when a character has no form in the process's
// code page (a best-fit or '?' would change the text) or the bytes are no
// text in the encoding. A source of more than kMostWideTextLength bytes
// (UTF-16: units) is cut there, in UTF-8 before the character the cut would
// split.
int toProcessCodePage(TextEncoding encoding, const char* src, unsigned count, char* dst, unsigned capacity);

// FindFirstFileW / FindNextFileW / FindClose, names converted. The found name
// is copied into name, cut to fit size; *cut is set when it did not fit or
// holds a character the code page lacks (either way it names another file).
Find findFirst(const char* pattern, char* name, unsigned size, bool* cut);
bool findNext(Find find, char* name, unsigned size, bool* cut);
void findClose(Find find);

// Log stream: fopen(path, "a") (text mode, so "\n" reaches the file as CR LF),
// fwrite, fclose. A write that ends a line is flushed to the file at once.
// Write failures are not reported.
Stream openAppendStream(const char* path);
void writeStream(Stream stream, const char* text, unsigned length);
void closeStream(Stream stream);

// --- Registry (read only) ---
enum RegRoot { kClassesRoot, kCurrentUser, kLocalMachine, kUsers, kCurrentConfig };
const unsigned kKeyRead = 0x20019;       // KEY_READ
const unsigned kKeyWow64_64Key = 0x100;  // KEY_WOW64_64KEY
const unsigned kKeyWow64_32Key = 0x200;  // KEY_WOW64_32KEY
// RegOpenKeyExA(root, path, 0, access): null when the key cannot be opened.
RegKey regOpenKey(RegRoot root, const char* path, unsigned access);
// RegEnumKeyExW, the name converted, as RegEnumKeyExA with the name length set
// to size. Returns the system's result:
// kRegSuccess with the name in buf, kRegMoreData when the name does not fit
// (the next index still works), kRegNoMoreItems past the last subkey, or
// another error code.
const unsigned kRegSuccess = 0;
const unsigned kRegMoreData = 234;
const unsigned kRegNoMoreItems = 259;
unsigned regEnumSubkey(RegKey key, unsigned index, char* name, unsigned size);
// RegQueryValueExW, converted as RegQueryValueExA converts: texts (REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ) in the code page, other data as it is. *size
// holds the capacity on entry and the data's size on success (unchanged on
// failure). Fails when the data does not fit. The type is not reported.
bool regQueryValue(RegKey key, const char* valueName, char* buf, unsigned* size);
void regCloseKey(RegKey key);

// --- Processes and pipes ---
struct ProcessInfo {
  Handle process;
  Handle thread;
  unsigned processId;
  unsigned threadId;
};
const unsigned kCreateNoWindow = 0x08000000;
// CreateProcessA(NULL, commandLine, NULL, NULL, TRUE, creationFlags, NULL,
// NULL, &startup, info). commandLine must be writable. When stdInput,
// stdOutput or stdError is not null, the startup information carries
// STARTF_USESTDHANDLES with the standard handles set to them (null for
// none); otherwise it is all zero but its size. Returns false with the
// system's last-error code set and info all zero. The command line holds at
// most kMostCommandLineLength characters: a longer one fails with 87,
// ERROR_INVALID_PARAMETER.
bool createProcess(char* commandLine, unsigned creationFlags, Handle stdInput, Handle stdOutput, Handle stdError,
                   ProcessInfo* info);
// CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, DETACHED_PROCESS |
// CREATE_NO_WINDOW, NULL, NULL, &startup, &info), both handles closed at once:
// a program that runs on its own, with no console and none of the launcher's
// inheritable handles (its single-instance mutex, the output log), which
// nobody waits for. False with the system's last-error code set.
bool startDetachedProcess(char* commandLine);
// GetCurrentProcessId.
unsigned currentProcessId();
// GetExitCodeProcess.
bool processExitCode(Handle process, unsigned* code);
// WaitForSingleObject(process, 0) == WAIT_OBJECT_0: the process has ended.
bool processHasEnded(Handle process);
// TerminateProcess(process, code).
bool terminateProcess(Handle process, unsigned code);
// CreatePipe with inheritable ends and a buffer of bufferSize bytes (0: the
// system's default size).
bool createPipe(Handle* readEnd, Handle* writeEnd, unsigned bufferSize);
// SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0).
bool makeNotInheritable(Handle handle);
// ReadFile: false when the read fails (a broken pipe included).
bool readHandle(Handle handle, char* buf, unsigned count, unsigned* got);
// PeekNamedPipe: bytes waiting in the pipe; false when the pipe is broken.
bool pipeBytesAvailable(Handle pipe, unsigned* available);
void closeHandle(Handle handle);
// Suspends the thread for the given time (Sleep).
void sleepMs(unsigned ms);
// A millisecond clock (GetTickCount), for bounded waits.
unsigned tickCount();
// GetSystemTimeAsFileTime: the time in 100-nanosecond units since 1601 (UTC),
// as fileStamp reports a file's last-write time.
uint64_t systemTime();

// CreateMutexA with inheritable security attributes, not initially owned. The
// caller reads lastError() afterwards (kErrorAlreadyExists when it existed).
Handle createInheritableMutex(const char* name);

// --- The hand-off of a second start's arguments (the GUI launcher's) ---
// GetCommandLineW as UTF-8 (WideCharToMultiByte, CP_UTF8): every character
// exact, whatever the code page. False when it does not fit size.
bool commandLineUtf8(char* buf, unsigned size);
// The SID of the process token's user (TokenUser) in its text form
// ("S-1-5-21-..."); false when it cannot be read or does not fit size.
bool currentUserSid(char* buf, unsigned size);
// ProcessIdToSessionId of this process; 0 when it cannot be read.
unsigned currentSessionId();
// The server: CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX |
// FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED, PIPE_TYPE_MESSAGE |
// PIPE_READMODE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS, one instance, an input
// buffer of messageSize bytes), not inheritable, its owner the current user
// and a DACL that grants the current user alone; then waits for a client
// (ConnectNamedPipe, overlapped). Null on failure: the first-instance flag
// fails with 5 (ERROR_ACCESS_DENIED) when a pipe of that name exists
// already, another process's. One such pipe per process.
Handle listenOnPipe(const char* name, unsigned messageSize);
enum PipeEvent {
  kPipeIdle,     // nothing to do now
  kPipeMessage,  // a client's message in buf: answer it with answerPipeClient
  kPipeRefused,  // a client's message did not fit size: answer it (refused)
};
// Goes on with the listening pipe without waiting: sees a client that has
// connected, reads its one message when it has come whole, and once a
// client that had its answer has closed its end (or kPipeClientMs after the
// answer, or after its connection when it wrote nothing) lets it go and
// waits for the next. *length gets the message's length.
PipeEvent pollPipe(Handle pipe, char* buf, unsigned size, unsigned* length);
const unsigned kPipeClientMs = 2000;
// Writes the one answer byte to the client of the last message.
void answerPipeClient(Handle pipe, char answer);
// The client's outcomes.
enum PipeSend {
  kPipeNoServer,  // no pipe of that name within connectMs, or none that takes a client
  kPipeNotOurs,   // the pipe's owner is not the current user: nothing sent
  kPipeNoAnswer,  // sent, but no answer within answerMs (or the server went)
  kPipeAnswered,  // *answer holds the server's answer byte
};
// The client: CreateFileW(name, read and write, SECURITY_IDENTIFICATION),
// waiting while the pipe is busy (WaitNamedPipeW) up to connectMs, and
// while it is not there up to kPipeAbsentMs (a server between its mutex and
// its pipe); a pipe that refuses this user is kPipeNotOurs. Checks that the pipe's owner is the current user; message
// read mode; writes the message in one piece and waits for one answer
// byte, polling, up to answerMs. Before it writes, it lets the pipe's
// server take the foreground (AllowSetForegroundWindow with
// GetNamedPipeServerProcessId): the user started this start, and the right
// to bring a window to the front is what the running instance needs.
const unsigned kPipeAbsentMs = 500;
PipeSend sendToPipe(const char* name, const char* message, unsigned length, unsigned connectMs, unsigned answerMs,
                    char* answer);
// AllowSetForegroundWindow(processId): the process may bring its window to
// the front, as far as this one may itself.
void allowForeground(unsigned processId);
// The child's standard input: CreatePipe with a buffer of bufferSize bytes,
// the read end inheritable, the write end not and in PIPE_NOWAIT mode, so
// that a write never waits for the reader.
bool createInputPipe(Handle* readEnd, Handle* writeEnd, unsigned bufferSize);
// WriteFile on such a write end: the bytes the pipe took now (0 when it is
// full), -1 when the write fails.
int writeWithoutWaiting(Handle writeEnd, const char* data, unsigned count);

// --- Memory ---
// GlobalMemoryStatusEx: ullAvailPhys in bytes; false when the query fails.
bool availablePhysicalMemory(uint64_t* bytes);

// --- Windows, timer and message loop ---
const int kShowHide = 0;      // SW_HIDE
const int kShow = 5;          // SW_SHOW
const int kShowDefault = 10;  // SW_SHOWDEFAULT
// The monitor timer's procedure. The platform calls it through a trampoline of
// its own with the system's calling convention, so logic needs none.
typedef void (*TimerProc)(Window window, unsigned message, uintptr_t timerId, unsigned time);
// The window-enumeration callback: return true to go on, false to stop.
typedef bool (*EnumWindowsProc)(Window window, intptr_t parameter);

// CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "", WS_POPUP | SS_BITMAP, 0, 0,
// CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, instance, NULL): null on failure.
Window createSplashWindow(Module instance);
// LoadImageA(instance, MAKEINTRESOURCE(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTSIZE).
Bitmap loadBitmap(Module instance, unsigned id);
// SendMessageA(window, STM_SETIMAGE, IMAGE_BITMAP, bitmap).
void setWindowBitmap(Window window, Bitmap bitmap);
struct Rect {
  int left, top, right, bottom;
};
bool windowRect(Window window, Rect* rect);
int screenWidth();   // GetSystemMetrics(SM_CXSCREEN)
int screenHeight();  // GetSystemMetrics(SM_CYSCREEN)
// SetWindowPos(window, NULL, x, y, 0, 0, SWP_NOSIZE).
void moveWindow(Window window, int x, int y);
void showWindow(Window window, int mode);
void updateWindow(Window window);
void setForegroundWindow(Window window);
// SetTimer(window, id, periodMs, trampoline calling proc). Only one timer
// procedure is in use at a time.
bool setTimer(Window window, uintptr_t id, unsigned periodMs, TimerProc proc);
void killTimer(Window window, uintptr_t id);
// GetMessageA / TranslateMessage / DispatchMessageA until GetMessageA returns
// 0 (or fails).
void runMessageLoop();
void postQuitMessage(int code);
// EnumWindows over the top-level windows with callback (through a trampoline).
void enumTopLevelWindows(EnumWindowsProc callback, intptr_t parameter);
// FindWindowExA(NULL, after, NULL, NULL): the next top-level window after
// `after` (null: the first), from the top of the Z order down; null at the end.
Window nextTopLevelWindow(Window after);
// GetWindowTextA(window, buf, maxCount): the length copied.
int windowText(Window window, char* buf, int maxCount);
// GetWindowThreadProcessId: the owning process's ID.
unsigned windowProcessId(Window window);
// GetWindowLongA(window, GWL_STYLE) has WS_VISIBLE.
bool windowIsVisible(Window window);

// --- The console launcher's console ---
// WaitForSingleObject(process, INFINITE): true when the process has ended.
bool waitForProcess(Handle process);
// SetConsoleCtrlHandler with a handler that answers Ctrl-C and Ctrl-Break as
// handled, so that the launcher lives on while every other process of the
// console, the child among them, gets the event and decides. Other events
// (the console closed, logoff, shutdown) end the launcher as by default. The
// handler is not inherited: the child keeps the default behaviour.
bool passConsoleInterruptsOn();
// Whether the handler above saw Ctrl-C or Ctrl-Break since the last call
// (the handler runs on a thread of its own; the flag is exchanged atomically).
bool takeConsoleInterrupt();
// Writes text to the standard error handle, if there is one: to a console
// through WriteConsoleW after converting from the process code page (the
// console's own code page would show other characters), to a file or pipe
// as its bytes (WriteFile).
void writeStandardError(const char* text);

// --- User-visible reports ---
// MessageBoxA(NULL, text, title, MB_OK | MB_ICONERROR); returns when the user
// closed it.
void messageBox(const char* text, const char* title);
// ShellExecuteA(NULL, "open", target, NULL, NULL, SW_SHOWNORMAL).
void openDocument(const char* target);

}  // namespace plat
