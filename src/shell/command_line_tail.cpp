/*
 * Moves one pointer past the program name, so the returned tail points into the caller's text and
 * nothing is copied.
 */
#include "shell/command_line_tail.h"

namespace {
bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }
}  // namespace

const char* commandLineTail(const char* commandLine) {
  const char* p = commandLine;
  while (isBlankOrTab(*p)) ++p;
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    // Without a closing quote p stands at the terminator and the tail is empty.
    if (*p == '"') ++p;
  } else {
    while (*p != '\0' && !isBlankOrTab(*p)) ++p;
  }
  while (isBlankOrTab(*p)) ++p;
  return p;
}
