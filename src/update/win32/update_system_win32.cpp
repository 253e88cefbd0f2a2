// The update check's system calls on Windows (update_check.h's UpdateSystem):
// WinHTTP for the downloads, CNG (bcrypt.dll) for SHA-256 and ECDSA P-256,
// and the files of the state folder. Paths and addresses are UTF-8, widened
// for each call. Only quorvane-update.exe links this: the launcher loads
// none of it.
#include "update/win32/update_system_win32.h"

#include <windows.h>

#include <bcrypt.h>
#include <winhttp.h>

#include "platform/text.h"
#include "update/update_apply.h"

namespace {

// Each read of a download or of a file to hash takes this much at a time.
const DWORD kChunkSize = 65536;
// receiveBody and sha256File share this buffer; each uses up what it read before reading again, so
// the two must not run at the same time on different threads.
unsigned char gChunk[kChunkSize];
// An address or path widened: the longest either may be.
const int kWideSize = 1024;
// WinHTTP's time limits (resolve, connect, send, receive), in milliseconds:
// an unreachable feed ends the check within them; nobody waits for it.
const int kResolveMs = 10000, kConnectMs = 10000, kSendMs = 10000, kReceiveMs = 30000;

// The length of -1 makes the call convert the closing NUL too, so wide is always terminated on
// success. Malformed UTF-8 and a text of more than 1023 wide characters both give 0 and so false;
// an empty text succeeds.
bool widen(const char* utf8, wchar_t (&wide)[kWideSize]) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide, kWideSize) > 0;
}

// Owns one WinHTTP handle, which may be null when opening it failed. Copying is deleted so that a
// handle is closed once. In download the session, connection and request are declared in this
// order and so are closed in reverse, children before parents.
struct Internet {
  HINTERNET handle;
  explicit Internet(HINTERNET h) : handle(h) {}
  ~Internet() {
    if (handle) WinHttpCloseHandle(handle);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
};

// Writes the response's body into file, at most limit bytes.
DownloadResult receiveBody(HINTERNET request, HANDLE file, unsigned long long limit, unsigned long long* size) {
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(request, gChunk, kChunkSize, &got)) return DOWNLOAD_FAILED;
    // A successful read of zero bytes is how WinHTTP reports the end of the body.
    if (got == 0) return DOWNLOAD_OK;
    // Checked before the chunk is written, so the file never grows past limit. With a limit of
    // 100000, a first read of 65536 bytes is written; a second of 40000 would make 105536 and ends
    // the download with *size still 65536.
    if (*size + got > limit) return DOWNLOAD_TOO_LARGE;
    DWORD written = 0;
    if (!WriteFile(file, gChunk, got, &written, nullptr) || written != got) return DOWNLOAD_FAILED;  // a full disk
    *size += got;
  }
}

DownloadResult download(const char* url, const char* path, unsigned long long limit, unsigned long long* size) {
  *size = 0;
  static wchar_t wideUrl[kWideSize], widePath[kWideSize], host[kWideSize];
  if (!widen(url, wideUrl) || !widen(path, widePath)) return DOWNLOAD_FAILED;
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  // The host is copied into its own buffer because WinHttpConnect needs it NUL-terminated. The
  // path length of -1 asks for a pointer into wideUrl instead, which runs to the end of the
  // address, a query included; wideUrl must therefore stay unchanged until the request is opened.
  parts.dwHostNameLength = kWideSize;
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wideUrl, 0, 0, &parts)) return DOWNLOAD_FAILED;
  Internet session(WinHttpOpen(L"Quorvane-Update/1", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.handle || !WinHttpSetTimeouts(session.handle, kResolveMs, kConnectMs, kSendMs, kReceiveMs)) {
    return DOWNLOAD_FAILED;
  }
  Internet connection(WinHttpConnect(session.handle, host, parts.nPort, 0));
  DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  Internet request(connection.handle ? WinHttpOpenRequest(connection.handle, L"GET", parts.lpszUrlPath, nullptr,
                                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure)
                                     : nullptr);
  DWORD status = 0, statusSize = sizeof status;
  // Each call needs the one before it, and the first failure skips the rest. Nothing has been
  // created on disk yet, so the body of an error answer (404, say) never ends up under the file's
  // name.
  if (!request.handle ||
      !WinHttpSendRequest(request.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.handle, nullptr) ||
      !WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX) ||
      status != 200) {
    return DOWNLOAD_FAILED;
  }
  // CREATE_NEW fails when the name exists, so a caller has to remove an earlier download first.
  // Returning here, ahead of the DeleteFileW below, also keeps a file this call did not create.
  HANDLE file = CreateFileW(widePath, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return DOWNLOAD_FAILED;
  DownloadResult result = receiveBody(request.handle, file, limit, size);
  if (result == DOWNLOAD_OK && !FlushFileBuffers(file)) result = DOWNLOAD_FAILED;
  CloseHandle(file);
  // The handle shares nothing, so it has to be closed before the deletion can work. A partial or
  // oversized download leaves no file behind, though *size still tells how much was written.
  if (result != DOWNLOAD_OK) DeleteFileW(widePath);
  return result;
}

// Other readers are let in, but the open fails while someone holds the file for writing. It fails
// for a folder as well, because no backup-semantics flag is given; readFile, sha256File, fileSize
// and readAt all inherit both rules.
HANDLE openForReading(const char* path) {
  static wchar_t wide[kWideSize];
  if (!widen(path, wide)) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The size must be below capacity, not equal to it, to leave a byte for the NUL: a capacity of
// 16384 takes files of up to 16383 bytes. An empty file succeeds with length 0. On failure *length
// is left as it was.
bool readFile(const char* path, char* buffer, size_t capacity, size_t* length) {
  HANDLE file = openForReading(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  DWORD got = 0;
  bool read = GetFileSizeEx(file, &size) && static_cast<unsigned long long>(size.QuadPart) < capacity &&
              ReadFile(file, buffer, static_cast<DWORD>(size.QuadPart), &got, nullptr) &&
              got == static_cast<DWORD>(size.QuadPart);
  CloseHandle(file);
  if (!read) return false;
  buffer[got] = '\0';
  *length = got;
  return true;
}

struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  explicit Algorithm(LPCWSTR name) {
    // CNG returns an NTSTATUS, negative on failure; a null handle then marks the object as
    // unusable, and its users test for that.
    if (BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0) < 0) handle = nullptr;
  }
  ~Algorithm() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
};

struct Hash {
  // Declared before the hash handle so that it is opened first and closed last: ~Hash destroys the
  // hash while its provider is still open.
  Algorithm algorithm{BCRYPT_SHA256_ALGORITHM};
  BCRYPT_HASH_HANDLE handle = nullptr;
  Hash() {
    if (algorithm.handle && BCryptCreateHash(algorithm.handle, &handle, nullptr, 0, nullptr, 0, 0) < 0)
      handle = nullptr;
  }
  ~Hash() {
    if (handle) BCryptDestroyHash(handle);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  bool add(const void* data, ULONG size) {
    return BCryptHashData(handle, static_cast<PUCHAR>(const_cast<void*>(data)), size, 0) >= 0;
  }
  // Ends the hash: it was created without the reusable flag, so neither add nor finish may follow
  // on the same object.
  bool finish(unsigned char (&digest)[kSha256Size]) { return BCryptFinishHash(handle, digest, kSha256Size, 0) >= 0; }
};

bool sha256File(const char* path, unsigned char (&digest)[kSha256Size]) {
  Hash hash;
  HANDLE file = openForReading(path);
  // Either of the two may have failed alone, so the file is closed here if it was the hash that
  // could not be made.
  if (!hash.handle || file == INVALID_HANDLE_VALUE) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return false;
  }
  bool good = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, gChunk, kChunkSize, &got, nullptr)) {
      good = false;
      break;
    }
    // End of file. An empty file gets here at once and yields the digest of zero bytes, not a
    // failure.
    if (got == 0) break;
    good = hash.add(gChunk, got);
    if (!good) break;
  }
  CloseHandle(file);
  return good && hash.finish(digest);
}

bool verifySignature(const unsigned char (&point)[kPublicPointSize], const char* message, size_t length,
                     const unsigned char (&signature)[kSignatureSize]) {
  // CNG's public key blob: its header, then X and Y (the point without 0x04).
  unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + kPublicPointSize - 1];
  // The second field is the length of one coordinate: (65 - 1) / 2 = 32 bytes. The 8-byte header
  // and the 64 bytes of X and Y fill the blob exactly.
  BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, (kPublicPointSize - 1) / 2};
  CopyMemory(blob, &header, sizeof header);
  CopyMemory(blob + sizeof header, point + 1, kPublicPointSize - 1);
  Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  BCRYPT_KEY_HANDLE key = nullptr;
  // The blob has no place for the leading 0x04, so it is tested here; otherwise a point in another
  // form would be imported as if it were uncompressed.
  if (point[0] != 0x04 || !ecdsa.handle ||
      BCryptImportKeyPair(ecdsa.handle, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob, sizeof blob, 0) < 0) {
    return false;
  }
  unsigned char digest[kSha256Size];
  Hash hash;
  // ECDSA signs the digest, not the message, so the message is hashed first. CNG takes the
  // signature as r followed by s, the layout of kSignatureSize. A wrong signature and a failed
  // call are both negative and both give false.
  bool good =
      hash.handle && hash.add(message, static_cast<ULONG>(length)) && hash.finish(digest) &&
      BCryptVerifySignature(key, nullptr, digest, sizeof digest, const_cast<PUCHAR>(signature), kSignatureSize, 0) >= 0;
  // Destroyed by hand before the return, and thus before the destructor of ecdsa closes the
  // provider the key belongs to.
  BCryptDestroyKey(key);
  return good;
}

// The content goes to "PATH.new" and is then renamed over path, so a reader finds the old text or
// the new one, never a part. When any step fails, the old file stays as it was.
bool writeFile(const char* path, const char* content) {
  static wchar_t wide[kWideSize], beside[kWideSize];
  char besidePath[kWideSize];
  if (!text::copy(besidePath, path) || !text::append(besidePath, ".new") || !widen(path, wide) ||
      !widen(besidePath, beside)) {
    return false;
  }
  // CREATE_ALWAYS, unlike the downloads: a ".new" left by an interrupted write is simply
  // overwritten.
  HANDLE file = CreateFileW(beside, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD size = static_cast<DWORD>(text::length(content)), written = 0;
  bool good = WriteFile(file, content, size, &written, nullptr) && written == size && FlushFileBuffers(file);
  CloseHandle(file);
  // The flush above has to come first: renaming before the data is on the disk could leave the
  // final name with incomplete content after a power cut.
  good = good && MoveFileExW(beside, wide, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!good) DeleteFileW(beside);
  return good;
}

// Replaces an existing target. Without MOVEFILE_COPY_ALLOWED a move to another volume fails
// instead of turning into a copy.
bool renameFile(const char* from, const char* to) {
  static wchar_t wideFrom[kWideSize], wideTo[kWideSize];
  return widen(from, wideFrom) && widen(to, wideTo) &&
         MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// Reports nothing, whether the file was missing or could not be deleted. Code that depends on the
// removal has to look again, as restartAfter does for the ready record.
void removeFile(const char* path) {
  static wchar_t wide[kWideSize];
  if (widen(path, wide)) DeleteFileW(wide);
}

// Empty until setUpdateLog is called; logLine drops its lines until then.
char gLogPath[kWideSize];

// One line of the state folder's update.log: the local time, the text, CR LF.
void logLine(const char* line) {
  static wchar_t wide[kWideSize];
  if (gLogPath[0] == '\0' || !widen(gLogPath, wide)) return;
  // Append access alone puts every write at the end of the file. The log is opened for one line at
  // a time and shared with readers only, so a line is lost if another process is writing at that
  // moment.
  HANDLE file =
      CreateFileW(wide, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  char entry[1024] = "";
  const int fields[] = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  const char* after[] = {"-", "-", " ", ":", ":", " "};
  for (int i = 0; i < 6; ++i) {
    // Pads to two digits, so that minute 5 is written as "05" and the lines keep their columns.
    if (fields[i] < 10) text::append(entry, "0");
    text::appendInt(entry, fields[i]);
    text::append(entry, after[i]);
  }
  text::append(entry, line);
  text::append(entry, "\r\n");
  DWORD written = 0;
  WriteFile(file, entry, static_cast<DWORD>(text::length(entry)), &written, nullptr);
  CloseHandle(file);
}

// Also serves as an existence test for state files (stateFileExists), so it answers false for a
// file that cannot be opened for reading. *size is not touched in that case.
bool fileSize(const char* path, unsigned long long* size) {
  HANDLE file = openForReading(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER got = {};
  bool known = GetFileSizeEx(file, &got) && got.QuadPart >= 0;
  CloseHandle(file);
  *size = static_cast<unsigned long long>(got.QuadPart);
  return known;
}

// msiexec of the system folder, started without a shell: "PROGRAM" /i
// "PACKAGE" /qn. The package's path is the state folder's (its name holds
// none of a file name's forbidden characters) and a checked file name; one
// with a quote is refused all the same, since it would end the quoted path.
int runMsi(const char* package) {
  static wchar_t program[kWideSize], widePackage[kWideSize], command[3 * kWideSize];
  UINT n = GetSystemDirectoryW(program, MAX_PATH);
  // Returns -1 before anything was started. With n below MAX_PATH the program's name still has
  // room for "\msiexec.exe", and command, three times kWideSize, holds both paths and the
  // switches.
  if (n == 0 || n >= MAX_PATH || text::findChar(package, '"') != nullptr || !widen(package, widePackage)) return -1;
  lstrcatW(program, L"\\msiexec.exe");
  lstrcpyW(command, L"\"");
  lstrcatW(command, program);
  lstrcatW(command, L"\" /i \"");
  lstrcatW(command, widePackage);
  lstrcatW(command, L"\" /qn");
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // The full path is passed as the program as well as in the quoted command line, so Windows does
  // not search for an msiexec.exe elsewhere.
  if (!CreateProcessW(program, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  CloseHandle(process.hThread);
  // Waits without a limit, since an installation may take long. The exit status is handed on as it
  // is: msiexec also has non-zero statuses that are successes, such as 3010 for a needed restart,
  // and telling them apart is left to the caller.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  if (!GetExitCodeProcess(process.hProcess, &status)) status = static_cast<DWORD>(-1);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

// The folder's files (folder_system.h).
PathKind pathKind(const char* path) {
  static wchar_t wide[kWideSize];
  if (!widen(path, wide)) return PATH_MISSING;
  DWORD attributes = GetFileAttributesW(wide);
  // Any failure counts as missing, a denied access as well as an absent name.
  if (attributes == INVALID_FILE_ATTRIBUTES) return PATH_MISSING;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PATH_FOLDER : PATH_FILE;
}

bool makeFolder(const char* path) {
  static wchar_t wide[kWideSize];
  if (!widen(path, wide)) return false;
  // Creates one level only, so the parent must exist. An existing folder is a success, while a
  // file of that name makes the attribute test below fail.
  if (CreateDirectoryW(wide, nullptr)) return true;
  DWORD attributes = GetFileAttributesW(wide);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool removeFolder(const char* path) {
  static wchar_t wide[kWideSize];
  // RemoveDirectoryW takes only an empty folder, so one that still holds files stays and the
  // result is false.
  return widen(path, wide) && RemoveDirectoryW(wide);
}

// Depth first, one level's search at a time; a link or junction is removed
// as itself, never followed (what it points to is not the update's).
bool removeTreeWide(wchar_t (&path)[kWideSize], int depth) {
  // path is one buffer shared by all levels: each level appends a child's name, recurses and cuts
  // the text back to its own length, so the caller finds its path unchanged on return.
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
  // Windows refuses to delete a read-only file or folder, so the attribute is cleared first.
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(path) != 0;
  // At depth 64 the folder is not searched any more, and the removal at the end succeeds only if
  // it is empty.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth < 64) {
    int length = lstrlenW(path);
    if (length + 3 >= kWideSize) return false;
    lstrcatW(path, L"\\*");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path, &found);
    // The search has its own handle by now, so the "\*" is cut off and path names the folder again
    // for the children and for the final removal.
    path[length] = L'\0';
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const wchar_t* name = found.cFileName;
        if (lstrcmpW(name, L".") == 0 || lstrcmpW(name, L"..") == 0) continue;
        if (length + 1 + lstrlenW(name) >= kWideSize) continue;
        path[length] = L'\\';
        lstrcpyW(path + length + 1, name);
        // The result can be ignored: a child that stays, like one skipped for its length, leaves
        // the folder non-empty, and RemoveDirectoryW below then reports the failure.
        removeTreeWide(path, depth + 1);
        path[length] = L'\0';
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  }
  return RemoveDirectoryW(path) != 0;
}

bool removeTree(const char* path) {
  static wchar_t wide[kWideSize];
  return widen(path, wide) && removeTreeWide(wide, 0);
}

// Without replace an existing target makes the move fail and both files stay.
bool moveFile(const char* from, const char* to, bool replace) {
  static wchar_t wideFrom[kWideSize], wideTo[kWideSize];
  return widen(from, wideFrom) && widen(to, wideTo) &&
         MoveFileExW(wideFrom, wideTo, MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0));
}

// A hard link where the volume has them; else a copy made beside the new
// name and renamed to it, so that the name appears whole or not at all.
bool linkOrCopy(const char* from, const char* to) {
  static wchar_t wideFrom[kWideSize], wideTo[kWideSize], beside[kWideSize];
  if (!widen(from, wideFrom) || !widen(to, wideTo)) return false;
  // After a link both names share one content, so a later write in place through either would
  // change both. An existing target makes this fail, and the rename below does not replace it
  // either.
  if (CreateHardLinkW(wideTo, wideFrom, nullptr)) return true;
  if (lstrlenW(wideTo) + 6 >= kWideSize) return false;
  lstrcpyW(beside, wideTo);
  lstrcatW(beside, L".copy");
  // A ".copy" left by an interrupted run would make CopyFileW fail, as its last argument forbids
  // overwriting.
  DeleteFileW(beside);
  if (!CopyFileW(wideFrom, beside, TRUE)) return false;
  if (MoveFileExW(beside, wideTo, MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileW(beside);
  return false;
}

bool readAt(const char* path, unsigned long long offset, void* buffer, unsigned size, unsigned* got) {
  *got = 0;
  HANDLE file = openForReading(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  DWORD read = 0;
  // Reading at or beyond the end succeeds with fewer bytes or none, so the caller has to compare
  // *got with the size it asked for.
  bool good = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, buffer, size, &read, nullptr);
  CloseHandle(file);
  *got = read;
  return good;
}

// The files being written: a few at a time at most (the unpacking writes
// one file and the list).
const int kMostOpenFiles = 4;
// The index into this array is the file number createFile gives out; nullptr marks a free slot.
// gWriteFailed uses the same index.
HANDLE gOpenFiles[kMostOpenFiles];
bool gWriteFailed[kMostOpenFiles];

int createFile(const char* path) {
  static wchar_t wide[kWideSize];
  if (!widen(path, wide)) return -1;
  for (int i = 0; i < kMostOpenFiles; ++i) {
    if (gOpenFiles[i] != nullptr) continue;
    // An existing file is refused and yields -1, the same answer as for a bad path or when all
    // four slots are taken.
    HANDLE file = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    gOpenFiles[i] = file;
    gWriteFailed[i] = false;
    return i;
  }
  return -1;
}

bool writeOpenFile(int file, const void* data, unsigned size) {
  if (file < 0 || file >= kMostOpenFiles || gOpenFiles[file] == nullptr) return false;
  DWORD written = 0;
  // The failure sticks: once a write falls short, every later write and the closing of this file
  // report false, so a file with a gap cannot pass as complete.
  if (!WriteFile(gOpenFiles[file], data, size, &written, nullptr) || written != size) gWriteFailed[file] = true;
  return !gWriteFailed[file];
}

bool closeFile(int file) {
  if (file < 0 || file >= kMostOpenFiles || gOpenFiles[file] == nullptr) return false;
  bool good = !gWriteFailed[file] && FlushFileBuffers(gOpenFiles[file]);
  // CloseHandle stands first so that it runs even after a failed write; the other way round, &&
  // would skip it and leak the handle. The slot is freed in either case, and an incomplete file
  // stays on disk for the caller to remove.
  good = CloseHandle(gOpenFiles[file]) && good;
  gOpenFiles[file] = nullptr;
  return good;
}

}  // namespace

// The functions are matched to the members by position. makeFolder, removeFolder and removeTree
// have the same signature, so swapping them would still compile.
const FolderSystem kWindowsFolderSystem = {pathKind,   makeFolder, removeFolder, removeTree,    moveFile,
                                           linkOrCopy, readAt,     createFile,   writeOpenFile, closeFile};

const ApplySystem kWindowsApplySystem = {fileSize, runMsi};

// Position counts here too: writeFile and renameFile could be swapped unnoticed by the compiler,
// and so could removeFile and logLine.
const UpdateSystem kWindowsUpdateSystem = {download,  readFile,   sha256File, verifySignature,
                                           writeFile, renameFile, removeFile, logLine};

// Keeps its own copy of the path. openState calls this before the check, the apply or the accept
// writes its first line.
void setUpdateLog(const char* path) { text::copy(gLogPath, path); }
