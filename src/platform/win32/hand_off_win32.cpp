// The hand-off of a second start's arguments: the named pipe between two
// starts of the launcher (its server and its client), the user's SID and
// session that name it, the whole command line in UTF-8, and the child's
// standard input that is written without waiting.
#include <aclapi.h>

#include "platform/platform.h"
#include "platform/text.h"
#include "platform/win32/wide_text.h"

namespace plat {

bool commandLineUtf8(char* buf, unsigned size) {
  const wchar_t* line = GetCommandLineW();
  if (size == 0) return false;
  if (line[0] == 0) {
    buf[0] = '\0';
    return true;
  }
  int written = WideCharToMultiByte(CP_UTF8, 0, line, -1, buf, static_cast<int>(size), nullptr, nullptr);
  if (written <= 0) {
    buf[0] = '\0';
    return false;
  }
  return true;
}

namespace {

// The token's user: TokenUser with the SID behind it, at most 15 parts.
alignas(TOKEN_USER) char gTokenUser[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];

PSID currentUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD needed = 0;
  BOOL ok = GetTokenInformation(token, TokenUser, gTokenUser, sizeof gTokenUser, &needed);
  CloseHandle(token);
  return ok ? reinterpret_cast<TOKEN_USER*>(gTokenUser)->User.Sid : nullptr;
}

}  // namespace

// The SID's text form written by hand, as ConvertSidToStringSidA writes it,
// which would allocate it.
bool currentUserSid(char* buf, unsigned size) {
  PSID sid = currentUser();
  if (sid == nullptr || !IsValidSid(sid) || size == 0) return false;
  const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
  unsigned long long value = 0;
  for (int i = 0; i < 6; ++i) value = (value << 8) | authority->Value[i];
  buf[0] = '\0';
  bool whole = text::appendTo(buf, size, "S-1-") && text::appendIntTo(buf, size, static_cast<long long>(value));
  const unsigned parts = *GetSidSubAuthorityCount(sid);
  for (unsigned i = 0; i < parts && whole; ++i) {
    whole = text::appendTo(buf, size, "-") && text::appendIntTo(buf, size, *GetSidSubAuthority(sid, i));
  }
  if (!whole) buf[0] = '\0';
  return whole;
}

unsigned currentSessionId() {
  DWORD session = 0;
  return ProcessIdToSessionId(GetCurrentProcessId(), &session) ? session : 0;
}

// --- The server ---

namespace {

enum ServerPhase { kWaitingForClient, kConnected, kAnswered };

// The one listening pipe of the process: its overlapped connection and
// where its client is.
struct PipeServer {
  HANDLE pipe;
  HANDLE event;
  OVERLAPPED overlapped;
  ServerPhase phase;
  DWORD since;
};
PipeServer gServer;

// Its security descriptor: the user as owner, a DACL that lets the user
// alone in (administrators and services included are not let in).
SECURITY_DESCRIPTOR gPipeSecurity;
alignas(ACL) char gPipeAclBytes[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];

bool describeUserOnly(SECURITY_ATTRIBUTES* attributes) {
  PSID user = currentUser();
  if (user == nullptr) return false;
  ACL* acl = reinterpret_cast<ACL*>(gPipeAclBytes);
  if (!InitializeSecurityDescriptor(&gPipeSecurity, SECURITY_DESCRIPTOR_REVISION) ||
      !InitializeAcl(acl, sizeof gPipeAclBytes, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
      !SetSecurityDescriptorDacl(&gPipeSecurity, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorOwner(&gPipeSecurity, user, FALSE))
    return false;
  attributes->nLength = sizeof *attributes;
  attributes->lpSecurityDescriptor = &gPipeSecurity;
  attributes->bInheritHandle = FALSE;  // a child must not keep the name alive
  return true;
}

// Starts waiting for the next client; a client that came already counts as
// connected, one that came and went again (ERROR_NO_DATA) is let go and
// the wait starts once more.
void waitForClient() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    ResetEvent(gServer.event);
    gServer.overlapped = OVERLAPPED{};
    gServer.overlapped.hEvent = gServer.event;
    gServer.since = GetTickCount();
    gServer.phase = kWaitingForClient;
    const DWORD error = ConnectNamedPipe(gServer.pipe, &gServer.overlapped) ? ERROR_PIPE_CONNECTED : GetLastError();
    if (error == ERROR_PIPE_CONNECTED) gServer.phase = kConnected;
    if (error != ERROR_NO_DATA) return;
    DisconnectNamedPipe(gServer.pipe);
  }
}

void letClientGo() {
  DisconnectNamedPipe(gServer.pipe);
  waitForClient();
}

bool clientTookTooLong() { return GetTickCount() - gServer.since > kPipeClientMs; }

}  // namespace

Handle listenOnPipe(const char* name, unsigned messageSize) {
  SECURITY_ATTRIBUTES attributes = {};
  if (gServer.pipe != nullptr || !toWide(name, gWideName) || !describeUserOnly(&attributes)) return nullptr;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return nullptr;
  HANDLE pipe = CreateNamedPipeW(gWideName, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                 16, messageSize, 0, &attributes);
  if (pipe == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    CloseHandle(event);
    SetLastError(error);
    return nullptr;
  }
  gServer.pipe = pipe;
  gServer.event = event;
  waitForClient();
  return fromHandle(pipe);
}

PipeEvent pollPipe(Handle, char* buf, unsigned size, unsigned* length) {
  *length = 0;
  if (gServer.phase == kWaitingForClient) {
    if (WaitForSingleObject(gServer.event, 0) != WAIT_OBJECT_0) return kPipeIdle;
    DWORD ignored = 0;
    if (!GetOverlappedResult(gServer.pipe, &gServer.overlapped, &ignored, FALSE) &&
        GetLastError() != ERROR_PIPE_CONNECTED) {
      letClientGo();
      return kPipeIdle;
    }
    gServer.phase = kConnected;
    gServer.since = GetTickCount();
  }
  DWORD waiting = 0;
  if (!PeekNamedPipe(gServer.pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
    letClientGo();  // the client has closed its end
    return kPipeIdle;
  }
  if (gServer.phase == kAnswered || waiting == 0) {
    if (clientTookTooLong()) letClientGo();
    return kPipeIdle;
  }
  // A message-mode write lies in the pipe whole: the read completes at once.
  OVERLAPPED reading = {};
  reading.hEvent = gServer.event;
  ResetEvent(gServer.event);
  DWORD got = 0;
  BOOL ok = ReadFile(gServer.pipe, buf, size, &got, &reading);
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(gServer.pipe, &reading, &got, FALSE);
  gServer.phase = kAnswered;
  gServer.since = GetTickCount();
  if (!ok) {
    // ERROR_MORE_DATA: longer than the caller takes; the rest goes with
    // the client.
    return kPipeRefused;
  }
  *length = got;
  return kPipeMessage;
}

void answerPipeClient(Handle, char answer) {
  OVERLAPPED writing = {};
  writing.hEvent = gServer.event;
  ResetEvent(gServer.event);
  DWORD put = 0;
  if (!WriteFile(gServer.pipe, &answer, 1, &put, &writing) && GetLastError() == ERROR_IO_PENDING) {
    // One byte into an empty buffer: pending only when the client is gone.
    if (WaitForSingleObject(gServer.event, 100) != WAIT_OBJECT_0) CancelIo(gServer.pipe);
  }
}

// --- The client ---

namespace {

const unsigned kPollMs = 10;

bool ownedByCurrentUser(HANDLE pipe) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  PSID user = currentUser();
  bool ours = owner != nullptr && user != nullptr && EqualSid(owner, user);
  LocalFree(descriptor);
  return ours;
}

unsigned elapsedSince(DWORD start) { return GetTickCount() - start; }

}  // namespace

PipeSend sendToPipe(const char* name, const char* message, unsigned length, unsigned connectMs, unsigned answerMs,
                    char* answer) {
  if (!toWide(name, gWideName)) return kPipeNoServer;
  const DWORD start = GetTickCount();
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (;;) {
    // Identification only: the server may learn who the client is, not act
    // as the client.
    pipe = CreateFileW(gWideName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    const unsigned waited = elapsedSince(start);
    if (error == ERROR_ACCESS_DENIED) return kPipeNotOurs;
    if (error == ERROR_PIPE_BUSY && waited < connectMs) {
      WaitNamedPipeW(gWideName, connectMs - waited);
    } else if (error == ERROR_FILE_NOT_FOUND && waited < kPipeAbsentMs) {
      Sleep(kPollMs);
    } else {
      return kPipeNoServer;
    }
  }
  if (!ownedByCurrentUser(pipe)) {
    CloseHandle(pipe);
    return kPipeNotOurs;
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  ULONG server = 0;
  if (GetNamedPipeServerProcessId(pipe, &server)) AllowSetForegroundWindow(server);
  DWORD put = 0;
  PipeSend result = kPipeNoAnswer;
  if (WriteFile(pipe, message, length, &put, nullptr) && put == length) {
    const DWORD sent = GetTickCount();
    DWORD waiting = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
      DWORD got = 0;
      if (waiting > 0 && ReadFile(pipe, answer, 1, &got, nullptr) && got == 1) {
        result = kPipeAnswered;
        break;
      }
      if (elapsedSince(sent) >= answerMs) break;
      Sleep(kPollMs);
    }
  }
  CloseHandle(pipe);
  return result;
}

void allowForeground(unsigned processId) { AllowSetForegroundWindow(processId); }

// --- The child's standard input ---

bool createInputPipe(Handle* readEnd, Handle* writeEnd, unsigned bufferSize) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  if (!CreatePipe(&reading, &writing, &inheritable, bufferSize)) return false;
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (!SetHandleInformation(writing, HANDLE_FLAG_INHERIT, 0) ||
      !SetNamedPipeHandleState(writing, &mode, nullptr, nullptr)) {
    CloseHandle(reading);
    CloseHandle(writing);
    return false;
  }
  *readEnd = fromHandle(reading);
  *writeEnd = fromHandle(writing);
  return true;
}

int writeWithoutWaiting(Handle writeEnd, const char* data, unsigned count) {
  DWORD put = 0;
  if (!WriteFile(toHandle(writeEnd), data, count, &put, nullptr)) return -1;
  return static_cast<int>(put);
}

}  // namespace plat
