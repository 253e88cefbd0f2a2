#include "cmdline/heap_sizing.h"

// Minimal version until heap sizing lands: no heap options.
void appendHeapOptions(char*) {}
