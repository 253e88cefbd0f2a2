#include "configuration/config_reader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

// Debian's toml++ (3.3) asserts, in a build without NDEBUG, on some malformed
// keys that its parser goes on to report as errors (found by fuzzing): its
// internal assertions stay off, so that those files get their message.
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>

#include "image/bitmap.h"
#include "text/codepage.h"
#include "text/command_line.h"
#include "system/file_system.h"
#include "image/manifest.h"
#include "configuration/settings.h"
#include "archive/signature.h"
#include "configuration/toml_workarounds.h"
#include "image/version_info.h"
#include "archive/zip_archive.h"

namespace qpack {
namespace {

std::string typeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::array: return "a list";
    case toml::node_type::table: return "a table";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "nothing";
  }
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// Whether the runtime resolves a class path entry against the current
// directory: not for a %NAME% reference first (%EXEDIR%\...), a drive
// (C:\ or C:/), the drive's root or a UNC path (\ or /).
// "C:" and the like: a drive, with a path from its root or from the
// drive's current directory after it.
bool beginsWithDrive(const std::string& path) {
  bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return letter && path.size() >= 2 && path[1] == ':';
}

bool relativeToCurrentDirectory(const std::string& entry) {
  if (entry.size() >= 3 && entry[0] == '%' && entry[1] != '%' && entry.find('%', 1) != std::string::npos) return false;
  if (entry[0] == '\\' || entry[0] == '/') return false;
  return !(beginsWithDrive(entry) && entry.size() >= 3 && (entry[2] == '\\' || entry[2] == '/'));
}

std::string keyText(const toml::key& key) { return unshield(key.str()); }
std::string stringValue(const toml::node& node) { return unshield(node.as_string()->get()); }

class Reader {
 public:
  Reader(std::string source, const FileLoader& load) : source_(std::move(source)), load_(load) {}

  ReadResult read(std::string_view text, const std::vector<IconImage>& defaultIcon) {
    // Notepad begins a UTF-8 file with a byte order mark; columns count from
    // after it, as editors show them.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    Scan scan = scanText(text);
    if (scan.refused) {
      const Position& at = scan.refused->at;
      errors_.push_back(source_ + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
                        ": TOML syntax: " + scan.refused->what);
      return result();
    }
    std::string shielded = shield(text, scan.escapes);
    toml::parse_result parsed = toml::parse(shielded, source_);
    if (!parsed) {
      const toml::parse_error& error = parsed.error();
      errors_.push_back(source_ + ":" + std::to_string(error.source().begin.line) + ":" +
                        std::to_string(error.source().begin.column) + ": TOML syntax: " +
                        unshield(error.description()));
      return result();
    }
    plan_.icon = defaultIcon;
    utf8_ = choosesUtf8(parsed.table());
    readTop(parsed.table());
    finish();
    return result();
  }

 private:
  ReadResult result() const {
    ReadResult r;
    if (errors_.empty()) r.plan = plan_;
    r.errors = inLineOrder(errors_);
    r.warnings = inLineOrder(warnings_);
    return r;
  }

  // The messages as a reader meets their lines (the rules between settings
  // are checked after the whole file); those about the whole file last.
  std::vector<std::string> inLineOrder(std::vector<std::string> messages) const {
    auto lineNumber = [this](const std::string& message) -> std::uint64_t {
      std::size_t at = source_.size() + 1;
      std::uint64_t line = 0;
      bool digits = false;
      for (; at < message.size() && message[at] >= '0' && message[at] <= '9'; ++at, digits = true) {
        line = line * 10 + static_cast<std::uint64_t>(message[at] - '0');
      }
      return digits ? line : UINT64_MAX;
    };
    std::stable_sort(messages.begin(), messages.end(),
                     [&lineNumber](const std::string& a, const std::string& b) {
                       return lineNumber(a) < lineNumber(b);
                     });
    return messages;
  }

  void warn(std::uint32_t line, const std::string& setting, const std::string& message) {
    warnings_.push_back(source_ + ":" + std::to_string(line) + ": " + setting + ": " + message);
  }

  void fail(const toml::node& at, const std::string& setting, const std::string& message) {
    fail(at.source().begin.line, setting, message);
  }
  void fail(std::uint32_t line, const std::string& setting, const std::string& message) {
    std::string where = line > 0 ? source_ + ":" + std::to_string(line) : source_;
    errors_.push_back(where + ": " + setting + ": " + message);
  }

  // Every text is stored in the code page the manifest chooses, so that
  // choice is read before any text (keys come in name order, not the file's).
  // A faulty value is reported where the table is read.
  static bool choosesUtf8(const toml::table& top) {
    const toml::node* page = top.at_path("manifest.code_page").node();
    return page != nullptr && page->is_string() && stringValue(*page) == "utf-8";
  }

  // The stored bytes as UTF-8, for messages and the version block.
  std::string display(const std::string& stored) const { return utf8_ ? stored : cp1252ToUtf8(stored); }

  void readTop(const toml::table& top) {
    for (const auto& [key, node] : top) {
      std::string name = keyText(key);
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
        for (const std::string& t : tableNames()) {
          if (!t.empty()) tables.push_back("[" + t + "]");
        }
        fail(key.source().begin.line, name,
             "unknown setting; the file holds the key icon and the tables " + joined(tables, ", "));
      }
    }
  }

  void readTable(const std::string& table, const toml::table& values) {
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
        std::string topLevel = findSetting("", name) ? "; " + name + " is a key of its own: write it at the top of "
                                                       "the file, before the first table"
                                                     : "";
        fail(key.source().begin.line, setting,
             "unknown setting; [" + table + "] knows " + joined(keysOf(table), ", ") + topLevel);
      }
    }
  }

  // ---- values

  std::optional<bool> boolean(const toml::node& node, const std::string& setting) {
    if (!node.is_boolean()) {
      fail(node, setting, "expected true or false, found " + typeName(node));
      return std::nullopt;
    }
    return node.as_boolean()->get();
  }

  // A switch with its line, for the contradictions found after the whole file.
  std::optional<std::pair<bool, std::uint32_t>> lineSwitch(const toml::node& node, const std::string& setting) {
    std::optional<bool> flag = boolean(node, setting);
    if (!flag) return std::nullopt;
    return std::make_pair(*flag, node.source().begin.line);
  }

  // The stored bytes of a string value (UTF-8, or Windows-1252 by default);
  // nothing (and a message) for a value that is not a string, is empty,
  // holds a NUL or a character that Windows-1252 lacks.
  std::optional<std::string> text(const toml::node& node, const std::string& setting, const std::string& what = "",
                                  bool emptyAllowed = false) {
    if (!node.is_string()) {
      fail(node, setting, "expected " + (what.empty() ? std::string("a string") : what) + ", found " + typeName(node));
      return std::nullopt;
    }
    const std::string value = stringValue(node);
    if (value.empty() && !emptyAllowed) {
      fail(node, setting, "is empty; leave the setting out instead");
      return std::nullopt;
    }
    if (value.find('\0') != std::string::npos) {
      fail(node, setting, "contains a NUL character, which would end the value");
      return std::nullopt;
    }
    return encoded(value, [&](const std::string& bad) {
      fail(node, setting, "contains " + bad + ", which Windows-1252 cannot encode");
    });
  }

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

  bool fits(const toml::node& node, const std::string& setting, const std::string& value, std::size_t buffer,
            const std::string& what = "") {
    if (value.size() < buffer) return true;
    // In UTF-8 a character takes one to four bytes, and the launcher's
    // buffers count bytes.
    const std::string unit = utf8_ ? " bytes in UTF-8" : " characters";
    fail(node, setting,
         (what.empty() ? std::string() : what + " ") + std::to_string(value.size()) + unit +
             "; the launcher reads at most " + std::to_string(buffer - 1));
    return false;
  }

  void store(const Setting& s, const std::string& value) { plan_.config[s.id] = value; }

  void readValue(const Setting& s, const std::string& setting, const toml::node& node) {
    if (s.id != kNoConfigId) lines_[s.id] = node.source().begin.line;
    switch (s.kind) {
      case Kind::Text:
        if (auto value = text(node, setting)) {
          if (fits(node, setting, *value, s.buffer())) store(s, *value);
        }
        break;
      case Kind::List:
      case Kind::Words:
        readList(s, setting, node);
        break;
      case Kind::Flag:
        if (auto flag = boolean(node, setting)) {
          if (*flag) store(s, "true");
        }
        break;
      case Kind::Number:
        if (std::optional<long long> n = integer(s, setting, node)) store(s, std::to_string(*n));
        break;
      case Kind::ExitCodes:
        readExitCodes(s, setting, node);
        break;
      case Kind::OptionsByVersion:
        readOptionsByVersion(s, setting, node);
        break;
      case Kind::SignatureSpace:
        signatureSpaceLine_ = node.source().begin.line;
        if (std::optional<long long> n = integer(s, setting, node)) {
          if (*n % kCertificateAlignment != 0) {
            fail(node, setting,
                 std::to_string(*n) + " is not a multiple of " + std::to_string(kCertificateAlignment) +
                     ": a certificate table's size always is; --inspect of the signed file names the size to give");
          } else {
            plan_.signatureSpace = static_cast<std::uint32_t>(*n);
          }
        }
        break;
      case Kind::Priority:
        if (auto word = text(node, setting, "\"idle\", \"normal\" or \"high\"")) {
          if (const char* value = priorityValue(*word)) {
            store(s, value);
          } else {
            fail(node, setting, inQuotes(display(*word)) + " is not one of \"idle\", \"normal\", \"high\"");
          }
        }
        break;
      case Kind::Icon:
        readIcon(setting, node);
        break;
      case Kind::ArchiveFile:
        readArchiveFile(setting, node);
        break;
      case Kind::ArchiveAppended:
        appended_ = lineSwitch(node, setting);
        break;
      case Kind::SplashImage:
        readSplashImage(setting, node);
        break;
      case Kind::SplashSwitch:
        splashEnabled_ = lineSwitch(node, setting);
        break;
      case Kind::Environment:
        readEnvironment(s, setting, *node.as_table());
        break;
      case Kind::VersionString:
        readVersionKey(s.key, setting, node);
        break;
      case Kind::ExecutionLevel:
        readChoice(setting, node, executionLevels(), plan_.manifest.executionLevel);
        break;
      case Kind::DpiAwareness:
        readChoice(setting, node, dpiAwarenesses(), plan_.manifest.dpiAwareness);
        break;
      case Kind::CodePage:
        readChoice(setting, node, codePages(), plan_.manifest.codePage);
        break;
      case Kind::Console:
        console_ = lineSwitch(node, setting);
        if (console_) plan_.console = console_->first;
        break;
    }
  }

  std::optional<long long> integer(const Setting& s, const std::string& setting, const toml::node& node) {
    if (!node.is_integer()) {
      fail(node, setting, "expected an integer, found " + typeName(node));
      return std::nullopt;
    }
    long long n = node.as_integer()->get();
    if (n < s.min || n > s.max) {
      fail(node, setting, std::to_string(n) + " is outside " + std::to_string(s.min) + " to " + std::to_string(s.max));
      return std::nullopt;
    }
    return n;
  }

  // Exit codes as integers; a code with the top bit set is written as its
  // unsigned value (0xC0000005 in TOML), as Windows reports it.
  void readExitCodes(const Setting& s, const std::string& setting, const toml::node& node) {
    if (!node.is_array()) {
      fail(node, setting, "expected a list of exit codes, found " + typeName(node));
      return;
    }
    const toml::array& array = *node.as_array();
    if (array.empty()) {
      fail(node, setting, "is an empty list; leave the setting out instead");
      return;
    }
    if (array.size() > kMostRestartCodes) {
      fail(node, setting,
           "holds " + std::to_string(array.size()) + " codes; the launcher reads at most " +
               std::to_string(kMostRestartCodes));
      return;
    }
    std::vector<std::string> codes;
    bool good = true;
    std::size_t index = 0;
    for (const toml::node& item : array) {
      std::string where = setting + "[" + std::to_string(index++) + "]";
      if (item.is_integer() && item.as_integer()->get() == 0) {
        fail(item, where, "0 is the application's normal end; it cannot ask for a restart");
        good = false;
        continue;
      }
      std::optional<long long> code = integer(s, where, item);
      if (!code) {
        good = false;
        continue;
      }
      std::string decimal = std::to_string(*code);
      if (std::find(codes.begin(), codes.end(), decimal) != codes.end()) {
        fail(item, where, decimal + " is listed twice");
        good = false;
        continue;
      }
      codes.push_back(decimal);
    }
    if (good) store(s, joined(codes, std::string(1, s.separator)));
  }

  // One of a few words, spelt as Windows spells them.
  void readChoice(const std::string& setting, const toml::node& node, const std::vector<std::string>& words,
                  std::string& chosen) {
    std::vector<std::string> quoted;
    quoted.reserve(words.size());
    for (const std::string& w : words) quoted.push_back(inQuotes(w));
    if (!node.is_string()) {
      fail(node, setting, "expected one of " + joined(quoted, ", ") + ", found " + typeName(node));
      return;
    }
    const std::string value = stringValue(node);
    if (std::find(words.begin(), words.end(), value) == words.end()) {
      fail(node, setting, inQuotes(value) + " is not one of " + joined(quoted, ", "));
      return;
    }
    chosen = value;
  }

  // A list joined by its separator, or one string taken as it is.
  void readList(const Setting& s, const std::string& setting, const toml::node& node) {
    if (std::optional<std::string> value = listValue(s, setting, node, s.buffer())) store(s, *value);
  }

  // The stored text of a list or its string form (within buffer); nothing
  // after a fault, which is reported.
  std::optional<std::string> listValue(const Setting& s, const std::string& setting, const toml::node& node,
                                       std::size_t buffer) {
    std::string sep(1, s.separator);
    if (node.is_string()) {
      std::optional<std::string> value = text(node, setting);
      if (!value) return std::nullopt;
      if (std::string fault = classPathFault(s, *value); !fault.empty()) {
        fail(node, setting, fault);
        return std::nullopt;
      }
      if (!fits(node, setting, *value, buffer)) return std::nullopt;
      if (s.id == CFG_VM_OPTIONS) warnOfLoosePercents(node, setting, *value);
      if (s.id == CFG_APP_ARGUMENTS) warnOfReferences(node, setting, *value);
      return value;
    }
    if (!node.is_array()) {
      fail(node, setting, "expected a list of strings or a string, found " + typeName(node));
      return std::nullopt;
    }
    std::vector<std::string> items;
    bool good = true;
    std::size_t index = 0;
    for (const toml::node& item : *node.as_array()) {
      std::string where = setting + "[" + std::to_string(index++) + "]";
      // An empty argument is one the application can be given ("" on the
      // command line); an empty VM option or path is none.
      std::optional<std::string> value = text(item, where, "", s.id == CFG_APP_ARGUMENTS);
      if (!value) {
        good = false;
        continue;
      }
      std::string fault = s.kind == Kind::List && value->find(s.separator) != std::string::npos
                              ? "contains \"" + sep + "\", which separates the entries"
                              : classPathFault(s, *value);
      if (!fault.empty()) {
        fail(item, where, fault);
        good = false;
      }
      std::string entry = *value;
      if (s.id == CFG_VM_OPTIONS) {
        entry = percentsAsWritten(*value);
        if (entry != *value) {
          warn(item.source().begin.line, where,
               "'" + display(*value) + "' holds a '%' that opens no reference of its own; it is stored as '%%', "
               "so that the runtime gets the option as written (the launcher would pair it with the next '%')");
        }
      }
      if (s.id == CFG_APP_ARGUMENTS) warnOfReferences(item, where, *value);
      items.push_back(s.kind == Kind::Words ? commandLineEntry(entry, s.quoteIf) : entry);
    }
    if (items.empty() && good) {
      fail(node, setting, "is an empty list; leave the setting out instead");
      return std::nullopt;
    }
    std::string value = joined(items, sep);
    if (good && fits(node, setting, value, buffer, "the entries joined by \"" + (sep == " " ? "blank" : sep) + "\" are")) {
      return value;
    }
    return std::nullopt;
  }

  // [[jvm.when]]: VM options for a range of runtime versions, stored as
  // lines of "min TAB max TAB options" in the file's order.
  void readOptionsByVersion(const Setting& s, const std::string& setting, const toml::node& node) {
    const toml::array* array = node.as_array();
    if (array == nullptr || !array->is_array_of_tables() || array->empty()) {
      fail(node, setting, "expected tables [[jvm.when]] with min_version, max_version and options, found " +
                              typeName(node));
      return;
    }
    const Setting& optionsSetting = *findSetting("jvm", "options");
    std::vector<std::string> lines;
    bool good = true;
    std::size_t index = 0;
    for (const toml::node& item : *array) {
      std::string where = setting + "[" + std::to_string(index++) + "]";
      std::string bounds[2];
      const char* boundKeys[2] = {"min_version", "max_version"};
      const toml::node* options = nullptr;
      bool boundGiven = false;
      for (const auto& [key, value] : *item.as_table()) {
        std::string name = keyText(key);
        if (name == "options") {
          options = &value;
          continue;
        }
        int bound = name == boundKeys[0] ? 0 : name == boundKeys[1] ? 1 : -1;
        if (bound < 0) {
          fail(key.source().begin.line, where + "." + name,
               "unknown setting; [[jvm.when]] knows min_version, max_version, options");
          good = false;
          continue;
        }
        boundGiven = true;
        std::optional<std::string> version = text(value, where + "." + name);
        if (!version || !fits(value, where + "." + name, *version, kShortSize)) {
          good = false;
          continue;
        }
        if (version->find_first_of("\t\n") != std::string::npos) {
          fail(value, where + "." + name, "contains a tab or a line break");
          good = false;
          continue;
        }
        bounds[bound] = *version;
      }
      if (!boundGiven) {
        fail(item, where, "gives neither min_version nor max_version; options for every runtime belong in jvm.options");
        good = false;
      }
      if (options == nullptr) {
        fail(item, where, "gives no options");
        good = false;
        continue;
      }
      std::optional<std::string> joinedOptions = listValue(optionsSetting, where + ".options", *options, s.buffer());
      if (!joinedOptions) {
        good = false;
        continue;
      }
      if (joinedOptions->find_first_of("\t\n\r") != std::string::npos) {
        fail(*options, where + ".options", "contains a tab or a line break, which cannot be part of a VM option");
        good = false;
        continue;
      }
      lines.push_back(bounds[0] + "\t" + bounds[1] + "\t" + *joinedOptions);
    }
    std::string value = joined(lines, "\n");
    if (good && fits(node, setting, value, s.buffer(), "the ranges with their options are")) store(s, value);
  }

  // The launcher passes the application's arguments on as they are: a
  // %NAME% reference there reaches the application literally.
  void warnOfReferences(const toml::node& node, const std::string& setting, const std::string& value) {
    std::size_t open = value.find('%');
    while (open != std::string::npos) {
      std::size_t close = value.find('%', open + 1);
      if (close == std::string::npos) return;
      std::string name = value.substr(open + 1, close - open - 1);
      bool isName = !name.empty() && name.find_first_of(" \t\"\\/") == std::string::npos;
      if (!isName) {
        open = close;
        continue;
      }
      warn(node.source().begin.line, setting,
           "'%" + display(name) + "%' reaches the application as it is written: the launcher expands references "
           "in VM options, paths and the environment, not in the arguments; for a folder, give start_directory or a "
           "VM option such as '-Dapp.dir=%" + display(name) + "%' that the application reads");
      return;
    }
  }

  // The string form is stored as written: a '%' of an option's own is only
  // pointed out (the list form doubles it).
  void warnOfLoosePercents(const toml::node& node, const std::string& setting, const std::string& value) {
    for (const std::string& option : splitCommandLine(value)) {
      if (percentsAsWritten(option) == option) continue;
      warn(node.source().begin.line, setting,
           "'" + display(option) + "' holds a '%' that opens no reference of its own: the launcher pairs it with the "
           "next '%' in the options; write '%%' for a '%' of the option's own, or give the options as a list");
    }
  }

  // The launcher puts the class path into one quoted argument, whichever
  // form the setting has.
  static std::string classPathFault(const Setting& s, const std::string& value) {
    if (s.id != CFG_CLASS_PATH || value.find('"') == std::string::npos) return "";
    return "contains a double quote, which would end the quoted class path";
  }

  void readEnvironment(const Setting& s, const std::string& setting, const toml::table& values) {
    // The launcher sets the variables in the file's order, so that a value
    // can name a variable set before it: order by position, not by name.
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    for (const auto& [key, node] : values) entries.emplace_back(&key, &node);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      const toml::source_position& x = a.first->source().begin;
      const toml::source_position& y = b.first->source().begin;
      return std::tie(x.line, x.column) < std::tie(y.line, y.column);
    });
    std::vector<std::string> items;
    bool good = true;
    for (const auto& [key, node] : entries) {
      std::string variable = setting + "." + keyText(*key);
      const std::uint32_t keyLine = key->source().begin.line;
      std::optional<std::string> name = encoded(keyText(*key), [&](const std::string& bad) {
        fail(keyLine, variable, "the name contains " + bad + ", which Windows-1252 cannot encode");
      });
      if (name && (name->empty() || name->find_first_of("=\t") != std::string::npos ||
                   name->find('\0') != std::string::npos)) {
        fail(keyLine, variable, "a variable name must not be empty or contain \"=\" or a tab");
        name.reset();
      }
      std::optional<std::string> value = text(*node, variable);
      if (value && value->find('\t') != std::string::npos) {
        fail(*node, variable, "contains a tab, which separates the entries");
        value.reset();
      }
      if (!name || !value) {
        good = false;
        continue;
      }
      items.push_back(*name + "=" + *value);
    }
    std::string joinedValue = joined(items, "\t");
    if (good && !items.empty()) {
      if (fits(values, setting, joinedValue, s.buffer(), "the entries NAME=value joined by tabs are")) {
        store(s, joinedValue);
      }
    }
  }

  // ---- files

  std::optional<ByteSource> loadFile(const toml::node& node, const std::string& setting) {
    if (!node.is_string() || stringValue(node).empty()) {
      fail(node, setting, "expected a file name, found " + (node.is_string() ? std::string("an empty string") : typeName(node)));
      return std::nullopt;
    }
    const std::string path = stringValue(node);
    LoadedFile loaded = load_(path);
    if (!loaded.data) fail(node, setting, path + ": " + loaded.error);
    return loaded.data;
  }

  // An icon or a bitmap, read whole: far smaller than this in any real use.
  static constexpr std::uint64_t kMaxImageFile = 64u << 20;

  void readIcon(const std::string& setting, const toml::node& node) {
    std::optional<ByteSource> file = loadFile(node, setting);
    if (!file) return;
    try {
      plan_.icon = parseIcoFile(file->readAll(kMaxImageFile), stringValue(node));
    } catch (const std::runtime_error& e) {
      fail(node, setting, e.what());
    }
  }

  void readSplashImage(const std::string& setting, const toml::node& node) {
    std::optional<ByteSource> file = loadFile(node, setting);
    splashImageLine_ = node.source().begin.line;
    if (!file) return;
    try {
      plan_.splash = bitmapResource(file->readAll(kMaxImageFile), stringValue(node));
    } catch (const std::runtime_error& e) {
      fail(node, setting, e.what());
    }
  }

  void readArchiveFile(const std::string& setting, const toml::node& node) {
    archiveFileLine_ = node.source().begin.line;
    std::optional<ByteSource> file = loadFile(node, setting);
    if (!file) return;
    try {
      checkZipArchive(*file);
      plan_.archive = file;
    } catch (const std::runtime_error& e) {
      // Bytes after the end record: java -cp reads such an archive, java -jar
      // does not (finishArchive decides with the main class).
      bytesAfterArchiveEnd_ = bytesAfterZipEnd(*file);
      archiveName_ = stringValue(node);
      if (bytesAfterArchiveEnd_ == 0) {
        fail(node, setting, e.what());
      } else {
        plan_.archive = file;
      }
    }
  }

  // ---- version

  void readVersionKey(const std::string& key, const std::string& setting, const toml::node& node) {
    if (key == "file_version") fileVersionGiven_ = true;
    std::optional<std::string> value = text(node, setting);
    if (!value) return;
    if (key == "file_version") {
      VersionNumber number{};
      if (!parseVersionNumber(*value, &number)) {
        fail(node, setting, inQuotes(display(*value)) + " is not a version of one to four numbers from 0 to 65535 "
                                                            "separated by dots (like \"2.6.29.0\")");
        return;
      }
      fileVersion_ = number;
    } else if (key == "product_version") {
      VersionNumber number{};
      if (!parseVersionText(*value, &number)) {
        fail(node, setting, inQuotes(display(*value)) + " does not begin with a version of one to four numbers from "
                                                            "0 to 65535 separated by dots (like \"2.6.29\" or "
                                                            "\"2.0.0-SNAPSHOT\")");
        return;
      }
      productVersion_ = number;
    }
    versionStrings_[key] = display(*value);
  }

  // ---- after the whole file

  void finish() {
    finishArchive();
    // The console launcher refuses the splash settings itself: their own
    // checks would only add a second message for the same line.
    if (plan_.console) {
      finishConsole();
    } else {
      finishSplash();
    }
    finishVersion();
    finishHeap("initial_heap_mb", "max_heap_mb");
    finishHeap("initial_heap_percent", "max_heap_percent");
    finishStartDirectory();
    finishFullPaths();
    finishClassPathWildcards();
    finishTitle();
    finishClassPath();
    for (const Setting& s : settingTable()) {
      if (s.defaultText && plan_.config.count(s.id) == 0) plan_.config[s.id] = s.defaultText;
    }
    // Only when nothing of the kind was written at all: a faulty main class or
    // archive has its own message.
    if (lines_.count(CFG_MAIN_CLASS) == 0 && lines_.count(CFG_ARCHIVE_PATH) == 0 && archiveFileLine_ == 0 && !appended_) {
      fail(0, "application.main_class",
           "neither a main class nor an archive is configured: give application.main_class, or archive.file (the "
           "archive appended to the executable), or archive.path");
    }
  }

  void finishArchive() {
    bool haveFile = archiveFileLine_ != 0;
    bool self = appended_ ? appended_->first : haveFile;
    if (haveFile && !self) {
      fail(appended_->second, "archive.appended",
           "is false, but archive.file is appended to the executable; leave archive.file out, or appended");
    }
    if (self && plan_.config.count(CFG_ARCHIVE_PATH) != 0) {
      fail(lines_[CFG_ARCHIVE_PATH], "archive.path",
           "is not used when the archive is appended to the executable; leave it out");
    }
    if (self) plan_.config[CFG_SELF_ARCHIVE] = "true";
    if (bytesAfterArchiveEnd_ != 0) {
      std::string extra =
          byteCount(bytesAfterArchiveEnd_) + (bytesAfterArchiveEnd_ == 1 ? " follows" : " follow") +
          " its end-of-central-directory record";
      if (signatureSpaceLine_ != 0) {
        fail(archiveFileLine_, "archive.file",
             archiveName_ + ": " + extra + ", so its end record cannot make room for a signature; remove "
             "them (zip -F) or leave signature_space out");
        return;
      }
      if (plan_.config.count(CFG_MAIN_CLASS) == 0) {
        fail(archiveFileLine_, "archive.file",
             archiveName_ + ": " + extra + ": java -cp reads such an archive, but java -jar, which starts "
             "it without application.main_class, does not; remove them (zip -F) or give application.main_class");
      } else {
        warn(archiveFileLine_, "archive.file",
             archiveName_ + ": " + extra + "; the launcher starts it with its main class on the class "
             "path, which the runtime reads so, but java -jar would not");
      }
    }
    if (signatureSpaceLine_ == 0) return;
    if (!haveFile) {
      fail(signatureSpaceLine_, "archive.signature_space",
           "is given, but there is no archive.file: the space is made in the end record of the archive the tool "
           "appends; give archive.file or leave signature_space out");
    } else if (plan_.archive && plan_.signatureSpace != 0) {
      std::string refusal = signatureSpaceRefusal(*plan_.archive, plan_.signatureSpace);
      if (!refusal.empty()) fail(signatureSpaceLine_, "archive.signature_space", refusal);
    }
  }

  void finishSplash() {
    bool haveImage = splashImageLine_ != 0;
    bool enabled = splashEnabled_ ? splashEnabled_->first : haveImage;
    if (enabled && !haveImage) {
      fail(splashEnabled_->second, "splash.enabled", "is true, but no splash.image is given");
    }
    if (enabled) plan_.config[CFG_SPLASH_ENABLED] = "true";
    if (haveImage) return;
    for (const char* key : {"seconds", "until_window", "timeout_is_error"}) {
      if (std::uint32_t line = lineOf("splash", key)) {
        fail(line, std::string("splash.") + key,
             "is given, but there is no splash.image, and without one the launcher shows no splash and ignores it; "
             "give splash.image or leave it out");
      }
    }
  }

  // What the console launcher has no use for: it shows no window, and it
  // always waits, since its caller gets the application's exit code.
  void finishConsole() {
    const std::string why = "the console launcher shows no window; leave it out, or application.console";
    if (splashImageLine_ != 0) fail(splashImageLine_, "splash.image", "is given, but " + why);
    if (splashEnabled_) fail(splashEnabled_->second, "splash.enabled", "is given, but " + why);
    for (const char* key : {"seconds", "until_window", "timeout_is_error"}) {
      if (std::uint32_t line = lineOf("splash", key)) fail(line, std::string("splash.") + key, "is given, but " + why);
    }
    if (std::uint32_t line = lineOf("single_instance", "window_title")) {
      fail(line, "single_instance.window_title",
           "is given, but the console launcher raises no window of the running instance (a second start ends with "
           "status 2 and a line on standard error); leave it out, or application.console");
    }
    if (std::uint32_t line = lineOf("application", "wait_for_exit"); line != 0 && !storedValue("application", "wait_for_exit")) {
      fail(line, "application.wait_for_exit",
           "is false, but the console launcher always waits, so that its caller gets the application's exit code; "
           "leave it out, or application.console");
    }
    if (std::uint32_t line = lineOf("application", "output_log")) {
      fail(line, "application.output_log",
           "is given, but the console launcher's application writes to the console it shares with the launcher; "
           "leave it out, or application.console");
    }
  }

  // The line of a setting of the table, 0 when the file does not give it.
  std::uint32_t lineOf(const char* table, const char* key) const {
    auto found = lines_.find(findSetting(table, key)->id);
    return found == lines_.end() ? 0 : found->second;
  }
  const std::string* storedValue(const char* table, const char* key) const {
    auto found = plan_.config.find(findSetting(table, key)->id);
    return found == plan_.config.end() ? nullptr : &found->second;
  }

  void finishHeap(const char* initialKey, const char* maxKey) {
    const std::string* initial = storedValue("jvm", initialKey);
    const std::string* max = storedValue("jvm", maxKey);
    if (initial && max && std::stoll(*initial) > std::stoll(*max)) {
      fail(lineOf("jvm", initialKey), std::string("jvm.") + initialKey,
           *initial + " is larger than jvm." + maxKey + " (" + *max +
               "); the runtime refuses to start with an initial heap larger than its maximum");
    }
  }

  // A title of blanks shows as none: boxes without a title, console error
  // lines that begin with " : " (an empty one is refused as every empty
  // text is).
  void finishTitle() {
    const std::string* title = storedValue("messages", "title");
    if (!title || title->empty() || title->find_first_not_of(" \t") != std::string::npos) return;
    fail(lineOf("messages", "title"), "messages.title",
         "holds only blanks: error boxes would have no title and the console launcher's error lines would begin "
         "with ': '; give the application's name, or leave the setting out for \"Quorvane\"");
  }

  // The launcher joins start_directory to its own folder: a path that is
  // absolute (or rooted) in itself would name a folder that does not exist.
  void finishStartDirectory() {
    const std::string* stored = storedValue("application", "start_directory");
    if (!stored || stored->empty()) return;
    const std::string& dir = *stored;
    if (!(dir[0] == '\\' || dir[0] == '/' || beginsWithDrive(dir))) return;
    fail(lineOf("application", "start_directory"), "application.start_directory",
         "'" + display(dir) + "' is not relative to the executable's folder, which the launcher joins it to ('" +
             "<folder>\\" + display(dir) + "' does not exist); give a folder relative to the executable's");
  }

  // The launcher reads the user's options file only from a full path, after
  // expanding its references: a relative name would depend on the folder the
  // application was started from, and one whose variable is not set would
  // land in a folder such as the drive's root, which other users can write.
  // The same for the output log, which the launcher writes only there.
  void finishFullPaths() {
    for (auto [table, key, does] : {std::tuple{"jvm", "user_options_file", "reads"},
                                    std::tuple{"application", "output_log", "writes"}}) {
      const std::string* stored = storedValue(table, key);
      if (!stored || stored->empty()) continue;
      const std::string& name = *stored;
      bool fullPath = (beginsWithDrive(name) && name.size() >= 3 && name[2] == '\\') ||
                      (name.size() > 2 && name[0] == '\\' && name[1] == '\\');
      if (fullPath || (name[0] == '%' && name.size() > 1 && name[1] != '%')) continue;
      fail(lineOf(table, key), std::string(table) + "." + key,
           "'" + display(name) + "' is no full path; the launcher " + does + " the file only at one: begin it with "
           "a variable such as %APPDATA% or %LOCALAPPDATA%, or with a drive and a backslash");
    }
  }

  // The launcher expands a class path wildcard itself, by a file search:
  // "dir\*" gives every name in the folder ("." and ".." among them, not
  // only jars, unlike Java's own "dir\*"), and a wildcard in a folder part
  // matches nothing.
  void finishClassPathWildcards() {
    const std::string* stored = storedValue("application", "class_path");
    if (!stored) return;
    std::uint32_t line = lineOf("application", "class_path");
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
      end = stored->find(';', start);
      std::string entry = stored->substr(start, end == std::string::npos ? std::string::npos : end - start);
      std::size_t wildcard = entry.find_first_of("*?");
      if (wildcard == std::string::npos) continue;
      std::size_t lastSeparator = entry.find_last_of("\\/");
      std::size_t lastPart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
      if (wildcard < lastPart) {
        warn(line, "application.class_path",
             "'" + display(entry) + "' never matches: the launcher expands a wildcard only in the last part of an "
             "entry; name the folders, with a wildcard for the files");
      } else if (entry.compare(lastPart, std::string::npos, "*") == 0) {
        std::string jars = entry + ".jar";
        warn(line, "application.class_path",
             "'" + display(entry) + "' adds every name in the folder, '.' and '..' (the folder above) and files "
             "that are no jars among them: the launcher expands the wildcard itself, unlike java's 'lib\\*'; "
             "write '" + display(jars) + "'");
      }
    }
  }

  void finishClassPath() {
    std::uint32_t line = lineOf("application", "class_path");
    if (line == 0) return;
    if (lineOf("application", "main_class") == 0) {
      fail(line, "application.class_path",
           "is not used without application.main_class: the launcher then runs the archive with java -jar, which "
           "takes the class path from the archive's manifest alone; give application.main_class, or put the jars "
           "into the Class-Path of the archive's manifest and leave class_path out");
      return;
    }
    const std::string* stored = storedValue("application", "class_path");
    // The launcher enters the start directory before it starts the runtime:
    // relative entries then have a fixed place.
    if (!stored || lineOf("application", "start_directory") != 0) return;
    std::vector<std::string> relative;
    std::size_t start = 0;
    for (std::size_t end = 0; end != std::string::npos; start = end + 1) {
      end = stored->find(';', start);
      std::string entry = stored->substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!entry.empty() && relativeToCurrentDirectory(entry)) relative.push_back(display(entry));
    }
    if (relative.empty()) return;
    std::size_t others = relative.size() - 1;
    std::string which = "'" + relative[0] + "'" +
                        (others == 0 ? " is"
                                     : " and " + std::to_string(others) + (others == 1 ? " more entry" : " more entries") +
                                           " are");
    warn(line, "application.class_path",
         which + " relative to the directory the application is started from, not to the executable; write '%EXEDIR%\\" +
             relative[0] + "'" + (others == 0 ? "" : " and so on"));
  }

  void finishVersion() {
    auto table = tableLines_.find("version");
    if (table == tableLines_.end()) return;
    std::uint32_t line = table->second;
    if (!fileVersion_) {
      if (!fileVersionGiven_) fail(line, "version.file_version", "is needed in [version] (like \"1.0.0.0\")");
      return;
    }
    VersionInfo info;
    info.fileVersion = *fileVersion_;
    info.productVersion = productVersion_ ? *productVersion_ : *fileVersion_;
    if (!productVersion_) versionStrings_["product_version"] = versionStrings_["file_version"];
    for (const Setting& s : settingTable()) {
      if (s.kind != Kind::VersionString) continue;
      auto found = versionStrings_.find(s.key);
      if (found != versionStrings_.end()) info.strings.emplace_back(s.versionString, found->second);
    }
    try {
      versionResource(info);
      plan_.version = info;
    } catch (const FormatError& e) {
      fail(line, "version", e.what());
    }
  }

  std::string source_;
  const FileLoader& load_;
  std::vector<std::string> errors_;
  std::vector<std::string> warnings_;
  PackPlan plan_;
  bool utf8_ = false;  // the texts are stored as UTF-8 ([manifest] code_page)
  std::optional<std::pair<bool, std::uint32_t>> appended_;
  std::optional<std::pair<bool, std::uint32_t>> splashEnabled_;
  std::optional<std::pair<bool, std::uint32_t>> console_;
  std::map<int, std::uint32_t> lines_;  // configuration ID -> line of its setting
  std::uint32_t archiveFileLine_ = 0;
  std::uint32_t signatureSpaceLine_ = 0;
  std::uint64_t bytesAfterArchiveEnd_ = 0;
  std::string archiveName_;  // as archive.file names it
  std::uint32_t splashImageLine_ = 0;
  std::map<std::string, std::uint32_t> tableLines_;  // table -> line of its header
  bool fileVersionGiven_ = false;
  std::optional<VersionNumber> fileVersion_;
  std::optional<VersionNumber> productVersion_;
  std::map<std::string, std::string> versionStrings_;
};

}  // namespace

FileLoader directoryLoader(const std::filesystem::path& base, std::vector<std::string>* loaded) {
  return [base, loaded](const std::string& name) -> LoadedFile {
    std::filesystem::path path = std::filesystem::u8path(name);
    if (path.is_relative()) path = base / path;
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
                             const std::vector<IconImage>& defaultIcon) {
  Reader reader(sourceName, load);
  return reader.read(text, defaultIcon);
}

ReadResult readConfigurationFile(const std::filesystem::path& file, const std::vector<IconImage>& defaultIcon,
                                 std::vector<std::string>* filesRead) {
  std::string name = file.u8string();
  fs_os::FileStatus status = fs_os::status(name, true);
  if (status.type == fs_os::FileType::Missing) return {std::nullopt, {name + ": no such file"}};
  if (status.type == fs_os::FileType::Directory) return {std::nullopt, {name + ": is a directory, not a configuration file"}};
  if (status.type != fs_os::FileType::Regular) {
    return {std::nullopt, {name + ": is not a regular file (a device, a pipe or a socket)"}};
  }
  if (status.size > kMaxConfigurationSize) {
    return {std::nullopt, {name + ": is " + std::to_string(status.size) + " bytes, too large for a configuration file"}};
  }
  Bytes bytes;
  try {
    bytes = ByteSource::fileRange(name, 0, status.size, name).readAll(kMaxConfigurationSize);
  } catch (const std::runtime_error& e) {
    return {std::nullopt, {e.what()}};
  }
  std::filesystem::path base = file.parent_path();
  return readConfiguration(std::string(bytes.begin(), bytes.end()), name, directoryLoader(base.empty() ? "." : base, filesRead),
                           defaultIcon);
}

}  // namespace qpack
