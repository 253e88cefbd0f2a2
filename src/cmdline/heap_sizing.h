// Initial and maximum heap options from sizes and percentages of memory.
#pragma once

#include <cstdint>

// Heap sizes of a 32-bit runtime are capped at this many megabytes.
const int kMax32BitHeapMb = 1024;

// Appends "-Xms<n>m " and then "-Xmx<n>m " as configured to text (kArgsSize
// bytes). A failed memory query counts as no memory available, so that only
// the sizes in megabytes count.
void appendHeapOptions(char* text);
