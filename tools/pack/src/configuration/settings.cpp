/*
 * Holds the one table that ties each configuration key to the launcher's resource ID, the kind of
 * its value, its limits, default and quoting. The lookups scan the rows from the top and return a
 * pointer into the table, or nullptr when nothing matches. The list of table names is derived from
 * the rows at start-up, so the order of the rows decides the order of the names. Priority words
 * have a small table of their own, read in both directions. Nothing here changes after start-up,
 * so returned pointers and references stay valid until the program ends.
 */
#include "configuration/settings.h"

#include "archive/signature.h"

namespace qpack {
namespace {

// Upper limit of the two heap sizes in megabytes. The reader compares as long long, so 2147483648
// is still held exactly and reported as out of range instead of wrapping.
constexpr long long kIntMax = 2147483647;
// The launcher inserts both texts into the command line as they are, but
// expands %NAME% references in the VM options first: an entry with a
// reference is quoted too, so that it stays one argument whatever it becomes.
constexpr const char kArgumentQuoteIf[] = " \t\"";
// Differs from the argument set only by '%': -Dapp.dir=%APPDATA% holds no blank yet, but the
// folder put in its place may. Both jvm.options and jvm.when use it, so their entries are quoted
// alike.
constexpr const char kVmOptionQuoteIf[] = " \t\"%";

// Sets the last field by name, because a row written in braces would have to spell out every field
// before it. Only the pointer is kept, so name must outlive the table, as a literal does.
Setting versionString(const char* key, const char* name) {
  Setting s{"version", key, kNoConfigId, Kind::VersionString};
  s.versionString = name;
  return s;
}

// The values after the kind are positional: separator, min, max, defaultText, quoteIf. A row that
// needs a later one must fill those before it with 0 or nullptr. Keep the rows of one table
// together, since the table names are collected from neighbouring rows. The limits count for more
// kinds than Number: restart_exit_codes takes 1 to 4294967295, so that 0xC0000005 (3221225477)
// fits as an unsigned value.
const std::vector<Setting> kSettings = {
    {"", "icon", kNoConfigId, Kind::Icon},
    {"application", "main_class", CFG_MAIN_CLASS, Kind::Text},
    {"application", "class_path", CFG_CLASS_PATH, Kind::List, ';'},
    {"application", "arguments", CFG_APP_ARGUMENTS, Kind::Words, ' ', 0, 0, nullptr, kArgumentQuoteIf},
    {"application", "start_directory", CFG_START_DIR, Kind::Text},
    {"application", "priority", CFG_PROCESS_PRIORITY, Kind::Priority},
    {"application", "wait_for_exit", CFG_KEEP_WAITING, Kind::Flag},
    {"application", "restart_on_failure", CFG_RESTART_ON_FAILURE, Kind::Flag},
    {"application", "restart_exit_codes", CFG_RESTART_EXIT_CODES, Kind::ExitCodes, ';', 1, 4294967295LL},
    {"application", "output_log", CFG_OUTPUT_LOG, Kind::Text},
    // On unless the file says false: the launcher without the resource (its
    // own build) does not watch.
    {"application", "start_watch", CFG_START_WATCH, Kind::Flag, 0, 0, 0, "true"},
    {"application", "console", kNoConfigId, Kind::Console},
    {"archive", "file", kNoConfigId, Kind::ArchiveFile},
    {"archive", "appended", CFG_SELF_ARCHIVE, Kind::ArchiveAppended},
    {"archive", "path", CFG_ARCHIVE_PATH, Kind::Text},
    {"archive", "signature_space", kNoConfigId, Kind::SignatureSpace, 0, kCertificateAlignment, kMaxSignatureSpace},
    {"environment", "", CFG_ENVIRONMENT, Kind::Environment},
    {"runtime", "min_version", CFG_MIN_RUNTIME_VERSION, Kind::Text},
    {"runtime", "max_version", CFG_MAX_RUNTIME_VERSION, Kind::Text},
    // Where users have Java: the home JAVA_HOME names, and the folders of Path.
    {"runtime", "paths", CFG_RUNTIME_PATHS, Kind::List, ';', 0, 0, kDefaultRuntimePaths},
    {"runtime", "requires_jdk", CFG_NEEDS_COMPILER, Kind::Flag},
    {"runtime", "requires_64bit", CFG_NEEDS_64BIT, Kind::Flag},
    // On unless the file says false: the launcher without the resource (its
    // own build) probes every candidate at every start.
    {"runtime", "probe_cache", CFG_PROBE_CACHE, Kind::Flag, 0, 0, 0, "true"},
    {"runtime", "download_page", CFG_DOWNLOAD_PAGE, Kind::Text},
    {"jvm", "options", CFG_VM_OPTIONS, Kind::Words, ' ', 0, 0, nullptr, kVmOptionQuoteIf},
    {"jvm", "user_options_file", CFG_USER_OPTIONS_FILE, Kind::Text},
    {"jvm", "initial_heap_mb", CFG_INITIAL_HEAP_MB, Kind::Number, 0, 1, kIntMax},
    {"jvm", "initial_heap_percent", CFG_INITIAL_HEAP_PERCENT, Kind::Number, 0, 1, 100},
    {"jvm", "max_heap_mb", CFG_MAX_HEAP_MB, Kind::Number, 0, 1, kIntMax},
    {"jvm", "max_heap_percent", CFG_MAX_HEAP_PERCENT, Kind::Number, 0, 1, 100},
    {"jvm", "class_data_cache", CFG_CLASS_DATA_CACHE, Kind::Flag},
    // Last of [jvm]: its tables come after the table's keys.
    {"jvm", "when", CFG_VM_OPTIONS_BY_VERSION, Kind::OptionsByVersion, ' ', 0, 0, nullptr, kVmOptionQuoteIf},
    {"splash", "image", kNoConfigId, Kind::SplashImage},
    {"splash", "enabled", CFG_SPLASH_ENABLED, Kind::SplashSwitch},
    {"splash", "seconds", CFG_SPLASH_SECONDS, Kind::Number, 0, 1, kMaxSplashSeconds},
    {"splash", "until_window", CFG_SPLASH_UNTIL_WINDOW, Kind::Flag},
    {"splash", "timeout_is_error", CFG_SPLASH_TIMEOUT_FAILS, Kind::Flag},
    {"single_instance", "mutex", CFG_INSTANCE_MUTEX, Kind::Text},
    {"single_instance", "window_title", CFG_INSTANCE_TITLE, Kind::Text},
    {"single_instance", "hand_off_arguments", CFG_HAND_OFF_ARGUMENTS, Kind::Flag},
    {"messages", "title", CFG_ERROR_TITLE, Kind::Text},
    {"messages", "startup_failed", MSG_STARTUP_FAILED, Kind::Text, 0, 0, 0, "The application could not be started."},
    {"messages", "no_runtime", MSG_NO_RUNTIME, Kind::Text, 0, 0, 0,
     "This application needs a Java runtime, and none was found."},
    {"messages", "wrong_runtime_version", MSG_WRONG_RUNTIME_VERSION, Kind::Text, 0, 0, 0,
     "This application needs Java"},
    {"messages", "runtime_damaged", MSG_RUNTIME_DAMAGED, Kind::Text},
    {"messages", "help_page", CFG_HELP_PAGE, Kind::Text},
    {"manifest", "execution_level", kNoConfigId, Kind::ExecutionLevel},
    {"manifest", "dpi_awareness", kNoConfigId, Kind::DpiAwareness},
    {"manifest", "code_page", kNoConfigId, Kind::CodePage},
    // In the order in which the version block holds them.
    versionString("company_name", "CompanyName"),
    versionString("file_description", "FileDescription"),
    versionString("file_version", "FileVersion"),
    versionString("internal_name", "InternalName"),
    versionString("original_filename", "OriginalFilename"),
    versionString("product_name", "ProductName"),
    versionString("product_version", "ProductVersion"),
    versionString("copyright", "LegalCopyright"),
    versionString("trademarks", "LegalTrademarks"),
    versionString("comments", "Comments"),
    {"installer", "", kNoConfigId, Kind::Installer},
    {"update", "feed", CFG_UPDATE_FEED, Kind::UpdateFeed},
    {"update", "public_key", CFG_UPDATE_PUBLIC_KEY, Kind::UpdateKey},
    {"update", "check", CFG_UPDATE_CHECK, Kind::UpdateCheck},
};

std::vector<std::string> tablesInOrder() {
  std::vector<std::string> tables;
  for (const Setting& s : kSettings) {
    // Compares with the last name only: a table whose rows were split by another table's would be
    // listed twice. The icon row comes first and has the table "", which puts the top of the file
    // at the front.
    if (tables.empty() || tables.back() != s.table) tables.emplace_back(s.table);
  }
  return tables;
}

// Must stay below kSettings: objects in one source file are initialized in the order of their
// definitions, and tablesInOrder() reads the finished rows.
const std::vector<std::string> kTables = tablesInOrder();

struct PriorityName {
  const char* word;
  const char* value;
};
// The values are decimal texts because the reader stores them as they stand: "high" becomes "128".
const PriorityName kPriorities[] = {{"idle", "64"}, {"normal", "32"}, {"high", "128"}};

}  // namespace

const std::vector<Setting>& settingTable() { return kSettings; }

// Both names must match exactly, case included. A table that is read whole has the key "", so
// ("environment", "") finds its row while ("environment", "PATH") gives nullptr.
const Setting* findSetting(const std::string& table, const std::string& key) {
  for (const Setting& s : kSettings) {
    if (table == s.table && key == s.key) return &s;
  }
  return nullptr;
}

const Setting* findSettingById(int id) {
  for (const Setting& s : kSettings) {
    // Many rows share kNoConfigId, so that ID identifies none of them; without the second test a
    // search for it would return the icon row.
    if (s.id == id && s.id != kNoConfigId) return &s;
  }
  return nullptr;
}

const std::vector<std::string>& tableNames() { return kTables; }

// For messages: a table read whole, such as [installer], gives an empty list, and so does an
// unknown table name.
std::vector<std::string> keysOf(const std::string& table) {
  std::vector<std::string> keys;
  for (const Setting& s : kSettings) {
    if (table == s.table && *s.key != '\0') keys.emplace_back(s.key);
  }
  return keys;
}

// The way back from a stored text to the word of the file: "64" gives "idle". The texts are
// compared, not the numbers, so "064" gives nullptr, which the caller must expect.
const char* priorityWord(const std::string& stored) {
  for (const PriorityName& p : kPriorities) {
    if (stored == p.value) return p.word;
  }
  return nullptr;
}

// The reader stores the result when it gets one and reports the word as a fault on nullptr. "High"
// is such a fault, since case counts.
const char* priorityValue(const std::string& word) {
  for (const PriorityName& p : kPriorities) {
    if (word == p.word) return p.value;
  }
  return nullptr;
}

}  // namespace qpack
