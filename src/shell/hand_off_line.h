// The hand-off of a second start's arguments to the running instance: the
// line the application reads on its standard input, and the pipe's name.
//
// The line: UTF-8; each argument in double quotes, inside them a backslash
// written "\\", a double quote "\"", a line feed "\n", a carriage return
// "\r", every other byte as it is (tabs and blanks included); one blank
// between two arguments; the line ends with one line feed. A start without
// arguments gives an empty line. docs/pack.md and examples/handoff read it.
#pragma once

#include "state/buffer_sizes.h"

// Splits tail (UTF-8, the launcher's switches removed) into arguments as the
// C runtime splits a command line (blanks and tabs separate, double quotes
// group, 2n backslashes before a quote give n and open or close, 2n+1 give n
// and a literal quote) and writes them to line in the hand-off form, with
// its line feed. False, line empty, when the line does not fit.
bool encodeHandOffLine(char (&line)[kHandOffLineSize], const char* tail);

// "\\.\pipe\Quorvane.<session>.<user's SID>.<hash of the mutex name>": one
// name per mutex, user and session. The mutex's name can hold any character
// (a backslash among them, which a pipe's name cannot): only its 64-bit
// FNV-1a hash, in hexadecimal, goes into the name, which keeps it short
// (under the system's 256) and of characters a pipe's name can hold. A
// "Global\" mutex is one for all sessions: its pipe names the session
// "Global". False when the SID does not fit.
bool handOffPipeName(char (&name)[kPathSize], const char* mutexName, const char* userSid, unsigned sessionId);
