#include "shell/hand_off_line.h"

#include <cstdint>

#include "platform/text.h"

namespace {

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Writes the line byte by byte, knowing its length (an append that looked
// for the end each time would read the 32 KB again for every byte); the
// last byte is kept for the NUL. Once a byte did not fit, nothing more is
// written.
struct LineWriter {
  char (&line)[kHandOffLineSize];
  size_t used;
  bool full;

  void put(char c) {
    if (used + 1 >= kHandOffLineSize) {
      full = true;
      return;
    }
    line[used++] = c;
    line[used] = '\0';
  }
};

// One byte of an argument in its quoted form.
void putEscaped(LineWriter* out, char c) {
  const char escaped = c == '\\' ? '\\' : c == '"' ? '"' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\0';
  if (escaped == '\0') {
    out->put(c);
    return;
  }
  out->put('\\');
  out->put(escaped);
}

void putBackslashes(LineWriter* out, size_t count) {
  for (size_t i = 0; i < count; ++i) putEscaped(out, '\\');
}

// The argument that begins at *at, as the C runtime reads it, in its quoted
// form; *at is left after it.
void putArgument(LineWriter* out, const char** at) {
  const char* p = *at;
  bool quoted = false;
  out->put('"');
  for (;;) {
    size_t backslashes = 0;
    while (p[backslashes] == '\\') ++backslashes;
    if (p[backslashes] == '"') {
      putBackslashes(out, backslashes / 2);
      if (backslashes % 2 == 1) {
        putEscaped(out, '"');
      } else {
        quoted = !quoted;
      }
      p += backslashes + 1;
      continue;
    }
    putBackslashes(out, backslashes);
    p += backslashes;
    if (*p == '\0' || (!quoted && isBlankOrTab(*p))) break;
    putEscaped(out, *p);
    ++p;
  }
  out->put('"');
  *at = p;
}

}  // namespace

bool encodeHandOffLine(char (&line)[kHandOffLineSize], const char* tail) {
  text::clear(line);
  LineWriter out{line, 0, false};
  const char* at = tail;
  for (bool first = true; !out.full; first = false) {
    while (isBlankOrTab(*at)) ++at;
    if (*at == '\0') break;
    if (!first) out.put(' ');
    putArgument(&out, &at);
  }
  // A line is never handed on without its line feed.
  out.put('\n');
  if (out.full) {
    text::clear(line);
    return false;
  }
  return true;
}

namespace {
uint64_t fnv1a64(const char* s) {
  uint64_t hash = 14695981039346656037ull;
  for (; *s != '\0'; ++s) {
    hash ^= static_cast<unsigned char>(*s);
    hash *= 1099511628211ull;
  }
  return hash;
}

bool appendHex64(char (&name)[kPathSize], uint64_t value) {
  char digits[17] = {};
  for (int i = 0; i < 16; ++i) digits[i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xF];
  return text::append(name, digits);
}

bool isGlobalName(const char* mutexName) {
  char prefix[8] = {};
  text::appendPart(prefix, mutexName, text::lengthUpTo(mutexName, 7));
  return text::equalIgnoringCase(prefix, "Global\\");
}
}  // namespace

bool handOffPipeName(char (&name)[kPathSize], const char* mutexName, const char* userSid, unsigned sessionId) {
  text::clear(name);
  bool whole = text::append(name, "\\\\.\\pipe\\Quorvane.");
  whole = whole && (isGlobalName(mutexName) ? text::append(name, "Global")
                                            : text::appendInt(name, static_cast<long long>(sessionId)));
  whole = whole && text::append(name, ".") && text::append(name, userSid) && text::append(name, ".") &&
          appendHex64(name, fnv1a64(mutexName));
  // The system's limit for a pipe's whole name.
  if (!whole || text::length(name) > 256 || text::length(name) >= kPathSize - 1) {
    text::clear(name);
    return false;
  }
  return true;
}
