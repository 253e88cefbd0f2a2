// The settings of the configuration file: for each, its table and key, the
// launcher's configuration ID, its kind and the launcher's limit. The
// configuration reader checks a file against this table and the inspector
// writes a file from it, so both speak the same names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qpack {

enum class Kind {
  Text,      // a string, stored as it is
  List,      // a list of strings joined by the separator, or one string
  Words,     // a list of command line entries joined by blanks (each quoted where
             // it needs it), or one string taken as it is
  Flag,      // true stores "true", false stores nothing
  Number,    // an integer within [min, max], stored as its decimal text
  Priority,  // "idle", "normal" or "high", stored as 64, 32 or 128
};

struct Setting {
  const char* table;  // "" for a key at the top of the file
  const char* key;
  int id;             // the configuration resource's ID
  Kind kind;
  std::size_t buffer;  // the launcher's buffer in bytes, NUL included: values hold at most buffer - 1
  char separator;      // List
  long long min;       // Number
  long long max;
  const char* defaultText;  // stored when the setting is left out (nullptr: nothing is stored)
  const char* quoteIf = nullptr;  // Words: the characters that make an entry need quotes
};

// Configuration IDs that are not in the table: they are written by code of
// their own (the archive, the splash switch and the environment).
constexpr int kIdSelfArchive = 17;
constexpr int kIdSplashEnabled = 4;
constexpr int kIdEnvironment = 19;
constexpr std::size_t kEnvironmentBuffer = 32767;
constexpr std::size_t kSmallValueBuffer = 20;  // booleans and integers

const std::vector<Setting>& settingTable();
const Setting* findSetting(const std::string& table, const std::string& key);
const Setting* findSettingById(int id);

// The tables of the file in their order, and the keys each may hold (the
// table's settings and its keys of its own), for messages and the inspector.
const std::vector<std::string>& tableNames();
std::vector<std::string> keysOf(const std::string& table);

// The version table's keys and the version strings they fill, in the order
// in which the version block holds them.
struct VersionKey {
  const char* key;
  const char* versionString;
};
const std::vector<VersionKey>& versionKeys();

// Priority words and their creation flags.
const char* priorityWord(const std::string& stored);
const char* priorityValue(const std::string& word);

}  // namespace qpack
