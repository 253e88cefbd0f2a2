#include "cmdline/substitute_vars.h"

#include "platform/text.h"

// Minimal version until variable substitution lands: the text is appended as
// it stands, references unexpanded.
int substituteVarsTo(char* dst, size_t capacity, const char* value, const char*, int) {
  text::appendTo(dst, capacity, value);
  return 1;
}
