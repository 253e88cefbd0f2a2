/*
 * Holds the constant tables that tie configuration keys to launcher IDs, kinds and limits, and
 * answers lookups on them. Lookups scan from the top and hand out pointers or references into
 * these tables, which stay valid while the program runs; a search without a match gives nullptr.
 * Row order is visible outside, because the keys of a table are listed in it. Some keys have no
 * row and are added by hand when keys are listed. The vectors are filled during static
 * initialization, so static initializers in other source files must not rely on them.
 */
#include "settings.h"

namespace qpack {
namespace {

constexpr std::size_t kPath = 260;        // paths and names
constexpr std::size_t kShort = 128;       // versions, titles, mutex names
constexpr std::size_t kPage = 256;        // web pages (errorUrl)
constexpr std::size_t kMessage = 1024;    // messages (errorMessage)
constexpr std::size_t kLong = 32768;      // class path, arguments
// The VM options text holds the configured options and the options file's
// together, 31744 characters, and the configured ones get a blank after them.
constexpr std::size_t kVmOptions = 31744;
constexpr std::size_t kSeconds = 10;      // the splash time is read into 10 bytes
// The largest signed 32-bit value. Its ten digits fit easily into the 19 characters that
// kSmallValueBuffer leaves beside the NUL.
constexpr long long kIntMax = 2147483647;
// The launcher inserts both texts into the command line as they are, but
// expands %NAME% references in the VM options first: an entry with a
// reference is quoted too, so that it stays one argument whatever it becomes.
constexpr const char kArgumentQuoteIf[] = " \t\"";
constexpr const char kVmOptionQuoteIf[] = " \t\"%";

// Each row follows the field order of Setting: table, key, ID, kind, buffer, separator, min, max,
// default text. The quoting characters are given only for Words and are nullptr elsewhere. IDs
// must be unique, because the search by ID stops at the first match, and must also avoid 4, 17 and
// 19, which the header reserves for values written by other code.
const std::vector<Setting> kSettings = {
    {"application", "main_class", 15, Kind::Text, kPath, 0, 0, 0, nullptr},
    {"application", "class_path", 16, Kind::List, kLong, ';', 0, 0, nullptr},
    {"application", "arguments", 13, Kind::Words, kLong, ' ', 0, 0, nullptr, kArgumentQuoteIf},
    {"application", "start_directory", 8, Kind::Text, kPath, 0, 0, 0, nullptr},
    {"application", "priority", 20, Kind::Priority, kSmallValueBuffer, 0, 0, 0, nullptr},
    {"application", "wait_for_exit", 11, Kind::Flag, kSmallValueBuffer, 0, 0, 0, nullptr},
    {"application", "restart_on_failure", 31, Kind::Flag, kSmallValueBuffer, 0, 0, 0, nullptr},
    {"archive", "path", 14, Kind::Text, kPath, 0, 0, 0, nullptr},
    {"runtime", "min_version", 2, Kind::Text, kShort, 0, 0, 0, nullptr},
    {"runtime", "max_version", 3, Kind::Text, kShort, 0, 0, 0, nullptr},
    {"runtime", "paths", 1, Kind::List, kPath, ';', 0, 0, nullptr},
    {"runtime", "requires_jdk", 18, Kind::Flag, kSmallValueBuffer, 0, 0, 0, nullptr},
    {"runtime", "requires_64bit", 29, Kind::Flag, kSmallValueBuffer, 0, 0, 0, nullptr},
    {"runtime", "download_page", 21, Kind::Text, kPage, 0, 0, 0, nullptr},
    {"jvm", "options", 12, Kind::Words, kVmOptions, ' ', 0, 0, nullptr, kVmOptionQuoteIf},
    {"jvm", "initial_heap_mb", 25, Kind::Number, kSmallValueBuffer, 0, 1, kIntMax, nullptr},
    {"jvm", "initial_heap_percent", 26, Kind::Number, kSmallValueBuffer, 0, 1, 100, nullptr},
    {"jvm", "max_heap_mb", 27, Kind::Number, kSmallValueBuffer, 0, 1, kIntMax, nullptr},
    {"jvm", "max_heap_percent", 28, Kind::Number, kSmallValueBuffer, 0, 1, 100, nullptr},
    {"splash", "seconds", 6, Kind::Number, kSeconds, 0, 1, 900, nullptr},
    {"splash", "until_window", 5, Kind::Flag, kSmallValueBuffer, 0, 0, 0, nullptr},
    {"splash", "timeout_is_error", 7, Kind::Flag, kSmallValueBuffer, 0, 0, 0, nullptr},
    {"single_instance", "mutex", 23, Kind::Text, kShort, 0, 0, 0, nullptr},
    {"single_instance", "window_title", 24, Kind::Text, kShort, 0, 0, 0, nullptr},
    {"messages", "title", 10, Kind::Text, kShort, 0, 0, 0, nullptr},
    {"messages", "startup_failed", 101, Kind::Text, kMessage, 0, 0, 0, "The application could not be started."},
    {"messages", "no_runtime", 102, Kind::Text, kMessage, 0, 0, 0,
     "This application needs a Java runtime, and none was found."},
    {"messages", "wrong_runtime_version", 103, Kind::Text, kMessage, 0, 0, 0,
     "This application needs a Java runtime in version"},
    {"messages", "runtime_damaged", 104, Kind::Text, kMessage, 0, 0, 0, nullptr},
    {"messages", "help_page", 22, Kind::Text, kPage, 0, 0, 0, nullptr},
};

// The empty first name stands for the keys at the top of the file. The environment and version
// tables appear here although kSettings has no rows for them.
const std::vector<std::string> kTables = {"",    "application", "archive", "environment", "runtime", "jvm",
                                          "splash", "single_instance", "messages", "version"};

// A pair added here also shows up in the key list of the version table, which is built from this
// vector.
const std::vector<VersionKey> kVersionKeys = {
    {"company_name", "CompanyName"},         {"file_description", "FileDescription"},
    {"file_version", "FileVersion"},         {"internal_name", "InternalName"},
    {"original_filename", "OriginalFilename"}, {"product_name", "ProductName"},
    {"product_version", "ProductVersion"},   {"copyright", "LegalCopyright"},
    {"trademarks", "LegalTrademarks"},       {"comments", "Comments"},
};

struct PriorityName {
  const char* word;
  const char* value;
};
// The values are decimal text because they are compared as strings: "32" is found as normal, while
// "032" is not found at all.
const PriorityName kPriorities[] = {{"idle", "64"}, {"normal", "32"}, {"high", "128"}};

}  // namespace

const std::vector<Setting>& settingTable() { return kSettings; }

// Both names must match exactly, including case. The key alone would not do, since different
// tables may use the same one.
const Setting* findSetting(const std::string& table, const std::string& key) {
  for (const Setting& s : kSettings) {
    if (table == s.table && key == s.key) return &s;
  }
  return nullptr;
}

// Returns nullptr for the IDs that the header keeps outside the table, such as kIdEnvironment, so
// a caller going through stored IDs has to handle those itself.
const Setting* findSettingById(int id) {
  for (const Setting& s : kSettings) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

const std::vector<std::string>& tableNames() { return kTables; }

// Collects the table's rows in order and then adds the keys without a row. For splash the result
// is image, enabled, seconds, until_window, timeout_is_error. An unknown table gives an empty
// list, and so does environment, which has neither rows nor added keys.
std::vector<std::string> keysOf(const std::string& table) {
  std::vector<std::string> keys;
  if (table.empty()) return {"icon"};
  for (const Setting& s : kSettings) {
    if (table == s.table) keys.emplace_back(s.key);
  }
  // These keys go in front of those from the rows, so archive lists file, appended, path.
  if (table == "archive") keys.insert(keys.begin(), {"file", "appended"});
  if (table == "splash") keys.insert(keys.begin(), {"image", "enabled"});
  if (table == "version") {
    for (const VersionKey& v : kVersionKeys) keys.emplace_back(v.key);
  }
  return keys;
}

const std::vector<VersionKey>& versionKeys() { return kVersionKeys; }

// The reverse of priorityValue: "128" gives high. Any other text than the three stored values
// gives nullptr, which the caller must check before using it as a string.
const char* priorityWord(const std::string& stored) {
  for (const PriorityName& p : kPriorities) {
    if (stored == p.value) return p.word;
  }
  return nullptr;
}

// Words are matched exactly, so "High" gives nullptr just as an unknown word does.
const char* priorityValue(const std::string& word) {
  for (const PriorityName& p : kPriorities) {
    if (word == p.word) return p.value;
  }
  return nullptr;
}

}  // namespace qpack
