// The --set arguments: each "table.key=value" parsed as the TOML line
// "table.key = value" and put into the file's table as if written at its
// end, so that every rule of the reader holds for it as for the file. Its
// line is numbered on after the file's last (SetArguments), so that a fault
// names the argument.
#include "configuration/reader.h"
#include "configuration/toml_workarounds.h"

namespace qpack::reading {
namespace {

// Where the key ends: the first '=' outside a quoted key part.
std::size_t keyEnd(const std::string& argument) {
  char quote = 0;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    const char c = argument[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '=') {
      return i;
    }
  }
  return std::string::npos;
}

// A node moved into table under key, with the source it was parsed at.
void moveInto(toml::table& table, const toml::key& key, toml::node& node) {
  table.erase(key.str());
  node.visit([&](auto& concrete) { table.insert(key, std::move(concrete)); });
}

}  // namespace

void Reader::applySets(toml::table& top, std::uint32_t fileLines) {
  if (sets_.arguments.empty()) return;
  sets_.firstLine = fileLines + 1;
  for (std::size_t i = 0; i < sets_.arguments.size(); ++i) {
    applySet(top, sets_.arguments[i], sets_.firstLine + static_cast<std::uint32_t>(i));
  }
}

bool Reader::applySet(toml::table& top, const std::string& argument, std::uint32_t line) {
  const std::size_t equals = keyEnd(argument);
  if (equals == std::string::npos || equals == 0) {
    fail(line, "TOML syntax", "expected TABLE.KEY=VALUE, the value written as in the file (true, 3, \"text\")");
    return false;
  }
  if (argument.find_first_of("\r\n") != std::string::npos) {
    fail(line, "TOML syntax", "holds a line break; give one setting to each --set");
    return false;
  }
  // The line's number is the one the faults get: the file's lines before it.
  const std::string written =
      std::string(line - 1, '\n') + argument.substr(0, equals) + " = " + argument.substr(equals + 1) + "\n";
  Scan scan = scanText(written);
  if (scan.refused) {
    fail(line, "TOML syntax", scan.refused->what);
    return false;
  }
  toml::parse_result parsed = toml::parse(shield(written, scan.escapes), source_);
  if (!parsed) {
    std::string why = unshield(parsed.error().description());
    const std::string value = argument.substr(equals + 1);
    if (!value.empty() && value.front() != '"' && value.front() != '\'') {
      why += "; a string is written in quotes, as in the file: " + argument.substr(0, equals) + "=\"" + value + "\"";
    }
    fail(line, "TOML syntax", why);
    return false;
  }
  // Down the dotted key's tables to its last part: there the value (an
  // inline table is a value) replaces what the file gives, or is added.
  toml::table* from = &parsed.table();
  toml::table* into = &top;
  std::string path;
  while (true) {
    auto entry = from->begin();
    const toml::key& key = entry->first;
    toml::node& node = entry->second;
    path += (path.empty() ? "" : ".") + keyText(key);
    toml::node* there = into->get(key.str());
    // A table the file does not hold comes whole, with the argument's line.
    if (!node.is_table() || node.as_table()->is_inline() || there == nullptr) {
      moveInto(*into, key, node);
      return true;
    }
    if (!there->is_table()) {
      fail(line, path,
           "is " + typeName(*there) + " in the file, not a table; a --set of " + path + " replaces it whole (" + path +
               "=...)");
      return false;
    }
    from = node.as_table();
    into = there->as_table();
  }
}

}  // namespace qpack::reading
