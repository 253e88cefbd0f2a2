// Heap options from sizes in MB and percentages of the available memory, with
// the cap for runtimes that are not 64-bit.
#include "cmdline/heap_sizing.h"

#include <climits>
#include <cstdint>

#include "config/config_table.h"
#include "launcher_test.h"
#include "platform/platform.h"
#include "report/debug_log.h"

namespace {

// Feeds appendHeapOptions with configured sizes, available memory and runtime flags, and compares
// the options it appends and the lines it logs. For each of the two options the larger of the MB
// value and the percentage wins, is rounded down to whole MB and, unless the runtime counts as
// 64-bit, is limited to 1024 MB. A result of zero or less yields no option and no log line. Memory
// and settings live in the fake platform and the flags in gState, so both must be set after SetUp,
// which clears them.
const uint64_t kGiB = 1ull << 30;
// Values for gState.runtimeFlags. The table expects the limit of 1024 MB with this one and also
// with 0, but not with k64Bit.
const int k32Bit = 1;
const int k64Bit = 257;
// Differs from an empty string, which demands that nothing was logged. It is told apart by
// comparing pointers.
const char* const kUnchecked = nullptr;

class HeapSizing : public LoggedLauncherTest {};

TEST_F(HeapSizing, SizesFromMegabytesAndPercentages) {
  struct Case {
    const char* name;
    uint64_t available;  // 0 with failMemory: the query fails
    bool failMemory;
    const char* initialMb;  // nullptr: not configured
    const char* initialPercent;
    const char* maxMb;
    const char* maxPercent;
    int runtimeFlags;
    const char* args;
    const char* log;  // kUnchecked: not compared
  } cases[] = {
      {"50% of 8 GiB, 64-bit", 8 * kGiB, false, nullptr, nullptr, "256", "50", k64Bit, "-Xmx4096m ",
       "Heap -Xmx:\tRequested 256 MB / 50%, Available: 8192 MB, Heap size: 4096 MB\n"},
      {"50% of 8 GiB, 32-bit", 8 * kGiB, false, nullptr, nullptr, "256", "50", k32Bit, "-Xmx1024m ",
       "Heap limit:\tReduced 4096 MB heap size to 32-bit maximum 1024 MB\n"
       "Heap -Xmx:\tRequested 256 MB / 50%, Available: 8192 MB, Heap size: 1024 MB\n"},
      {"25% of 3e9 bytes, 32-bit", 3000000000ull, false, nullptr, "25", nullptr, nullptr, k32Bit, "-Xms715m ",
       "Heap -Xms:\tRequested 0 MB / 25%, Available: 2861 MB, Heap size: 715 MB\n"},
      {"25% of 3e9 bytes, 64-bit", 3000000000ull, false, nullptr, "25", nullptr, nullptr, k64Bit, "-Xms715m ",
       "Heap -Xms:\tRequested 0 MB / 25%, Available: 2861 MB, Heap size: 715 MB\n"},
      {"MB beats 10% of 6 GiB, 32-bit", 6 * kGiB, false, nullptr, nullptr, "1024", "10", k32Bit, "-Xmx1024m ",
       "Heap -Xmx:\tRequested 1024 MB / 10%, Available: 6144 MB, Heap size: 1024 MB\n"},
      {"MB beats 10% of 6 GiB, 64-bit", 6 * kGiB, false, nullptr, nullptr, "1024", "10", k64Bit, "-Xmx1024m ",
       "Heap -Xmx:\tRequested 1024 MB / 10%, Available: 6144 MB, Heap size: 1024 MB\n"},
      {"nothing configured", 8 * kGiB, false, nullptr, nullptr, nullptr, nullptr, k32Bit, "", ""},
      {"zeros configured", 8 * kGiB, false, "0", "0", "0", "0", k32Bit, "", ""},
      {"only the initial size", 8 * kGiB, false, "64", nullptr, nullptr, nullptr, k32Bit, "-Xms64m ",
       "Heap -Xms:\tRequested 64 MB / 0%, Available: 8192 MB, Heap size: 64 MB\n"},
      {"only the maximum size", 8 * kGiB, false, nullptr, nullptr, "512", nullptr, k32Bit, "-Xmx512m ",
       "Heap -Xmx:\tRequested 512 MB / 0%, Available: 8192 MB, Heap size: 512 MB\n"},
      // Both are computed on their own: the initial size may exceed the maximum.
      {"both, initial above maximum", 8 * kGiB, false, "2048", nullptr, "512", nullptr, k64Bit, "-Xms2048m -Xmx512m ",
       "Heap -Xms:\tRequested 2048 MB / 0%, Available: 8192 MB, Heap size: 2048 MB\n"
       "Heap -Xmx:\tRequested 512 MB / 0%, Available: 8192 MB, Heap size: 512 MB\n"},
      {"exactly 1024 on 32-bit is not reduced", 8 * kGiB, false, nullptr, nullptr, "1024", nullptr, k32Bit,
       "-Xmx1024m ", "Heap -Xmx:\tRequested 1024 MB / 0%, Available: 8192 MB, Heap size: 1024 MB\n"},
      {"1025 on 32-bit is reduced", 8 * kGiB, false, nullptr, nullptr, "1025", nullptr, k32Bit, "-Xmx1024m ",
       "Heap limit:\tReduced 1025 MB heap size to 32-bit maximum 1024 MB\n"
       "Heap -Xmx:\tRequested 1025 MB / 0%, Available: 8192 MB, Heap size: 1024 MB\n"},
      {"no runtime flags count as 32-bit", 8 * kGiB, false, nullptr, nullptr, "2000", nullptr, 0, "-Xmx1024m ",
       kUnchecked},
      {"above 100% on 64-bit is not capped", 8 * kGiB, false, nullptr, nullptr, nullptr, "150", k64Bit, "-Xmx12288m ",
       "Heap -Xmx:\tRequested 0 MB / 150%, Available: 8192 MB, Heap size: 12288 MB\n"},
      {"rounded down, not to the nearest", 1048575ull * 100, false, nullptr, "1", nullptr, nullptr, k64Bit, "", ""},
      // A failed query counts as no memory: only the sizes in MB count.
      {"failed query, MB and percentage", 0, true, nullptr, nullptr, "512", "50", k64Bit, "-Xmx512m ",
       "Heap -Xmx:\tRequested 512 MB / 50%, Available: 0 MB, Heap size: 512 MB\n"},
      {"failed query, percentage only", 0, true, nullptr, "50", nullptr, "50", k64Bit, "", ""},
      // A negative percentage asks for nothing; a negative MB value loses.
      {"negative percentage", 8 * kGiB, false, nullptr, nullptr, "100", "-50", k64Bit, "-Xmx100m ",
       "Heap -Xmx:\tRequested 100 MB / -50%, Available: 8192 MB, Heap size: 100 MB\n"},
      {"negative percentage alone", 8 * kGiB, false, nullptr, nullptr, nullptr, "-50", k64Bit, "", ""},
      {"negative MB value", 3000000000ull, false, "-100", "25", nullptr, nullptr, k64Bit, "-Xms715m ",
       "Heap -Xms:\tRequested -100 MB / 25%, Available: 2861 MB, Heap size: 715 MB\n"},
      {"negative MB value alone", 8 * kGiB, false, "-100", nullptr, nullptr, nullptr, k64Bit, "", ""},
      // Huge percentages neither overflow nor wrap: the size stops at INT_MAX.
      {"INT_MAX percent of 8 GiB", 8 * kGiB, false, nullptr, nullptr, nullptr, "2147483647", k64Bit, "-Xmx2147483647m ",
       kUnchecked},
      {"INT_MAX percent of all memory there is", UINT64_MAX, false, nullptr, nullptr, nullptr, "2147483647", k64Bit,
       "-Xmx2147483647m ", kUnchecked},
      {"a percentage beyond int saturates", 16 * kGiB, false, nullptr, nullptr, nullptr, "99999999999", k64Bit,
       "-Xmx2147483647m ", kUnchecked},
      {"huge percentage on 32-bit", UINT64_MAX, false, nullptr, nullptr, nullptr, "2147483647", k32Bit, "-Xmx1024m ",
       kUnchecked},
      {"1% of the largest memory", UINT64_MAX, false, nullptr, nullptr, nullptr, "1", k64Bit, "-Xmx2147483647m ",
       kUnchecked},
      // Dividing first would still overflow here, and wrap to 4.
      {"a product beyond 64 bits", 900747413684224000ull, false, nullptr, nullptr, nullptr, "2147418113", k64Bit,
       "-Xmx2147483647m ", kUnchecked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeDebugLog();
    SetUp();
    if (c.failMemory)
      fake::failMemoryQuery();
    else
      fake::setAvailableMemory(c.available);
    const std::pair<unsigned, const char*> settings[] = {{CFG_INITIAL_HEAP_MB, c.initialMb},
                                                         {CFG_INITIAL_HEAP_PERCENT, c.initialPercent},
                                                         {CFG_MAX_HEAP_MB, c.maxMb},
                                                         {CFG_MAX_HEAP_PERCENT, c.maxPercent}};
    for (const auto& [id, value] : settings)
      if (value != nullptr) configure({{id, value}});
    gState.runtimeFlags = c.runtimeFlags;
    appendHeapOptions(gState.launcherArgs);
    EXPECT_STREQ(c.args, gState.launcherArgs);
    if (c.log != kUnchecked) {
      EXPECT_EQ(c.log, log());
    }
  }
}

// An initial size in MB and a maximum as a percentage may be mixed: 25% of 4096 MB is 1024 MB. The
// text already in the buffer stays in front, and -Xms comes before -Xmx.
TEST_F(HeapSizing, OptionsAreAppendedToWhatIsThere) {
  configure({{CFG_INITIAL_HEAP_MB, "128"}, {CFG_MAX_HEAP_PERCENT, "25"}});
  gState.runtimeFlags = k64Bit;
  fake::setAvailableMemory(4 * kGiB);
  // A buffer of the test's own, which shows that the options go to the argument and not to
  // gState.launcherArgs.
  char options[kArgsSize] = "-Dfirst ";
  appendHeapOptions(options);
  EXPECT_STREQ("-Dfirst -Xms128m -Xmx1024m ", options);
}

}  // namespace
