#include "config/config_resources.h"

#include "config/config_table.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "state/launcher_state.h"

namespace {
// Flags and integers are read into kSmallValueSize buffers here, so the table
// must say so for every one of them (the splash time, read as text into a
// buffer of its own, aside).
constexpr bool smallValuesFitTheirBuffer() {
  for (const ConfigSetting& s : kConfigTable) {
    bool small = s.kind == ConfigKind::Flag || (s.kind == ConfigKind::Integer && s.id != CFG_SPLASH_SECONDS);
    if (small && s.bufferSize != kSmallValueSize) return false;
  }
  return true;
}
static_assert(smallValuesFitTheirBuffer(), "a flag or integer of the configuration table is not read into its size");
}  // namespace

int readConfigStringTo(int id, char* dst, size_t capacity) {
  logDetail("Resource %d:\t", id);
  const char* data = nullptr;
  unsigned size = 0;
  plat::ResourceLookup found = plat::findResource(gState.moduleHandle, kConfigResourceType, static_cast<unsigned>(id),
                                                  kConfigResourceLanguage, &data, &size);
  if (found == plat::kResourceMissing) {
    plat::setLastError(plat::kErrorSuccess);
    if (capacity > 0) dst[0] = '\0';
    logDetail("<NULL>\n");
    return 0;
  }
  if (found == plat::kResourceUnreadable) {
    logDetail("<NULL>\n");
    return 0;
  }
  // The value ends at its first NUL, or at the resource's end when a broken
  // resource carries none. A value longer than the destination is cut: the
  // buffer sizes are the configuration's limits, and writing past them is
  // never an option.
  size_t valueLength = text::lengthUpTo(data, size);
  if (capacity > 0) dst[0] = '\0';
  bool whole = text::appendPartTo(dst, capacity, data, valueLength);
  logDetail("%s\n", dst);
  if (!whole) logLine("Warning:\tResource %d cut to %d characters.\n", id, static_cast<int>(capacity - 1));
  return 1;
}

int readConfigBool(int id) {
  char value[kSmallValueSize] = {};
  readConfigStringTo(id, value, sizeof value);
  return text::equal(value, "true") ? 1 : 0;
}

int readConfigInt(int id) {
  char value[kSmallValueSize] = {};
  readConfigStringTo(id, value, sizeof value);
  return text::toInt(value);
}
