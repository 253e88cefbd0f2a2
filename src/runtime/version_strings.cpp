#include "runtime/version_strings.h"

#include "platform/text.h"
#include "shell/launcher_state.h"

int versionFieldLength(const char* version) {
  if (version == nullptr) return 0;
  int n = 0;
  while (version[n] != '\0' && version[n] != '.' && version[n] != '_') ++n;
  return n;
}

// Minimal version until version strings land: the text is taken as it is.
void formatJavaVersion(char* dst, const char* version) {
  text::copyTo(dst, kShortSize, version != nullptr ? version : "");
}

// Minimal version until version strings land: every version is accepted.
int acceptRuntimeVersion(const char*, int) { return 1; }
