#include "runtime/version_strings.h"

#include "platform/text.h"
#include "report/debug_log.h"
#include "state/launcher_state.h"

namespace {
// Fields are padded with zeros to this width so that text order is version order.
const int kFieldWidth = 3;
// The leading "1", the major, the minor and the update field.
const int kMaxFields = 4;

void appendField(char* dst, char separator, const char* field, int n) {
  char sep[2] = {separator, '\0'};
  text::appendTo(dst, kShortSize, sep);
  for (int pad = n; pad < kFieldWidth; ++pad) text::appendTo(dst, kShortSize, "0");
  text::appendPartTo(dst, kShortSize, field, static_cast<size_t>(n));
}
}  // namespace

int versionFieldLength(const char* version) {
  if (version == nullptr) return 0;
  int n = 0;
  while (version[n] != '\0' && version[n] != '.' && version[n] != '_') ++n;
  return n;
}

// The normalised form never outgrows its 128-byte buffer: a longer result
// (only a very long field can make one) is cut at 127 characters. Such a
// version still compares by its first 127 characters.
void formatJavaVersion(char* dst, const char* version) {
  dst[0] = '\0';
  if (version == nullptr || version[0] == '\0') return;
  size_t total = text::length(version);
  const char* at = version;
  int count = 0;
  for (;;) {
    int n = versionFieldLength(at);
    if (n == 0) break;
    if (count == 0) {
      if (n == 1 && at[0] == '1') {
        text::appendTo(dst, kShortSize, "1");
        count = 1;
        at += n + 1;
        if (at >= version + total) break;
        continue;
      }
      text::copyTo(dst, kShortSize, "1");
      count = 1;
    }
    if (count >= kMaxFields) {
      logLine("Warning:\tformatJavaVersion() too many parts added.\n");
      break;
    }
    appendField(dst, count == 3 ? '_' : '.', at, n);
    ++count;
    at += n + 1;
    if (at >= version + total) break;
  }
  for (; count < 3; ++count) text::appendTo(dst, kShortSize, ".000");
}

void formatVendorVersion(char* dst, const char* version) {
  // A version in the old form ("1.8.0_281") is Java's own.
  if (versionFieldLength(version) == 1 && version[0] == '1') {
    formatJavaVersion(dst, version);
    return;
  }
  // The first three parts go through formatJavaVersion, which keeps three
  // (a leading "1." aside); a fourth becomes one more field.
  char firstThree[kShortSize] = {};
  const char* rest = version;
  for (int part = 0; part < 3 && *rest != '\0'; ++part) {
    size_t n = static_cast<size_t>(versionFieldLength(rest));
    rest += n;
    if (*rest != '\0' && part < 2) ++rest;
  }
  text::appendPart(firstThree, version, static_cast<size_t>(rest - version));
  formatJavaVersion(dst, firstThree);
  if (*rest == '\0' || (*rest != '.' && *rest != '_')) return;
  const char* fourth = rest + 1;
  int n = versionFieldLength(fourth);
  if (n == 0 || fourth[n] != '\0') return;
  appendField(dst, '.', fourth, n);
}

const char* runtimeVersionMismatch(const char* version, bool is64Bit) {
  // Both bounds are inclusive; versions compare as texts, byte by byte.
  if (gState.minVersion[0] != '\0' && text::compare(version, gState.minVersion) < 0) return "too old";
  if (gState.maxVersion[0] != '\0' && text::compare(version, gState.maxVersion) > 0) return "too new";
  if (gState.requires64Bit && !is64Bit) return "32-bit, a 64-bit one is needed";
  return nullptr;
}

bool acceptRuntimeVersion(const char* version, bool is64Bit) {
  bool accepted = runtimeVersionMismatch(version, is64Bit) == nullptr;
  logLine("Version string: %s / %s-Bit (%s)\n", version, is64Bit ? "64" : "32", accepted ? "OK" : "Ignore");
  return accepted;
}
