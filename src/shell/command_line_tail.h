// The command-line tail, as the C runtime's start-up code hands it to WinMain.
#pragma once

// The command-line tail the main functions receive: skips leading blanks and tabs, the
// program name (a quoted name up to and including its closing quote, any other
// up to the first blank, tab or end) and the blanks and tabs after it.
const char* commandLineTail(const char* commandLine);
