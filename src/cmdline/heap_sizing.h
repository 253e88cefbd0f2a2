// Initial and maximum heap options.
#pragma once

// Appends "-Xms<n>m " and "-Xmx<n>m " as configured to text (kArgsSize bytes).
void appendHeapOptions(char* text);
