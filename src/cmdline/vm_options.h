// The configured VM options and the users' options files.
#pragma once

// Collects CFG_VM_OPTIONS, the options for the chosen runtime (forRuntime,
// blank-separated already), and the options files' options, blank-separated,
// in text (an empty kArgsSize buffer): first the file beside the executable (its
// path with the last three characters replaced by "qvn.ini"), then the
// user's own file that CFG_USER_OPTIONS_FILE names (references expanded; a
// full path). A missing file adds nothing. A file may be saved in UTF-8 or
// UTF-16 (with a byte order mark), in UTF-8 without one, or in the system's
// ANSI code page; its text is converted to the process's code page. Returns
// false when a file holds characters that code page lacks, or bytes that are
// no UTF-8 after UTF-8's byte order mark (failureReason names the file).
bool appendVmOptions(char* text, const char* exePath, int exeDirLength, const char* forRuntime = "");
