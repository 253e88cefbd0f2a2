// The configured VM options and the user's options file.
#pragma once

// Collects CFG_VM_OPTIONS and the options file's options, blank-separated, in
// text (an empty kArgsSize buffer). The options file is the executable's path
// with its last three characters replaced by "qvn.ini".
void appendVmOptions(char* text, const char* exePath);
// Keeps the options of length bytes just read into text + start: drops
// comments ('#' to the line's end), turns each line end into one blank and
// ends the text. Returns the new length of the text.
unsigned filterOptions(char* text, unsigned start, unsigned length);
