// What both entry points need: the executables are linked without the C
// runtime's start-up code (-nostartfiles), so the entry computes what that
// code would hand the main function.
#pragma once

// Windows enters a 32-bit process with the stack aligned to 4 bytes only;
// the compiler's code assumes 16, so the entry realigns it.
#if defined(__i386__)
#define QVN_ENTRY_ATTRIBUTES __attribute__((force_align_arg_pointer))
#else
#define QVN_ENTRY_ATTRIBUTES
#endif
