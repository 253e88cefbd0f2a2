// The choice of an output's lines for an error report (shell/output_end.h).
#include "shell/output_end.h"

#include "platform/text.h"
#include "state/launcher_state.h"

namespace {

bool isBlank(const char* line) {
  for (; *line != '\0'; ++line) {
    if (*line != ' ' && *line != '\t') return false;
  }
  return true;
}

// The start of the line before the one at line (lines end with a NUL), or
// null when line is the first.
const char* lineBefore(const char* begin, const char* line) {
  if (line <= begin) return nullptr;
  const char* p = line - 1;  // the NUL that ends the line before
  while (p > begin && p[-1] != '\0') --p;
  return p;
}

// The lines chosen, by their place in the output.
struct Chosen {
  const char* lines[kOutputTailLines];
  int count;
  size_t bytes;  // each line with the break before it
};

// One pass from the last line back: the lines that name the failure (a line
// that does not fit is passed over, an earlier one may), or the others (the
// first that does not fit ends the pass, so that they stay the output's end).
// The first line that would be chosen is noted in *first.
void choose(Chosen* chosen, const char* begin, const char* last, bool failureLines, size_t room, const char** first) {
  for (const char* line = last; line != nullptr && chosen->count < kOutputTailLines; line = lineBefore(begin, line)) {
    if (isBlank(line) || namesTheFailure(line) != failureLines) continue;
    if (*first == nullptr) *first = line;
    size_t bytes = text::length(line) + 1;
    if (chosen->bytes + bytes > room) {
      if (failureLines) continue;
      return;
    }
    chosen->lines[chosen->count++] = line;
    chosen->bytes += bytes;
  }
}

void sortByPlace(Chosen* chosen) {
  for (int i = 1; i < chosen->count; ++i) {
    for (int j = i; j > 0 && chosen->lines[j] < chosen->lines[j - 1]; --j) {
      const char* earlier = chosen->lines[j - 1];
      chosen->lines[j - 1] = chosen->lines[j];
      chosen->lines[j] = earlier;
    }
  }
}

// The first line cut to the room, backed up to the start of a UTF-8
// character (in Windows-1252 that leaves out up to three more characters).
void appendCut(char (&dst)[kMessageSize], const char* line, size_t room) {
  size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
  text::appendPart(dst, line, n);
}

}  // namespace

size_t roomUnderMessage(const char* reason) {
  const size_t used = text::length(gState.errorMessage) + 2 + text::length(reason);
  return used < kMessageSize - 1 ? kMessageSize - 1 - used : 0;
}

bool namesTheFailure(const char* line) {
  while (*line == ' ' || *line == '\t') ++line;
  return text::startsWith(line, "Exception in thread ") || text::startsWith(line, "Caused by: ") ||
         text::startsWith(line, "Error: ");
}

int appendOutputLines(char (&dst)[kMessageSize], char* output, bool fromLineStart, size_t room) {
  char* begin = output;
  if (!fromLineStart) {
    while (*begin != '\0' && *begin != '\n') ++begin;
    if (*begin == '\n') ++begin;
  }
  char* end = begin + text::length(begin);
  for (char* p = begin; p < end; ++p) {
    if (*p == '\n' || *p == '\r') *p = '\0';
  }
  const char* last = lineBefore(begin, end + 1);
  Chosen chosen = {};
  const char* first = nullptr;
  choose(&chosen, begin, last, true, room, &first);
  choose(&chosen, begin, last, false, room, &first);
  if (chosen.count == 0) {
    if (first == nullptr || room == 0) return 0;
    appendCut(dst, first, room);
    return 1;
  }
  sortByPlace(&chosen);
  for (int i = 0; i < chosen.count; ++i) {
    if (i > 0) text::append(dst, "\n");
    text::append(dst, chosen.lines[i]);
  }
  return chosen.count;
}
