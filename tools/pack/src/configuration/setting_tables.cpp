// The settings that are tables of their own: [[jvm.when]] (VM options by
// runtime version), [environment] and [version].
#include "configuration/reader.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "archive/signature.h"
#include "configuration/java_version.h"
#include "image/manifest.h"
#include "text/codepage.h"
#include "text/command_line.h"

namespace qpack::reading {

// [[jvm.when]]: VM options for a range of runtime versions, stored as
// lines of "min TAB max TAB options" in the file's order.
void Reader::readOptionsByVersion(const Setting& s, const std::string& setting, const toml::node& node) {
  const toml::array* array = node.as_array();
  if (array == nullptr || !array->is_array_of_tables() || array->empty()) {
    fail(node, setting,
         "expected tables [[jvm.when]] with min_version, max_version and options, found " + typeName(node));
    return;
  }
  const Setting& optionsSetting = *findSetting("jvm", "options");
  std::vector<std::string> lines;
  bool good = true;
  std::size_t index = 0;
  for (const toml::node& item : *array) {
    std::string where = setting + "[" + std::to_string(index++) + "]";
    std::string bounds[2];
    JavaVersion versions[2];
    const toml::node* boundNodes[2] = {nullptr, nullptr};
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
      if (std::string fault = javaVersionFault(*version, &versions[bound]); !fault.empty()) {
        fail(value, where + "." + name, inQuotes(display(*version)) + " " + fault);
        good = false;
        continue;
      }
      bounds[bound] = *version;
      boundNodes[bound] = &value;
    }
    if (boundNodes[0] && boundNodes[1] && !rangeHoldsAVersion(versions[0], versions[1], true)) {
      fail(*boundNodes[0], where + ".min_version",
           inQuotes(display(bounds[0])) + " is above max_version " + inQuotes(display(bounds[1])) +
               ": no runtime's version lies in the range, so its options are never used");
      good = false;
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

void Reader::readEnvironment(const Setting& s, const std::string& setting, const toml::table& values) {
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
    if (name &&
        (name->empty() || name->find_first_of("=\t") != std::string::npos || name->find('\0') != std::string::npos)) {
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

void Reader::readVersionKey(const std::string& key, const std::string& setting, const toml::node& node) {
  if (key == "file_version") fileVersionGiven_ = true;
  std::optional<std::string> value = text(node, setting);
  if (!value) return;
  if (key == "file_version") {
    VersionNumber number{};
    if (!parseVersionNumber(*value, &number)) {
      fail(node, setting,
           inQuotes(display(*value)) +
               " is not a version of one to four numbers from 0 to 65535 "
               "separated by dots (like \"2.6.29.0\")");
      return;
    }
    fileVersion_ = number;
  } else if (key == "product_version") {
    VersionNumber number{};
    if (!parseVersionText(*value, &number)) {
      fail(node, setting,
           inQuotes(display(*value)) +
               " does not begin with a version of one to four numbers from "
               "0 to 65535 separated by dots (like \"2.6.29\" or "
               "\"2.0.0-SNAPSHOT\")");
      return;
    }
    productVersion_ = number;
  }
  versionStrings_[key] = display(*value);
}

}  // namespace qpack::reading
