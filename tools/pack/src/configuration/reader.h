// The reader of a packing configuration, shared by the files that make it
// up: config_reader.cpp reads the file and walks its tables,
// setting_arguments.cpp applies the --set arguments over it,
// setting_values.cpp reads each kind of value, setting_files.cpp the files a
// setting names (icon, splash image, archive), setting_rules.cpp checks
// the rules between settings once the whole file is read, and
// archive_contents.cpp what the appended archive holds against them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Debian's toml++ (3.3) asserts, in a build without NDEBUG, on some malformed
// keys that its parser goes on to report as errors (found by fuzzing): its
// internal assertions stay off, so that those files get their message.
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>

#include "archive/jar_contents.h"
#include "configuration/config_reader.h"
#include "configuration/settings.h"
#include "image/version_info.h"
#include "text/codepage.h"
#include "text/setting_fault.h"

namespace qpack::reading {

// The end of the message for an empty value: one text, so that the tool
// holds it once (not rebuilt piece by piece in its code).
extern const char* const kLeaveItOut;

std::string typeName(const toml::node& node);
std::string joined(const std::vector<std::string>& items, const std::string& separator);
std::string inQuotes(const std::string& text);
// "C:" and the like: a drive, with a path from its root or from the
// drive's current directory after it.
bool beginsWithDrive(const std::string& path);
std::string keyText(const toml::key& key);
std::string stringValue(const toml::node& node);

class Reader {
 public:
  Reader(std::string source, const FileLoader& load, std::filesystem::path folder, std::vector<std::string> sets = {})
      : source_(std::move(source)), load_(load), folder_(std::move(folder)) {
    sets_.arguments = std::move(sets);
  }

  ReadResult read(std::string_view text, const std::vector<IconImage>& defaultIcon);

 private:
  // config_reader.cpp: the file, its tables, the messages
  ReadResult result() const;
  static std::vector<std::string> inLineOrder(std::vector<SettingFault> faults, const SetArguments& sets);
  void warn(std::uint32_t line, const std::string& setting, const std::string& message);
  void fail(const toml::node& at, const std::string& setting, const std::string& message);
  void fail(std::uint32_t line, const std::string& setting, const std::string& message);
  static bool choosesUtf8(const toml::table& top);
  static bool registersFileTypes(const toml::table& top);
  void readTop(const toml::table& top);

  // setting_arguments.cpp: the --set arguments, applied over the file's
  // table as if written at its end (fileLines: the file's lines)
  void applySets(toml::table& top, std::uint32_t fileLines);
  bool applySet(toml::table& top, const std::string& argument, std::uint32_t line);
  void readTable(const std::string& table, const toml::table& values);

  // setting_values.cpp
  // The stored bytes as UTF-8, for messages and the version block.
  std::string display(const std::string& stored) const { return utf8_ ? stored : cp1252ToUtf8(stored); }

  std::optional<bool> boolean(const toml::node& node, const std::string& setting);
  std::optional<std::pair<bool, std::uint32_t>> lineSwitch(const toml::node& node, const std::string& setting);
  std::optional<std::string> text(const toml::node& node, const std::string& setting, const std::string& what = "",
                                  bool emptyAllowed = false);
  bool fits(const toml::node& node, const std::string& setting, const std::string& value, std::size_t buffer,
            const std::string& what = "");
  void readValue(const Setting& s, const std::string& setting, const toml::node& node);
  std::optional<long long> integer(const Setting& s, const std::string& setting, const toml::node& node);
  void readExitCodes(const Setting& s, const std::string& setting, const toml::node& node);
  void readChoice(const std::string& setting, const toml::node& node, const std::vector<std::string>& words,
                  std::string& chosen);
  void readList(const Setting& s, const std::string& setting, const toml::node& node);
  std::optional<std::string> listValue(const Setting& s, const std::string& setting, const toml::node& node,
                                       std::size_t buffer);
  void readOptionsByVersion(const Setting& s, const std::string& setting, const toml::node& node);
  void warnOfReferences(const toml::node& node, const std::string& setting, const std::string& value);
  void warnOfLoosePercents(const toml::node& node, const std::string& setting, const std::string& value);
  static std::string classPathFault(const Setting& s, const std::string& value);
  void readEnvironment(const Setting& s, const std::string& setting, const toml::table& values);
  void readVersionKey(const std::string& key, const std::string& setting, const toml::node& node);

  // The bytes the launcher reads for a UTF-8 text; a character that
  // Windows-1252 lacks is handed to refuse (never in UTF-8 mode: TOML text is
  // well-formed UTF-8).
  template <typename Refuse>
  std::optional<std::string> encoded(const std::string& utf8, Refuse refuse) const {
    if (utf8_) return utf8;
    std::string bad;
    std::optional<std::string> bytes = utf8ToCp1252(utf8, &bad);
    if (!bytes) refuse(bad);
    return bytes;
  }
  void store(const Setting& s, const std::string& value) { plan_.config[s.id] = value; }

  // setting_files.cpp
  std::optional<ByteSource> loadFile(const toml::node& node, const std::string& setting);
  void readIcon(const std::string& setting, const toml::node& node);
  void readSplashImage(const std::string& setting, const toml::node& node);
  void readArchiveFile(const std::string& setting, const toml::node& node);

  // installer_settings.cpp
  void readInstaller(const std::string& setting, const toml::table& values);
  void finishInstaller();
  struct InstallerValue {  // a key of [installer], as its reader gets it
    const std::string& key;
    const toml::node& node;
    const std::string& where;  // "installer.key"
    InstallerPlan& plan;
  };
  using EntryValues = std::map<std::string, const toml::node*>;  // an entry's keys
  std::optional<std::string> installerText(const toml::node& node, const std::string& where, bool shown);
  bool readProductName(const InstallerValue& v);
  bool readProductVersion(const InstallerValue& v);
  bool readUpgradeCode(const InstallerValue& v);
  bool readInstallScope(const InstallerValue& v);
  bool readInstalledExecutable(const InstallerValue& v);
  bool readArchitecture(const InstallerValue& v);
  bool readShortcut(const InstallerValue& v);
  bool readHelpLink(const InstallerValue& v);
  bool readBundledRuntime(const InstallerValue& v);
  bool readInstallerEntries(const InstallerValue& v);
  bool readInstallerFile(const toml::node& item, const std::string& entry, EntryValues& keys, InstallerPlan& plan);
  bool readFileType(const toml::node& item, const std::string& entry, EntryValues& keys, InstallerPlan& plan);
  bool readInstallerLauncher(const toml::node& item, const std::string& entry, EntryValues& keys, InstallerPlan& plan);

  // update_settings.cpp
  void readUpdateFeed(const Setting& s, const std::string& setting, const toml::node& node);
  void readUpdatePublicKey(const Setting& s, const std::string& setting, const toml::node& node);
  void readUpdateCheck(const Setting& s, const std::string& setting, const toml::node& node);
  void finishUpdate();

  // setting_rules.cpp
  void finish();
  void finishArchive();
  void finishArchiveContents();
  void finishMainClass(const JarContents& jar);
  void finishClassVersions(const JarContents& jar);
  void finishSplash();
  void finishConsole();
  void finishOutputLog();
  void finishHandOff();
  std::uint32_t lineOf(const char* table, const char* key) const;
  const std::string* storedValue(const char* table, const char* key) const;
  void finishHeap(const char* initialKey, const char* maxKey);
  void finishTitle();
  void finishStartDirectory();
  void finishFullPaths();
  void finishFileName(const char* table, const char* key, const char* does, const std::string& name);
  void finishRuntimeVersions();
  void finishRestartCodes();
  void finishClassPathWildcards();
  void finishClassPath();
  void finishVersion();

  std::string source_;
  SetArguments sets_;
  const FileLoader& load_;
  std::filesystem::path folder_;  // where the relative paths lie
  std::vector<SettingFault> errors_;
  std::vector<SettingFault> warnings_;
  PackPlan plan_;
  bool utf8_ = false;  // the texts are stored as UTF-8 ([manifest] code_page)
  std::optional<std::pair<bool, std::uint32_t>> appended_;
  std::optional<std::pair<bool, std::uint32_t>> splashEnabled_;
  std::optional<std::pair<bool, std::uint32_t>> console_;
  std::map<int, std::uint32_t> lines_;  // configuration ID -> line of its setting
  std::map<int, long long> numbers_;    // configuration ID -> a number setting's value
  std::uint32_t archiveFileLine_ = 0;
  std::uint32_t signatureSpaceLine_ = 0;
  std::uint64_t bytesAfterArchiveEnd_ = 0;
  std::string archiveName_;  // as archive.file names it
  std::optional<MissingMainClass> missingMainClass_;
  std::vector<std::string> archiveClassPath_;
  std::uint32_t splashImageLine_ = 0;
  std::uint32_t codePageLine_ = 0;                   // of [manifest] code_page, when given
  std::map<std::string, std::uint32_t> tableLines_;  // table -> line of its header
  bool fileVersionGiven_ = false;
  std::optional<VersionNumber> fileVersion_;
  std::optional<VersionNumber> productVersion_;
  std::map<std::string, std::string> versionStrings_;
};

}  // namespace qpack::reading
