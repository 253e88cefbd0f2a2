// Numeric IDs of the configuration resources (RT_RCDATA, language 0x0400).
// Each value is 8-bit text followed by one NUL; an absent resource means the
// setting is not configured. The buffer sizes are those the readers use.
#pragma once

enum ConfigId {
  CFG_RUNTIME_PATHS = 1,           // list ";"   260
  CFG_MIN_RUNTIME_VERSION = 2,     // text      128
  CFG_MAX_RUNTIME_VERSION = 3,     // text      128
  CFG_SPLASH_ENABLED = 4,          // boolean
  CFG_SPLASH_UNTIL_WINDOW = 5,     // boolean
  CFG_SPLASH_SECONDS = 6,          // integer    10
  CFG_SPLASH_TIMEOUT_FAILS = 7,    // boolean
  CFG_START_DIR = 8,               // text      260
  CFG_ERROR_TITLE = 10,            // text      128
  CFG_KEEP_WAITING = 11,           // boolean
  CFG_VM_OPTIONS = 12,             // text    32768
  CFG_APP_ARGUMENTS = 13,          // text    32768
  CFG_ARCHIVE_PATH = 14,           // text      260
  CFG_MAIN_CLASS = 15,             // text      260
  CFG_CLASS_PATH = 16,             // list ";" 32768
  CFG_SELF_ARCHIVE = 17,           // boolean
  CFG_NEEDS_COMPILER = 18,         // boolean
  CFG_ENVIRONMENT = 19,            // list tab 32767
  CFG_PROCESS_PRIORITY = 20,       // integer
  CFG_DOWNLOAD_PAGE = 21,          // text      256
  CFG_HELP_PAGE = 22,              // text      256
  CFG_INSTANCE_MUTEX = 23,         // text      128
  CFG_INSTANCE_TITLE = 24,         // text      128
  CFG_INITIAL_HEAP_MB = 25,        // integer
  CFG_INITIAL_HEAP_PERCENT = 26,   // integer
  CFG_MAX_HEAP_MB = 27,            // integer
  CFG_MAX_HEAP_PERCENT = 28,       // integer
  CFG_NEEDS_64BIT = 29,            // boolean
  CFG_RESTART_ON_FAILURE = 31,     // boolean
  MSG_STARTUP_FAILED = 101,        // text     1024, required
  MSG_NO_RUNTIME = 102,            // text     1024
  MSG_WRONG_RUNTIME_VERSION = 103, // text     1024
  MSG_RUNTIME_DAMAGED = 104        // text     1024
};
