// The settings of the configuration file: for each, its table and key, the
// launcher's configuration ID, its kind and the launcher's limit (from the
// launcher's own table, config/config_table.h). The configuration reader
// checks a file against this table and the inspector writes a file from it,
// so both speak the same names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "config/config_table.h"

namespace qpack {

enum class Kind {
  Text,              // a string, stored as it is
  List,              // a list of strings joined by the separator, or one string
  Words,             // a list of command line entries joined by blanks (each quoted where
                     // it needs it), or one string taken as it is
  Flag,              // true stores "true", false stores nothing
  Number,            // an integer within [min, max], stored as its decimal text
  Priority,          // "idle", "normal" or "high", stored as 64, 32 or 128
  ExitCodes,         // a list of distinct integers within [min, max], stored as decimal texts joined by the separator
  OptionsByVersion,  // tables of min_version, max_version and options ([[jvm.when]]), stored as lines
  // The settings that are more than a stored value:
  Icon,             // the icon file (the icon resources)
  ArchiveFile,      // the archive appended to the executable
  ArchiveAppended,  // whether the launcher runs the appended archive: on with ArchiveFile
  SplashImage,      // the splash bitmap file
  SplashSwitch,     // whether the launcher shows the splash: on with SplashImage
  Environment,      // a whole table of NAME = value, stored as NAME=value entries joined by tabs
  VersionString,    // a string of the version block
  ExecutionLevel,   // the manifest's requested execution level
  DpiAwareness,     // the manifest's DPI awareness
  SignatureSpace,   // the room left in the appended archive's end record for a signature (a Number)
  CodePage,         // the manifest's active code page, and so the configuration texts' encoding
  Console,          // which built-in launcher: the console one, or the GUI one
  Installer,        // the whole [installer] table: the application's folder and its MSI
  UpdateFeed,       // the update feed's address: https://, or http:// to a loopback address
  UpdateKey,        // the feed's public key: base64 of a P-256 point
  UpdateCheck,      // "daily" or "every_start"
};

// The runtime search's folders when the configuration names none.
constexpr const char kDefaultRuntimePaths[] = "%JAVA_HOME%;%PATH%";

// The ID of a setting that is no configuration resource.
constexpr ConfigId kNoConfigId = static_cast<ConfigId>(0);

struct Setting {
  const char* table;  // "" for a key at the top of the file
  const char* key;    // "" for a table read whole (Environment)
  ConfigId id;        // the configuration resource's ID
  Kind kind;
  char separator = 0;  // List, Words
  long long min = 0;   // Number
  long long max = 0;
  const char* defaultText = nullptr;    // stored when the file leaves the setting out (nullptr: nothing is stored)
  const char* quoteIf = nullptr;        // Words: the characters that make an entry need quotes
  const char* versionString = nullptr;  // VersionString: its name in the version block

  // The launcher's buffer in bytes, NUL included: values hold at most buffer() - 1.
  constexpr std::size_t buffer() const { return configBufferSize(id); }
};

// The launcher's settings that no key of the file writes: the reader
// derives them ([update] with [installer]'s name and version, and how the
// output installs the application).
constexpr ConfigId kDerivedConfigIds[] = {CFG_UPDATE_INSTALL, CFG_UPDATE_APPLICATION, CFG_UPDATE_VERSION};

// The settings in the file's order: the key at the top, then table by table.
const std::vector<Setting>& settingTable();
const Setting* findSetting(const std::string& table, const std::string& key);
const Setting* findSettingById(int id);

// The tables of the file in their order ("" first, the top), and the keys
// each may hold, for messages.
const std::vector<std::string>& tableNames();
std::vector<std::string> keysOf(const std::string& table);

// Priority words and their creation flags.
const char* priorityWord(const std::string& stored);
const char* priorityValue(const std::string& word);

}  // namespace qpack
