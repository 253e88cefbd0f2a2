// Reads a packing configuration (TOML) into a plan, checking every setting
// before anything is written: unknown keys, wrong types, values longer than
// the launcher's buffers, text that Windows-1252 cannot hold (unless the
// texts are stored as UTF-8, [manifest] code_page), icons, splash
// images and archives that are missing or not what they claim to be. Every
// fault is one message "file:line: setting: what is wrong".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/pack_plan.h"
#include "data/byte_source.h"
#include "data/bytes.h"
#include "image/icon.h"
#include "text/setting_fault.h"

namespace qpack {

struct LoadedFile {
  std::optional<ByteSource> data;  // read when needed: an archive is copied, never held
  std::string error;               // why there is no data ("no such file" ...)
};

// A path as the configuration writes it, on this machine: a relative one
// lies in folder, the configuration file's ("" for the current folder).
std::filesystem::path configurationPath(const std::filesystem::path& folder, const std::string& written);

// Loads a file named in the configuration (a path as written there).
using FileLoader = std::function<LoadedFile(const std::string& path)>;

// Loads paths relative to base (the configuration file's directory); absolute
// paths as they are. Only regular files (or links to them) are loaded: a
// directory, a device or a pipe is refused.
// Every path it loads is added to *loaded when loaded is given.
FileLoader directoryLoader(const std::filesystem::path& base, std::vector<std::string>* loaded = nullptr);

// The main class that the appended archive does not hold (its warning is
// among the result's), for --check to look for in the class path's jars.
struct MissingMainClass {
  std::string name;       // dotted, UTF-8
  bool manifest = false;  // the manifest's Main-Class (java -jar), not application.main_class
  std::string what;       // "app.jar holds no com/example/Main.class", as the warning begins
  SettingFault warning;   // the warning, where the file (or a --set argument) gives the setting
};

struct ReadResult {
  std::optional<PackPlan> plan;  // set only when there is no error
  std::vector<std::string> errors;
  // What packs, but likely not as meant ("file:line: setting: why").
  std::vector<std::string> warnings = {};
  std::optional<MissingMainClass> missingMainClass = std::nullopt;
  std::vector<std::string> archiveClassPath = {};  // the appended archive's manifest's Class-Path
  // Where runtime.min_version stands (line 0: not given), for a warning on it.
  SettingFault minVersion = SettingFault();
};

// folder: where the configuration's relative paths lie (see
// configurationPath); load loads the files it names from there. sets: the
// --set arguments ("table.key=value", the value in TOML), applied over the
// text as if written there, in their order.
ReadResult readConfiguration(std::string_view text, const std::string& sourceName, const FileLoader& load,
                             const std::vector<IconImage>& defaultIcon, const std::filesystem::path& folder = {},
                             const std::vector<std::string>& sets = {});

// Reads the file and the files it names (relative to its directory). A file
// that is not a regular file, or larger than kMaxConfigurationSize, is refused.
constexpr std::uint64_t kMaxConfigurationSize = 16u << 20;
// The paths of the files it names go to *filesRead when given.
ReadResult readConfigurationFile(const std::filesystem::path& file, const std::vector<IconImage>& defaultIcon,
                                 std::vector<std::string>* filesRead = nullptr,
                                 const std::vector<std::string>& sets = {});

}  // namespace qpack
