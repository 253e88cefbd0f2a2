// The configuration: one RT_RCDATA resource per setting, numeric ID,
// language 0x0400, the value as 8-bit text followed by one NUL; an absent
// resource means the setting is not configured.
//
// This table is the one list of the settings with their IDs, kinds and
// buffer sizes. The launcher's readers check their buffers against it at
// compile time (readConfigString), and quorvane-pack (tools/pack) compiles
// the same table for its limits. It is only read in constant expressions, so
// it takes no room in the launcher.
#pragma once

#include "state/buffer_sizes.h"
// QVN_SWITCH_PREFIX, by which quorvane-pack, which includes only this
// header, recognizes the launcher's code in an image.
#include "state/switches.h"

// How the configuration is stored, as the launcher reads it and
// quorvane-pack writes it: one RT_RCDATA resource per setting under
// LANG_NEUTRAL, SUBLANG_DEFAULT, the value followed by exactly this one NUL.
const unsigned kConfigResourceType = 10;
const unsigned kConfigResourceLanguage = 0x0400;
const char kConfigValueEnd = '\0';
// The longest splash time in seconds; a longer one, or none, is 60.
const int kMaxSplashSeconds = 900;
// The users' options file beside the executable: the executable's path with
// its last kOptionsFileCutLength characters (whatever they are) replaced by
// QVN_OPTIONS_FILE_SUFFIX; "Jmol.exe" reads "Jmol.qvn.ini". A literal, so
// that the launcher keeps it where its other strings are.
#define QVN_OPTIONS_FILE_SUFFIX "qvn.ini"
const unsigned kOptionsFileCutLength = 3;
// The exit code of a process that Ctrl-C or Ctrl-Break ended
// (STATUS_CONTROL_C_EXIT): never restarted, so a restart code of no use.
const unsigned kControlCExitCode = 0xC000013Au;

enum ConfigId {
  CFG_RUNTIME_PATHS = 1,
  CFG_MIN_RUNTIME_VERSION = 2,
  CFG_MAX_RUNTIME_VERSION = 3,
  CFG_SPLASH_ENABLED = 4,
  CFG_SPLASH_UNTIL_WINDOW = 5,
  CFG_SPLASH_SECONDS = 6,
  CFG_SPLASH_TIMEOUT_FAILS = 7,
  CFG_START_DIR = 8,
  CFG_ERROR_TITLE = 10,
  CFG_KEEP_WAITING = 11,
  CFG_VM_OPTIONS = 12,
  CFG_APP_ARGUMENTS = 13,
  CFG_ARCHIVE_PATH = 14,
  CFG_MAIN_CLASS = 15,
  CFG_CLASS_PATH = 16,
  CFG_SELF_ARCHIVE = 17,
  CFG_NEEDS_COMPILER = 18,
  CFG_ENVIRONMENT = 19,
  CFG_PROCESS_PRIORITY = 20,
  CFG_DOWNLOAD_PAGE = 21,
  CFG_HELP_PAGE = 22,
  CFG_INSTANCE_MUTEX = 23,
  CFG_INSTANCE_TITLE = 24,
  CFG_INITIAL_HEAP_MB = 25,
  CFG_INITIAL_HEAP_PERCENT = 26,
  CFG_MAX_HEAP_MB = 27,
  CFG_MAX_HEAP_PERCENT = 28,
  CFG_NEEDS_64BIT = 29,
  CFG_RESTART_ON_FAILURE = 31,
  CFG_RESTART_EXIT_CODES = 32,
  CFG_USER_OPTIONS_FILE = 33,
  CFG_VM_OPTIONS_BY_VERSION = 34,
  CFG_OUTPUT_LOG = 35,
  CFG_START_WATCH = 36,
  // The runtime keeps an archive of the application's classes per user
  // (runtime/class_data_cache.h).
  CFG_CLASS_DATA_CACHE = 37,
  // A second start hands its arguments to the running instance
  // (shell/hand_off.h).
  CFG_HAND_OFF_ARGUMENTS = 38,
  // Updates ([update]): the feed's address, the public key that signs it,
  // how often the checker runs; and, written by quorvane-pack from
  // [installer], how the application is installed ("folder", "msi" per user,
  // "machine"), the name a feed must carry and the installed version.
  CFG_UPDATE_FEED = 40,
  CFG_UPDATE_PUBLIC_KEY = 41,
  CFG_UPDATE_CHECK = 42,
  CFG_UPDATE_INSTALL = 43,
  CFG_UPDATE_APPLICATION = 44,
  // The path search remembers its probes' answers (runtime/probe_cache.h).
  CFG_PROBE_CACHE = 45,
  CFG_UPDATE_VERSION = 47,
  MSG_STARTUP_FAILED = 101,
  MSG_NO_RUNTIME = 102,
  MSG_WRONG_RUNTIME_VERSION = 103,
  MSG_RUNTIME_DAMAGED = 104
};

enum class ConfigKind {
  Text,     // text as it is
  List,     // entries separated by ';'
  TabList,  // NAME=value entries separated by tabs
  Flag,     // exactly "true" is true, anything else (or nothing) false
  Integer,  // a decimal number
  // Lines (LF between them) of "min TAB max TAB options": VM options for the
  // runtimes whose version lies in the range (an empty bound is open).
  OptionsByVersion,
};

struct ConfigSetting {
  ConfigId id;
  const char* name;
  ConfigKind kind;
  unsigned bufferSize;  // what the launcher reads the value into: at most bufferSize - 1 characters
};

inline constexpr ConfigSetting kConfigTable[] = {
    {CFG_RUNTIME_PATHS, "CFG_RUNTIME_PATHS", ConfigKind::List, kPathSize},
    {CFG_MIN_RUNTIME_VERSION, "CFG_MIN_RUNTIME_VERSION", ConfigKind::Text, kShortSize},
    {CFG_MAX_RUNTIME_VERSION, "CFG_MAX_RUNTIME_VERSION", ConfigKind::Text, kShortSize},
    {CFG_SPLASH_ENABLED, "CFG_SPLASH_ENABLED", ConfigKind::Flag, kSmallValueSize},
    {CFG_SPLASH_UNTIL_WINDOW, "CFG_SPLASH_UNTIL_WINDOW", ConfigKind::Flag, kSmallValueSize},
    {CFG_SPLASH_SECONDS, "CFG_SPLASH_SECONDS", ConfigKind::Integer, kSplashSecondsSize},
    {CFG_SPLASH_TIMEOUT_FAILS, "CFG_SPLASH_TIMEOUT_FAILS", ConfigKind::Flag, kSmallValueSize},
    {CFG_START_DIR, "CFG_START_DIR", ConfigKind::Text, kPathSize},
    {CFG_ERROR_TITLE, "CFG_ERROR_TITLE", ConfigKind::Text, kShortSize},
    {CFG_KEEP_WAITING, "CFG_KEEP_WAITING", ConfigKind::Flag, kSmallValueSize},
    {CFG_VM_OPTIONS, "CFG_VM_OPTIONS", ConfigKind::Text, kVmOptionsLimit},
    {CFG_APP_ARGUMENTS, "CFG_APP_ARGUMENTS", ConfigKind::Text, kArgsSize},
    {CFG_ARCHIVE_PATH, "CFG_ARCHIVE_PATH", ConfigKind::Text, kPathSize},
    {CFG_MAIN_CLASS, "CFG_MAIN_CLASS", ConfigKind::Text, kPathSize},
    {CFG_CLASS_PATH, "CFG_CLASS_PATH", ConfigKind::List, kArgsSize},
    {CFG_SELF_ARCHIVE, "CFG_SELF_ARCHIVE", ConfigKind::Flag, kSmallValueSize},
    {CFG_NEEDS_COMPILER, "CFG_NEEDS_COMPILER", ConfigKind::Flag, kSmallValueSize},
    {CFG_ENVIRONMENT, "CFG_ENVIRONMENT", ConfigKind::TabList, kSystemTextSize},
    {CFG_PROCESS_PRIORITY, "CFG_PROCESS_PRIORITY", ConfigKind::Integer, kSmallValueSize},
    {CFG_DOWNLOAD_PAGE, "CFG_DOWNLOAD_PAGE", ConfigKind::Text, kUrlSize},
    {CFG_HELP_PAGE, "CFG_HELP_PAGE", ConfigKind::Text, kUrlSize},
    {CFG_INSTANCE_MUTEX, "CFG_INSTANCE_MUTEX", ConfigKind::Text, kShortSize},
    {CFG_INSTANCE_TITLE, "CFG_INSTANCE_TITLE", ConfigKind::Text, kShortSize},
    {CFG_INITIAL_HEAP_MB, "CFG_INITIAL_HEAP_MB", ConfigKind::Integer, kSmallValueSize},
    {CFG_INITIAL_HEAP_PERCENT, "CFG_INITIAL_HEAP_PERCENT", ConfigKind::Integer, kSmallValueSize},
    {CFG_MAX_HEAP_MB, "CFG_MAX_HEAP_MB", ConfigKind::Integer, kSmallValueSize},
    {CFG_MAX_HEAP_PERCENT, "CFG_MAX_HEAP_PERCENT", ConfigKind::Integer, kSmallValueSize},
    {CFG_NEEDS_64BIT, "CFG_NEEDS_64BIT", ConfigKind::Flag, kSmallValueSize},
    {CFG_RESTART_ON_FAILURE, "CFG_RESTART_ON_FAILURE", ConfigKind::Flag, kSmallValueSize},
    {CFG_RESTART_EXIT_CODES, "CFG_RESTART_EXIT_CODES", ConfigKind::List, kExitCodeListSize},
    {CFG_USER_OPTIONS_FILE, "CFG_USER_OPTIONS_FILE", ConfigKind::Text, kPathSize},
    {CFG_VM_OPTIONS_BY_VERSION, "CFG_VM_OPTIONS_BY_VERSION", ConfigKind::OptionsByVersion, kVmOptionsLimit},
    {CFG_OUTPUT_LOG, "CFG_OUTPUT_LOG", ConfigKind::Text, kPathSize},
    {CFG_START_WATCH, "CFG_START_WATCH", ConfigKind::Flag, kSmallValueSize},
    {CFG_CLASS_DATA_CACHE, "CFG_CLASS_DATA_CACHE", ConfigKind::Flag, kSmallValueSize},
    {CFG_HAND_OFF_ARGUMENTS, "CFG_HAND_OFF_ARGUMENTS", ConfigKind::Flag, kSmallValueSize},
    {CFG_PROBE_CACHE, "CFG_PROBE_CACHE", ConfigKind::Flag, kSmallValueSize},
    {CFG_UPDATE_FEED, "CFG_UPDATE_FEED", ConfigKind::Text, kUrlSize},
    {CFG_UPDATE_PUBLIC_KEY, "CFG_UPDATE_PUBLIC_KEY", ConfigKind::Text, kShortSize},
    {CFG_UPDATE_CHECK, "CFG_UPDATE_CHECK", ConfigKind::Text, kSmallValueSize},
    {CFG_UPDATE_INSTALL, "CFG_UPDATE_INSTALL", ConfigKind::Text, kSmallValueSize},
    {CFG_UPDATE_APPLICATION, "CFG_UPDATE_APPLICATION", ConfigKind::Text, kShortSize},
    {CFG_UPDATE_VERSION, "CFG_UPDATE_VERSION", ConfigKind::Text, kShortSize},
    {MSG_STARTUP_FAILED, "MSG_STARTUP_FAILED", ConfigKind::Text, kMessageSize},
    {MSG_NO_RUNTIME, "MSG_NO_RUNTIME", ConfigKind::Text, kMessageSize},
    {MSG_WRONG_RUNTIME_VERSION, "MSG_WRONG_RUNTIME_VERSION", ConfigKind::Text, kMessageSize},
    {MSG_RUNTIME_DAMAGED, "MSG_RUNTIME_DAMAGED", ConfigKind::Text, kMessageSize},
};

// The row of id; a row of size 0 for an ID the table does not have, so that
// a buffer checked against it fails to compile.
constexpr ConfigSetting configSetting(ConfigId id) {
  for (const ConfigSetting& s : kConfigTable) {
    if (s.id == id) return s;
  }
  return ConfigSetting{id, "", ConfigKind::Text, 0};
}

constexpr unsigned configBufferSize(ConfigId id) { return configSetting(id).bufferSize; }
