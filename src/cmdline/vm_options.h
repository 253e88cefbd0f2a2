// The configured VM options and the user's options file.
#pragma once

// Collects CFG_VM_OPTIONS and the options file's options in text (an empty
// kArgsSize buffer).
void appendVmOptions(char* text, const char* exePath);
