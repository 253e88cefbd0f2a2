// The fuzz targets' one assertion: a failed invariant is a finding, so it
// aborts and libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      fprintf(stderr, "invariant failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      abort();                                                                           \
    }                                                                                    \
  } while (0)
