/*
 * Turns TOML text into a ReadResult. Reader::read scans and shields the text, parses it, lays the
 * --set arguments over it, then walks the tables and hands each known key to readValue; the rules
 * between settings run last, in finish(). A fault in a setting does not stop the walk: faults
 * gather in errors_, and the plan is handed out only while that list is empty.
 * readConfigurationFile is the way in for a path: it checks what kind of file it has, writes a
 * starter configuration when that is a jar, and ends in readConfiguration with a loader bound to
 * the file's folder.
 */
#include "configuration/config_reader.h"

#include <algorithm>

#include "archive/jar_contents.h"
#include "configuration/reader.h"
#include "configuration/starter_configuration.h"
#include "configuration/toml_workarounds.h"
#include "system/file_system.h"

namespace qpack {
namespace reading {

// Brings its own semicolon, so it is appended straight to a fault such as "is empty".
const char* const kLeaveItOut = "; leave the setting out instead";

// The article is part of the result, because callers put it right after "found ".
std::string typeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a floating-point number";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::array:
      return "a list";
    case toml::node_type::table:
      return "a table";
    case toml::node_type::date:
      return "a date";
    case toml::node_type::time:
      return "a time";
    case toml::node_type::date_time:
      return "a date-time";
    default:
      return "nothing";
  }
}

// The separator depends on out being empty, not on the position: "a", "b" with ", " give "a, b",
// while an empty first item leaves no separator behind.
std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// The parser sees only shielded text, so keys and strings must be taken through these two
// functions; compared or printed directly, they would still be in their shielded form.
std::string keyText(const toml::key& key) { return unshield(key.str()); }
std::string stringValue(const toml::node& node) { return unshield(node.as_string()->get()); }

// No slash is needed after the colon: "C:" and "C:data" count as well as "C:\data".
bool beginsWithDrive(const std::string& path) {
  bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return letter && path.size() >= 2 && path[1] == ':';
}

ReadResult Reader::read(std::string_view text, const std::vector<IconImage>& defaultIcon) {
  // Notepad begins a UTF-8 file with a byte order mark; columns count from
  // after it, as editors show them.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // substr shortens its result at the end of the text, so an empty or very short text is simply
  // compared and found different.
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  Scan scan = scanText(text);
  // What the scan refuses is reported at the scan's own position, and the parser never runs on it.
  if (scan.refused) {
    const Position& at = scan.refused->at;
    errors_.push_back({source_, at.line, at.column, "TOML syntax", scan.refused->what});
    return result();
  }
  std::string shielded = shield(text, scan.escapes);
  toml::parse_result parsed = toml::parse(shielded, source_);
  if (!parsed) {
    const toml::source_position& at = parsed.error().source().begin;
    errors_.push_back({source_, at.line, at.column, "TOML syntax", unshield(parsed.error().description())});
    return result();
  }
  // Set before readTop; set after it, this would overwrite an icon that the configuration gives.
  plan_.icon = defaultIcon;
  // The arguments go in before anything is looked up, so that the code page choice and the walk
  // both see them. The number is that of the text's last line: "a\nb" holds one newline and gives
  // 2.
  applySets(parsed.table(), static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n') + 1));
  utf8_ = choosesUtf8(parsed.table());
  readTop(parsed.table());
  // A code_page that was given has been read by readTop; this fills in the default only when
  // registered file types made the choice.
  if (parsed.table().at_path("manifest.code_page").node() == nullptr && utf8_) plan_.manifest.codePage = "utf-8";
  finish();
  return result();
}

// Any error withholds the plan, but the warnings and the places of settings are filled in either
// way. The installer gets a copy of sets_, so that later steps can place their own messages.
ReadResult Reader::result() const {
  ReadResult r;
  if (errors_.empty()) {
    r.plan = plan_;
    if (r.plan->installer) r.plan->installer->sets = sets_;
  }
  r.errors = inLineOrder(errors_, sets_);
  r.warnings = inLineOrder(warnings_, sets_);
  if (missingMainClass_) {
    r.missingMainClass = missingMainClass_;
    r.missingMainClass->warning = sets_.placed(missingMainClass_->warning);
  }
  r.archiveClassPath = archiveClassPath_;
  r.minVersion = sets_.placed({source_, lineOf("runtime", "min_version"), 0, "runtime.min_version", ""});
  return r;
}

// The messages as a reader meets their lines (the rules between settings
// are checked after the whole file), then those of the --set arguments;
// those about the whole file last.
std::vector<std::string> Reader::inLineOrder(std::vector<SettingFault> faults, const SetArguments& sets) {
  std::stable_sort(faults.begin(), faults.end(), [](const SettingFault& a, const SettingFault& b) {
    return (a.line == 0 ? UINT32_MAX : a.line) < (b.line == 0 ? UINT32_MAX : b.line);
  });
  std::vector<std::string> messages;
  messages.reserve(faults.size());
  for (const SettingFault& fault : faults) messages.push_back(sets.placed(fault).text());
  return messages;
}

void Reader::warn(std::uint32_t line, const std::string& setting, const std::string& message) {
  warnings_.push_back({source_, line, 0, setting, message});
}

void Reader::fail(const toml::node& at, const std::string& setting, const std::string& message) {
  fail(at.source().begin.line, setting, message);
}

// Recording the fault is enough to withhold the plan; the caller goes on, so that one run can
// report several faults.
void Reader::fail(std::uint32_t line, const std::string& setting, const std::string& message) {
  errors_.push_back({source_, line, 0, setting, message});
}

// Every text is stored in the code page the manifest chooses, so that
// choice is read before any text (keys come in name order, not the file's).
// A faulty value is reported where the table is read. Without a choice, a
// configuration that registers file types takes UTF-8: the documents the
// user opens through them may have any name, and a Windows-1252 launcher
// cannot pass one with a character outside it.
bool Reader::choosesUtf8(const toml::table& top) {
  // A code_page of the wrong type counts as not UTF-8 here and does not fall back to the file
  // types.
  const toml::node* page = top.at_path("manifest.code_page").node();
  if (page == nullptr) return registersFileTypes(top);
  return page->is_string() && stringValue(*page) == "utf-8";
}

bool Reader::registersFileTypes(const toml::table& top) {
  const toml::array* types = top.at_path("installer.file_types").as_array();
  return types != nullptr && !types->empty();
}

void Reader::readTop(const toml::table& top) {
  for (const auto& [key, node] : top) {
    std::string name = keyText(key);
    // Keys outside any table are registered under the empty table name, so they are looked up
    // first.
    if (const Setting* s = findSetting("", name)) {
      readValue(*s, name, node);
    } else if (name != "" && std::find(tableNames().begin(), tableNames().end(), name) != tableNames().end()) {
      if (!node.is_table()) {
        fail(node, name, "expected a table ([" + name + "]), found " + typeName(node));
        continue;
      }
      readTable(name, *node.as_table());
    } else {
      std::vector<std::string> tables;
      // The empty name stands for the top level and would show up as "[]" in the message.
      for (const std::string& t : tableNames()) {
        if (!t.empty()) tables.push_back("[" + t + "]");
      }
      fail(key.source().begin.line, name,
           "unknown setting; the file holds the key icon and the tables " + joined(tables, ", "));
    }
  }
}

void Reader::readTable(const std::string& table, const toml::table& values) {
  tableLines_[table] = values.source().begin.line;
  // A table of names of the user's choosing is one setting, without a key.
  if (const Setting* whole = findSetting(table, "")) {
    readValue(*whole, table, values);
    return;
  }
  for (const auto& [key, node] : values) {
    std::string name = keyText(key);
    std::string setting = table + "." + name;
    if (const Setting* s = findSetting(table, name)) {
      readValue(*s, setting, node);
    } else {
      // In TOML a key written below a table header belongs to that table, so an icon line placed
      // after [runtime] arrives here as runtime.icon.
      std::string topLevel = findSetting("", name) ? "; " + name +
                                                         " is a key of its own: write it at the top of "
                                                         "the file, before the first table"
                                                   : "";
      fail(key.source().begin.line, setting,
           "unknown setting; [" + table + "] knows " + joined(keysOf(table), ", ") + topLevel);
    }
  }
}

}  // namespace reading

// An empty folder becomes ".", so "app.jar" gives "./app.jar"; an absolute path ignores the
// folder.
std::filesystem::path configurationPath(const std::filesystem::path& folder, const std::string& written) {
  std::filesystem::path path = std::filesystem::u8path(written);
  return path.is_relative() ? (folder.empty() ? std::filesystem::path(".") : folder) / path : path;
}

// The loader keeps its own copy of base but only the pointer loaded, so that vector must outlive
// it. A path is noted before its file is examined, so a missing or refused file is listed too.
FileLoader directoryLoader(const std::filesystem::path& base, std::vector<std::string>* loaded) {
  return [base, loaded](const std::string& name) -> LoadedFile {
    std::filesystem::path path = configurationPath(base, name);
    if (loaded) loaded->push_back(path.u8string());
    fs_os::FileStatus file = fs_os::status(path.u8string(), true);
    switch (file.type) {
      case fs_os::FileType::Regular:
        return {ByteSource::fileRange(path.u8string(), 0, file.size, name), ""};
      case fs_os::FileType::Missing:
        return {std::nullopt, "no such file"};
      case fs_os::FileType::Directory:
        return {std::nullopt, "is a directory, not a file"};
      default:
        return {std::nullopt, "is not a regular file (a device, a pipe or a socket)"};
    }
  };
}

ReadResult readConfiguration(std::string_view text, const std::string& sourceName, const FileLoader& load,
                             const std::vector<IconImage>& defaultIcon, const std::filesystem::path& folder,
                             const std::vector<std::string>& sets) {
  reading::Reader reader(sourceName, load, folder, sets);
  return reader.read(text, defaultIcon);
}

ReadResult readConfigurationFile(const std::filesystem::path& file, const std::vector<IconImage>& defaultIcon,
                                 std::vector<std::string>* filesRead, const std::vector<std::string>& sets) {
  std::string name = file.u8string();
  fs_os::FileStatus status = fs_os::status(name, true);
  if (status.type == fs_os::FileType::Missing) return {std::nullopt, {name + ": no such file"}};
  if (status.type == fs_os::FileType::Directory)
    return {std::nullopt, {name + ": is a directory, not a configuration file"}};
  if (status.type != fs_os::FileType::Regular) {
    return {std::nullopt, {name + ": is not a regular file (a device, a pipe or a socket)"}};
  }
  const std::filesystem::path folder = file.parent_path();
  // A jar is a configuration too: the one `init` writes for it, read as that
  // file would be. Told by its content, whatever its name.
  ByteSource whole = ByteSource::fileRange(name, 0, status.size, name);
  bool jar = false;
  try {
    jar = looksLikeZip(whole);
  } catch (const std::runtime_error& e) {
    return {std::nullopt, {e.what()}};
  }
  if (jar) {
    std::string text;
    try {
      // The jar is named without its folder because the loader adds the folder again: for
      // lib/app.jar the text says app.jar, which resolves against lib.
      text = starterConfiguration(whole, file.filename().u8string(), "");
    } catch (const std::runtime_error& e) {
      return {std::nullopt, {e.what()}};
    }
    return readConfiguration(text, name, directoryLoader(folder, filesRead), defaultIcon, folder, sets);
  }
  // Checked after the jar test, so the limit of 16,777,216 bytes holds for configuration text and
  // not for a jar. A file of exactly that size still passes.
  if (status.size > kMaxConfigurationSize) {
    return {std::nullopt,
            {name + ": is " + std::to_string(status.size) + " bytes, too large for a configuration file"}};
  }
  Bytes bytes;
  try {
    bytes = ByteSource::fileRange(name, 0, status.size, name).readAll(kMaxConfigurationSize);
  } catch (const std::runtime_error& e) {
    return {std::nullopt, {e.what()}};
  }
  return readConfiguration(std::string(bytes.begin(), bytes.end()), name, directoryLoader(folder, filesRead),
                           defaultIcon, folder, sets);
}

}  // namespace qpack
