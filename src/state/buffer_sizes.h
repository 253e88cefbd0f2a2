// The launcher's buffer sizes, in bytes with the terminating NUL: the limits
// of its texts. The state record, the configuration table (and through it
// quorvane-pack) and the code that fills the buffers all take them from here.
#pragma once

const unsigned kPathSize = 260;      // paths and names (Windows path limit)
const unsigned kShortSize = 128;     // versions, titles, short names
const unsigned kMessageSize = 1024;  // messages and registry values
const unsigned kUrlSize = 256;       // help and download pages
const unsigned kArgsSize = 32768;    // the child's argument string
// The configured environment list (NAME=value entries): what one
// environment variable can hold.
const unsigned kEnvironmentListSize = 32767;
// The VM options text (configured options and the options file's) holds at
// most this many characters, plus one final blank.
const unsigned kVmOptionsLimit = 31744;
// Booleans and integers are read as text into buffers of this size.
const unsigned kSmallValueSize = 20;
// The exit codes after which the application is started again: at most
// this many, each a decimal number of up to ten digits, ';' between them.
const unsigned kMostRestartCodes = 16;
const unsigned kExitCodeListSize = kMostRestartCodes * 11;
// The splash time is read into a buffer of its own.
const unsigned kSplashSecondsSize = 10;
