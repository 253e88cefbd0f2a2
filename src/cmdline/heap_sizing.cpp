#include "cmdline/heap_sizing.h"

#include <climits>

#include "config/config_resources.h"
#include "config/config_table.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "state/launcher_state.h"

namespace {
const uint64_t kBytesPerMb = 1048576;
const uint64_t kPercentDivisor = 100 * kBytesPerMb;
}  // namespace

namespace {
// A negative percentage asks for no memory and counts as 0. The product is
// formed before the division so that nothing is rounded early. A product
// beyond 64 bits means a size far beyond int (2^64 / 104857600 > INT_MAX),
// so it is capped like any other result beyond int.
int percentOfMemoryMb(uint64_t availableBytes, int percent) {
  if (percent <= 0) return 0;
  uint64_t p = static_cast<uint64_t>(percent);
  if (availableBytes > UINT64_MAX / p) return INT_MAX;
  uint64_t size = availableBytes * p / kPercentDivisor;
  return size > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}
}  // namespace

namespace {
// Computes and appends one heap option.
void appendHeapOption(char* options, int mbId, int percentId, uint64_t availableBytes, const char* option) {
  int requestedMb = readConfigInt(mbId);
  int percent = readConfigInt(percentId);
  int percentSize = percentOfMemoryMb(availableBytes, percent);
  int size = requestedMb > percentSize ? requestedMb : percentSize;
  if (size <= 0) return;
  if ((gState.runtimeFlags & kRuntimeFlag64Bit) == 0 && size > kMax32BitHeapMb) {
    logLine("Heap limit:\tReduced %d MB heap size to 32-bit maximum %d MB\n", size, kMax32BitHeapMb);
    size = kMax32BitHeapMb;
  }
  uint64_t availableMb = availableBytes / kBytesPerMb;
  logLine("Heap %s:\tRequested %d MB / %d%%, Available: %d MB, Heap size: %d MB\n", option, requestedMb, percent,
          availableMb > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(availableMb), size);
  text::appendTo(options, kArgsSize, option);
  text::appendIntTo(options, kArgsSize, size);
  text::appendTo(options, kArgsSize, "m ");
}
}  // namespace

void appendHeapOptions(char* options) {
  uint64_t available = 0;
  if (!plat::availablePhysicalMemory(&available)) available = 0;
  appendHeapOption(options, CFG_INITIAL_HEAP_MB, CFG_INITIAL_HEAP_PERCENT, available, "-Xms");
  appendHeapOption(options, CFG_MAX_HEAP_MB, CFG_MAX_HEAP_PERCENT, available, "-Xmx");
}
