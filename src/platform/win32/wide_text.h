// What the wrappers of this directory that go through a call's wide form
// share: the wide scratch buffers and the conversions between the process's
// code page and UTF-16, so that a text's length in the code page's bytes is
// ours to check rather than the system's.
#pragma once

#include "platform/platform.h"
#include "platform/win32/win32_casts.h"

namespace plat {

// The launcher has one thread and none of the calls that use these buffers
// nests; the size holds the longest text Windows hands out (an environment
// value, a long path).
const unsigned kWideSize = kMostWideTextLength + 1;
extern wchar_t gWide[kWideSize];
extern wchar_t gWideName[kWideSize];

// An ANSI text (the process's code page) as wide text in one of the
// buffers; false when it does not fit.
bool toWide(const char* text, wchar_t (&out)[kWideSize]);
// The bytes that length wide characters need in the process's code page,
// without a NUL. With exact, 0 when a character has no byte sequence there
// (the system would put a best-fit or '?' in its place).
unsigned ansiBytes(const wchar_t* text, unsigned length, bool exact);
// Converts length wide characters that need `bytes` bytes (ansiBytes) into
// buf with a NUL; the caller has checked that bytes < size.
void toAnsi(const wchar_t* text, unsigned length, unsigned bytes, char* buf);
// A wide text as ANSI in buf: the length written, or, when it does not fit,
// the size it needs with its NUL, buf left empty. Where UTF-8 needs up to
// three bytes per character a value is never cut to fit.
unsigned wideResult(const wchar_t* text, unsigned length, char* buf, unsigned size);

}  // namespace plat
