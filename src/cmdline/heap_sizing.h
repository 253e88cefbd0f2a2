// Initial and maximum heap options from sizes and percentages of memory.
#pragma once

#include <cstdint>

// Heap sizes of a 32-bit runtime are capped at this many megabytes.
const int kMax32BitHeapMb = 1024;

// Appends "-Xms<n>m " and then "-Xmx<n>m " as configured to text (kArgsSize
// bytes). A failed memory query counts as no memory available, so that only
// the sizes in megabytes count.
void appendHeapOptions(char* text);
// Computes and appends one heap option.
void appendHeapOption(char* text, int mbId, int percentId, uint64_t availableBytes, const char* option);
// availableBytes * percent / 2^20 / 100, rounded down, as a non-negative int.
int percentOfMemoryMb(uint64_t availableBytes, int percent);
