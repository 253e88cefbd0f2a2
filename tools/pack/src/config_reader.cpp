/*
 * Turns the text of a TOML configuration into a PackPlan, or into error messages and no plan. The
 * text passes three checks and a shift of some code points before the parser sees it. Reader then
 * walks the parsed tables and stores values in plan_.config under numeric IDs, collecting faults
 * in errors_ so that one run can report several. Rules that tie settings together wait for
 * finish(), which works from the lines and flags noted during the walk. Files that the
 * configuration names are opened through a FileLoader, such as the one directoryLoader() builds
 * for a base directory.
 */
#include "config_reader.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

// Debian's toml++ (3.3) asserts, in a build without NDEBUG, on some malformed
// keys that its parser goes on to report as errors (found by fuzzing): its
// internal assertions stay off, so that those files get their message.
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>

#include "bitmap.h"
#include "codepage.h"
#include "file_system.h"
#include "settings.h"
#include "version_info.h"
#include "zip_archive.h"

namespace qpack {
namespace {

// The phrases carry their article so that they fit after "found " in the messages.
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

// The separator goes in front of an item once out holds text: {"a", "b"} with ", " gives "a, b".
// An empty first item would lose its separator ({"", "b"} gives "b"); lists of configured values
// hold no empty entries, since text() refuses them.
std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// Both numbers count from 1, as the messages print them.
struct Position {
  std::uint32_t line;
  std::uint32_t column;
};

// TOML allows characters outside ASCII only in strings and comments, and
// control characters (but tab and the line ends) nowhere. The parser of
// Debian's toml++ (3.3) runs into undefined behaviour or a failed assertion
// on such characters in some places, so they are refused before it sees the
// text. Returns where the first one stands and what it is.
std::optional<std::pair<Position, std::string>> characterTomlRefuses(std::string_view text) {
  // A state machine over the bytes that knows just enough TOML to tell code, comments and the four
  // kinds of string apart. Basic strings have escapes, literal ones do not, and the multi-line
  // kinds go on past a line end.
  enum class In { Code, Comment, Basic, Literal, MultiBasic, MultiLiteral } in = In::Code;
  Position at{1, 1};
  // Length of the run of one quote character from i on, bounded by the end of the text.
  auto quotesAt = [&](std::size_t i, char quote) {
    std::size_t n = 0;
    while (i + n < text.size() && text[i + n] == quote) ++n;
    return n;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      // A line end closes a comment and the one-line strings, so a string that lacks its closing
      // quote does not hide the following lines from the check.
      if (in == In::Comment || in == In::Basic || in == In::Literal) in = In::Code;
      at = {at.line + 1, 1};
      continue;
    }
    // char may be signed: without the cast, the bytes from 0x80 up would be negative there and
    // pass for control characters.
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7F) {
      char name[32];
      std::snprintf(name, sizeof name, "a control character (U+%04X)", byte);
      return std::make_pair(at, std::string(name));
    }
    std::size_t skip = 0;  // further bytes that this one takes with it
    switch (in) {
      case In::Code:
        if (byte >= 0x80) {
          return std::make_pair(at, std::string("a character outside ASCII where only a string or a comment may have "
                                                "one (a key with such characters needs quotes: \"Grüße\" = ...)"));
        }
        if (c == '#') in = In::Comment;
        if (c == '"' || c == '\'') {
          // Three quotes open a multi-line string. Two are an empty one-line string: the first
          // enters Basic or Literal, and the second closes it on the next turn.
          bool multi = quotesAt(i, c) >= 3;
          in = c == '"' ? (multi ? In::MultiBasic : In::Basic) : (multi ? In::MultiLiteral : In::Literal);
          // The other two opening quotes are passed here, or the next turn would count them
          // towards a closing run.
          if (multi) skip = 2;
        }
        break;
      case In::Basic:
      case In::MultiBasic:
        // The escaped byte goes along with the backslash, so that \" does not close the string. A
        // backslash before a line end takes nothing: the newline must reach the branch above,
        // which counts lines.
        if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
          skip = 1;
        } else if (c == '"') {
          std::size_t n = quotesAt(i, '"');
          if (in == In::Basic) {
            in = In::Code;
          } else if (n >= 3) {
            in = In::Code;  // up to two of the quotes belong to the text
            // Five quotes give n = 5 and skip = 4, so the whole run is passed; one left over would
            // be taken for the start of a new string.
            skip = n - 1;
          }
        }
        break;
      case In::Literal:
      case In::MultiLiteral:
        // A backslash means nothing in a literal string: 'C:\' ends at its second quote.
        if (c == '\'') {
          std::size_t n = quotesAt(i, '\'');
          if (in == In::Literal) {
            in = In::Code;
          } else if (n >= 3) {
            in = In::Code;
            skip = n - 1;
          }
        }
        break;
      case In::Comment:
        break;
    }
    // Columns count characters, not the bytes of one.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++at.column;
    // The skipped bytes lie within the text, since the branches above looked at them before
    // setting skip. They still count for the column.
    for (; skip > 0; --skip) {
      ++i;
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++at.column;
    }
  }
  return std::nullopt;
}

// The same parser's whitespace test is undefined for the characters U+00A1
// to U+0499 (Latin-1, Latin Extended, Greek, Cyrillic ...), U+2C5E to U+3057
// and U+FB26 to U+FEFE wherever it meets them outside a string (found by
// fuzzing, the ranges read off its lookup table). So that
// it never does, they are moved to the private use plane 15 before parsing
// (shield) and back in every key and string taken from it (unshield); a file
// that holds characters of those private ranges itself is refused.
struct CodeRange {
  // Both ends belong to the range.
  char32_t first;
  char32_t last;
};
// These ranges and their shifted copies do not overlap (0xFEFE lies far below 0xF00A1), which is
// what makes the shift reversible. A new range has to keep that, and the message in read() that
// lists the private ranges has to follow.
constexpr CodeRange kShielded[] = {{0xA1, 0x499}, {0x2C5E, 0x3057}, {0xFB26, 0xFEFE}};
// 0xA1 moves to 0xF00A1 and 0xFEFE to 0xFFEFE, so the shifted ranges stay inside plane 15 (0xF0000
// to 0xFFFFF).
constexpr char32_t kShieldOffset = 0xF0000;

// An offset of 0 tests for the original characters, kShieldOffset for the shifted ones.
bool inShielded(char32_t c, char32_t offset) {
  for (const CodeRange& r : kShielded) {
    if (c >= r.first + offset && c <= r.last + offset) return true;
  }
  return false;
}

// Decodes the characters one by one, passes them through map and encodes anew just those that
// changed; the bytes of the others are copied. The lengths come from the lead bytes alone, so the
// text has to be UTF-8, which read() checks first.
template <typename Map>
std::string mapCodePoints(std::string_view text, Map map) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    // A sequence cut short by the end of the text is shortened, so that the reads below stay
    // inside it.
    length = std::min(length, text.size() - i);
    // The mask keeps the lead byte's share of the character: 0xFF >> 3 = 0x1F for two bytes, 0x0F
    // for three, 0x07 for four. For C2 A1 this gives 2, and then 2 << 6 | 0x21 = 0xA1.
    char32_t c = length == 1 ? byte : byte & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    char32_t mapped = map(c);
    if (mapped == c) {
      out.append(text.substr(i, length));
    } else {
      char buffer[4];
      std::size_t n = mapped < 0x80 ? 1 : mapped < 0x800 ? 2 : mapped < 0x10000 ? 3 : 4;
      static const unsigned char kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
      // Filled from the last byte backwards, six bits at a time; what remains of mapped goes into
      // the lead byte. U+F00A1 becomes F3 B0 82 A1.
      for (std::size_t k = n - 1; k > 0; --k) {
        buffer[k] = static_cast<char>(0x80 | (mapped & 0x3F));
        mapped >>= 6;
      }
      buffer[0] = static_cast<char>(kLead[n] | mapped);
      out.append(buffer, n);
    }
    i += length;
  }
  return out;
}

// Works on the whole text, strings and comments included, and so needs no knowledge of TOML. The
// price is that keys and strings from the parser have to pass unshield() before use; keyText() and
// stringValue() see to that.
std::string shield(std::string_view text) {
  return mapCodePoints(text, [](char32_t c) { return inShielded(c, 0) ? c + kShieldOffset : c; });
}

std::string unshield(std::string_view text) {
  return mapCodePoints(text, [](char32_t c) { return inShielded(c, kShieldOffset) ? c - kShieldOffset : c; });
}

// unshield() changes a text just when it holds a character of the shifted ranges, so a difference
// reveals one.
bool holdsShieldRange(std::string_view text) { return unshield(text) != text; }

std::string keyText(const toml::key& key) { return unshield(key.str()); }
// The node must be a string, for as_string() gives a null pointer for other types; callers test
// is_string() first.
std::string stringValue(const toml::node& node) { return unshield(node.as_string()->get()); }

// Holds the state of one run. Nothing resets errors_, plan_ or the noted lines, so an object
// serves for one call of read().
class Reader {
 public:
  Reader(std::string source, const FileLoader& load) : source_(std::move(source)), load_(load) {}

  // The order of the checks counts: the private range test and shield() decode UTF-8, so isUtf8()
  // comes first, and the private range test must see the text before shield(), after which a
  // character of the file could not be told from a shifted one. A fault up to and including
  // parsing is returned at once; later ones add up.
  ReadResult read(std::string_view text, const std::vector<IconImage>& defaultIcon) {
    if (!isUtf8(std::string(text))) {
      errors_.push_back(source_ + ": TOML syntax: the file is not UTF-8 text");
      return {std::nullopt, errors_};
    }
    if (auto refused = characterTomlRefuses(text)) {
      const Position& at = refused->first;
      errors_.push_back(source_ + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
                        ": TOML syntax: " + refused->second);
      return {std::nullopt, errors_};
    }
    if (holdsShieldRange(text)) {
      errors_.push_back(source_ + ": TOML syntax: characters of the private use plane 15 (U+F00A1 to U+F0499, "
                                  "U+F2C5E to U+F3057, U+FFB26 to U+FFEFE) are not supported");
      return {std::nullopt, errors_};
    }
    std::string shielded = shield(text);
    toml::parse_result parsed = toml::parse(shielded, source_);
    if (!parsed) {
      const toml::parse_error& error = parsed.error();
      errors_.push_back(source_ + ":" + std::to_string(error.source().begin.line) + ":" +
                        std::to_string(error.source().begin.column) + ": TOML syntax: " +
                        unshield(error.description()));
      return {std::nullopt, errors_};
    }
    // Set before the walk, so that an icon key in the file replaces it.
    plan_.icon = defaultIcon;
    readTop(parsed.table());
    finish();
    // After a fault plan_ may be half filled; it is handed out only when there are no errors.
    if (!errors_.empty()) return {std::nullopt, errors_};
    return {plan_, {}};
  }

 private:
  void fail(const toml::node& at, const std::string& setting, const std::string& message) {
    fail(at.source().begin.line, setting, message);
  }
  void fail(std::uint32_t line, const std::string& setting, const std::string& message) {
    std::string where = line > 0 ? source_ + ":" + std::to_string(line) : source_;
    errors_.push_back(where + ": " + setting + ": " + message);
  }

  void readTop(const toml::table& top) {
    for (const auto& [key, node] : top) {
      // TOML allows an empty quoted key. It is kept from matching an empty entry in tableNames()
      // below and gets the message for unknown settings.
      std::string name = keyText(key);
      if (name == "icon") {
        readIcon(node);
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
    // The keys of this table are variable names of the user's choosing, so they are not compared
    // with a list of known ones.
    if (table == "environment") {
      readEnvironment(values);
      return;
    }
    // Noted even when the table is empty, so that finishVersion() can still ask for a file
    // version.
    if (table == "version") versionLine_ = values.source().begin.line;
    for (const auto& [key, node] : values) {
      std::string name = keyText(key);
      std::string setting = table + "." + name;
      std::vector<std::string> known = keysOf(table);
      if (std::find(known.begin(), known.end(), name) == known.end()) {
        fail(key.source().begin.line, setting, "unknown setting; [" + table + "] knows " + joined(known, ", "));
        continue;
      }
      if (table == "version") {
        readVersionKey(name, setting, node);
      } else if (table == "archive" && name == "file") {
        readArchiveFile(setting, node);
      } else if (table == "archive" && name == "appended") {
        // The optional keeps three cases apart for finishArchive(): not written, true and false.
        // The line is kept for its message.
        if (auto flag = boolean(node, setting)) appended_ = std::make_pair(*flag, node.source().begin.line);
      } else if (table == "splash" && name == "image") {
        readSplashImage(setting, node);
      } else if (table == "splash" && name == "enabled") {
        if (auto flag = boolean(node, setting)) splashEnabled_ = std::make_pair(*flag, node.source().begin.line);
      } else {
        // The result is dereferenced, so a name that keysOf() gives needs either a branch above or
        // an entry that findSetting() finds.
        readSetting(*findSetting(table, name), setting, node);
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

  // The Windows-1252 bytes of a string value; nothing (and a message) for a
  // value that is not a string, is empty, holds a NUL or a character that
  // Windows-1252 lacks.
  std::optional<std::string> text(const toml::node& node, const std::string& setting, const std::string& what = "") {
    if (!node.is_string()) {
      fail(node, setting, "expected " + (what.empty() ? std::string("a string") : what) + ", found " + typeName(node));
      return std::nullopt;
    }
    const std::string value = stringValue(node);
    if (value.empty()) {
      fail(node, setting, "is empty; leave the setting out instead");
      return std::nullopt;
    }
    if (value.find('\0') != std::string::npos) {
      fail(node, setting, "contains a NUL character, which would end the value");
      return std::nullopt;
    }
    std::string bad;
    std::optional<std::string> bytes = utf8ToCp1252(value, &bad);
    // The message names the character that utf8ToCp1252() put into bad; the caller gets the empty
    // optional and adds no message of its own.
    if (!bytes) fail(node, setting, "contains " + bad + ", which Windows-1252 cannot encode");
    return bytes;
  }

  bool fits(const toml::node& node, const std::string& setting, const std::string& value, std::size_t buffer,
            const std::string& what = "") {
    // The value is in Windows-1252 here, one byte per character, so size() counts characters. One
    // place of the buffer stays free: a buffer of 10 takes 9 characters and refuses 10.
    if (value.size() < buffer) return true;
    fail(node, setting,
         (what.empty() ? std::string() : what + " ") + std::to_string(value.size()) +
             " characters; the launcher reads at most " + std::to_string(buffer - 1));
    return false;
  }

  void store(const Setting& s, const std::string& value) { plan_.config[s.id] = value; }

  void readSetting(const Setting& s, const std::string& setting, const toml::node& node) {
    // Noted before the value is checked, so that finish() takes a faulty setting for a written one
    // and does not add that it is missing.
    lines_[s.id] = node.source().begin.line;
    switch (s.kind) {
      case Kind::Text:
        if (auto value = text(node, setting)) {
          if (fits(node, setting, *value, s.buffer)) store(s, *value);
        }
        break;
      case Kind::List:
      case Kind::Words:
        readList(s, setting, node);
        break;
      case Kind::Flag:
        if (auto flag = boolean(node, setting)) {
          // false stores nothing, so the ID looks to finish() as if the setting had been left out.
          if (*flag) store(s, "true");
        }
        break;
      case Kind::Number:
        if (!node.is_integer()) {
          fail(node, setting, "expected an integer, found " + typeName(node));
        } else if (long long n = node.as_integer()->get(); n < s.min || n > s.max) {
          // Both bounds are allowed values: with min 1 and max 5, 0 and 6 end here.
          fail(node, setting, std::to_string(n) + " is outside " + std::to_string(s.min) + " to " + std::to_string(s.max));
        } else {
          store(s, std::to_string(n));
        }
        break;
      case Kind::Priority:
        // The third argument replaces "a string" in the message for a value of the wrong type,
        // which thus lists the allowed words.
        if (auto word = text(node, setting, "\"idle\", \"normal\" or \"high\"")) {
          if (const char* value = priorityValue(*word)) {
            store(s, value);
          } else {
            // The word is in Windows-1252 by now and goes back to UTF-8 for the message.
            fail(node, setting, inQuotes(cp1252ToUtf8(*word)) + " is not one of \"idle\", \"normal\", \"high\"");
          }
        }
        break;
    }
  }

  // A list joined by its separator, or one string taken as it is.
  void readList(const Setting& s, const std::string& setting, const toml::node& node) {
    std::string sep(1, s.separator);
    // A single string skips the checks on entries below: separators and quotes in it are the
    // user's own and stay as written.
    if (node.is_string()) {
      if (auto value = text(node, setting)) {
        if (fits(node, setting, *value, s.buffer)) store(s, *value);
      }
      return;
    }
    if (!node.is_array()) {
      fail(node, setting, "expected a list of strings or a string, found " + typeName(node));
      return;
    }
    std::vector<std::string> items;
    // A faulty entry clears this flag but does not end the loop, so that one run reports the
    // faults of several entries. The index counts faulty entries too and matches the place in the
    // list, from 0.
    bool good = true;
    std::size_t index = 0;
    for (const toml::node& item : *node.as_array()) {
      std::string where = setting + "[" + std::to_string(index++) + "]";
      std::optional<std::string> value = text(item, where);
      if (!value) {
        good = false;
        continue;
      }
      // Once the entries are joined, a blank inside one could not be told from a blank between
      // two.
      if (s.kind == Kind::Words && value->find_first_of(" \t\"") != std::string::npos) {
        fail(item, where, "contains a blank, tab or quote; write the whole value as one string and quote it there");
        good = false;
      } else if (s.kind == Kind::List && value->find(s.separator) != std::string::npos) {
        // With ";" as separator, the entries "a;b" and "c" would be joined to "a;b;c" and read as
        // three.
        fail(item, where, "contains \"" + sep + "\", which separates the entries");
        good = false;
      } else if (s.kind == Kind::List && s.id == 16 && value->find('"') != std::string::npos) {
        fail(item, where, "contains a double quote, which would end the quoted class path");
        good = false;
      }
      items.push_back(*value);
    }
    // Without the test of good, a list whose entries were all refused by text() would also be
    // called empty.
    if (items.empty() && good) {
      fail(node, setting, "is an empty list; leave the setting out instead");
      return;
    }
    std::string value = joined(items, sep);
    // good is tested first, so that no length is reported for a list that lacks its faulty
    // entries.
    if (good && fits(node, setting, value, s.buffer, "the entries joined by \"" + (sep == " " ? "blank" : sep) + "\" are")) {
      store(s, value);
    }
  }

  void readEnvironment(const toml::table& values) {
    // The launcher sets the variables in the file's order, so that a value
    // can name a variable set before it: order by position, not by name.
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    // Just pointers into the parsed table, which outlives this call.
    for (const auto& [key, node] : values) entries.emplace_back(&key, &node);
    // The column decides within one line, as in an inline table: { B = "1", A = "2" } keeps B
    // before A.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      const toml::source_position& x = a.first->source().begin;
      const toml::source_position& y = b.first->source().begin;
      return std::tie(x.line, x.column) < std::tie(y.line, y.column);
    });
    std::vector<std::string> items;
    bool good = true;
    for (const auto& [key, node] : entries) {
      std::string setting = "environment." + keyText(*key);
      std::string bad;
      std::optional<std::string> name = utf8ToCp1252(keyText(*key), &bad);
      if (!name) {
        fail(key->source().begin.line, setting, "the name contains " + bad + ", which Windows-1252 cannot encode");
      } else if (name->empty() || name->find_first_of("=\t") != std::string::npos ||
                 name->find('\0') != std::string::npos) {
        // An entry is written NAME=value, so a name A=B with the value 1 would become A=B=1 and
        // lose its border. The NUL has a search of its own because the C string given to
        // find_first_of() ends at one.
        fail(key->source().begin.line, setting, "a variable name must not be empty or contain \"=\" or a tab");
        name.reset();
      }
      std::optional<std::string> value = text(*node, setting);
      if (value && value->find('\t') != std::string::npos) {
        fail(*node, setting, "contains a tab, which separates the entries");
        value.reset();
      }
      // Name and value have both been checked by now, so one entry can bring two messages.
      if (!name || !value) {
        good = false;
        continue;
      }
      items.push_back(*name + "=" + *value);
    }
    // A with the value 1 and B with the value 2 become A=1, a tab, B=2. An empty table gives no
    // items and stores nothing, without a message.
    std::string joinedValue = joined(items, "\t");
    if (good && !items.empty()) {
      // The same limit as in fits(), one below the buffer; the message points at the table because
      // no single entry is at fault.
      if (joinedValue.size() >= kEnvironmentBuffer) {
        fail(values.source().begin.line, "environment",
             "the entries NAME=value joined by tabs are " + std::to_string(joinedValue.size()) +
                 " characters; the launcher reads at most " + std::to_string(kEnvironmentBuffer - 1));
      } else {
        plan_.config[kIdEnvironment] = joinedValue;
      }
    }
  }

  // ---- files

  std::optional<ByteSource> loadFile(const toml::node& node, const std::string& setting) {
    // The type is tested first, since stringValue() needs a string.
    if (!node.is_string() || stringValue(node).empty()) {
      fail(node, setting, "expected a file name, found " + (node.is_string() ? std::string("an empty string") : typeName(node)));
      return std::nullopt;
    }
    const std::string path = stringValue(node);
    LoadedFile loaded = load_(path);
    // The fault is reported here, so callers just return when they get no source.
    if (!loaded.data) fail(node, setting, path + ": " + loaded.error);
    return loaded.data;
  }

  // An icon or a bitmap, read whole: far smaller than this in any real use.
  static constexpr std::uint64_t kMaxImageFile = 64u << 20;

  void readIcon(const toml::node& node) {
    std::optional<ByteSource> file = loadFile(node, "icon");
    if (!file) return;
    try {
      // kMaxImageFile is 64 * 1048576 = 67108864 bytes. When reading or parsing throws, the
      // assignment does not happen and the message follows.
      plan_.icon = parseIcoFile(file->readAll(kMaxImageFile), stringValue(node));
    } catch (const std::runtime_error& e) {
      fail(node, "icon", e.what());
    }
  }

  void readSplashImage(const std::string& setting, const toml::node& node) {
    std::optional<ByteSource> file = loadFile(node, setting);
    // Noted even when loading failed: to finishSplash() an image was given, and it does not
    // complain a second time.
    splashImageLine_ = node.source().begin.line;
    if (!file) return;
    try {
      plan_.splash = bitmapResource(file->readAll(kMaxImageFile), stringValue(node));
    } catch (const std::runtime_error& e) {
      fail(node, setting, e.what());
    }
  }

  void readArchiveFile(const std::string& setting, const toml::node& node) {
    // Noted before loading, so that a file that cannot be opened still counts as configured in
    // finish() and finishArchive().
    archiveFileLine_ = node.source().begin.line;
    std::optional<ByteSource> file = loadFile(node, setting);
    if (!file) return;
    try {
      checkZipArchive(*file);
      // The plan gets the source itself, not bytes from readAll() as with the images.
      plan_.archive = file;
    } catch (const std::runtime_error& e) {
      fail(node, setting, e.what());
    }
  }

  // ---- version

  void readVersionKey(const std::string& key, const std::string& setting, const toml::node& node) {
    // Set before the value is checked: finishVersion() asks for a file version when none was
    // written, not when a faulty one already has its message.
    if (key == "file_version") fileVersionGiven_ = true;
    std::optional<std::string> value = text(node, setting);
    if (!value) return;
    if (key == "file_version" || key == "product_version") {
      VersionNumber number{};
      if (!parseVersionNumber(*value, &number)) {
        fail(node, setting, inQuotes(cp1252ToUtf8(*value)) + " is not a version of one to four numbers from 0 to 65535 "
                                                            "separated by dots (like \"2.6.29.0\")");
        return;
      }
      (key == "file_version" ? fileVersion_ : productVersion_) = number;
    }
    // The text of a version is kept beside its number, as the user wrote it. It is UTF-8 again,
    // but has passed text() and so holds nothing that Windows-1252 lacks.
    versionStrings_[key] = cp1252ToUtf8(*value);
  }

  // ---- after the whole file

  void finish() {
    // These steps come before the defaults, so that finishArchive() finds archive.path in the
    // configuration just when the file set it.
    finishArchive();
    finishSplash();
    finishVersion();
    for (const Setting& s : settingTable()) {
      if (s.defaultText && plan_.config.count(s.id) == 0) plan_.config[s.id] = s.defaultText;
    }
    // Only when nothing of the kind was written at all: a faulty main class or
    // archive has its own message.
    if (lines_.count(15) == 0 && lines_.count(14) == 0 && archiveFileLine_ == 0 && !appended_) {
      fail(0, "application.main_class",
           "neither a main class nor an archive is configured: give application.main_class, or archive.file (the "
           "archive appended to the executable), or archive.path");
    }
  }

  void finishArchive() {
    bool haveFile = archiveFileLine_ != 0;
    // An explicit archive.appended decides; otherwise giving a file implies it. With appended =
    // true and no file, the flag is stored and plan_.archive stays empty.
    bool self = appended_ ? appended_->first : haveFile;
    if (haveFile && !self) {
      // appended_ holds a value here: were it unset, self would equal haveFile and the condition
      // would be false.
      fail(appended_->second, "archive.appended",
           "is false, but archive.file is appended to the executable; leave archive.file out, or appended");
    }
    if (self && plan_.config.count(14) != 0) {
      // 14 is the ID of archive.path. readSetting() notes the line before it stores a value, so
      // the entry exists.
      fail(lines_[14], "archive.path",
           "is not used when the archive is appended to the executable; leave it out");
    }
    if (self) plan_.config[kIdSelfArchive] = "true";
  }

  void finishSplash() {
    bool haveImage = splashImageLine_ != 0;
    // As with the archive, an image alone switches the splash on, and an explicit false leaves it
    // off without an error.
    bool enabled = splashEnabled_ ? splashEnabled_->first : haveImage;
    if (enabled && !haveImage) {
      // Without splash.enabled, enabled equals haveImage, so splashEnabled_ is set whenever this
      // is reached.
      fail(splashEnabled_->second, "splash.enabled", "is true, but no splash.image is given");
    }
    if (enabled) plan_.config[kIdSplashEnabled] = "true";
  }

  void finishVersion() {
    // Neither a value nor the table itself: the plan carries no version.
    if (versionStrings_.empty() && !versionLine_) return;
    if (!fileVersion_) {
      if (!fileVersionGiven_) fail(versionLine_, "version.file_version", "is needed in [version] (like \"1.0.0.0\")");
      return;
    }
    VersionInfo info;
    info.fileVersion = *fileVersion_;
    info.productVersion = productVersion_ ? *productVersion_ : *fileVersion_;
    if (!productVersion_) versionStrings_["product_version"] = versionStrings_["file_version"];
    // The strings follow the order of versionKeys(), not that of the file; keys that were not
    // given are left out.
    for (const VersionKey& v : versionKeys()) {
      auto found = versionStrings_.find(v.key);
      if (found != versionStrings_.end()) info.strings.emplace_back(v.versionString, found->second);
    }
    try {
      // Called for its checks alone: the result is dropped, and a FormatError becomes a message
      // here instead of surfacing when the plan is used.
      versionResource(info);
      plan_.version = info;
    } catch (const FormatError& e) {
      fail(versionLine_, "version", e.what());
    }
  }

  std::string source_;
  // A reference: the loader has to live as long as the Reader.
  const FileLoader& load_;
  std::vector<std::string> errors_;
  PackPlan plan_;
  // Value and line of archive.appended; empty when not written or not a boolean.
  std::optional<std::pair<bool, std::uint32_t>> appended_;
  std::optional<std::pair<bool, std::uint32_t>> splashEnabled_;
  std::map<int, std::uint32_t> lines_;  // configuration ID -> line of its setting
  // For this and the next two lines, 0 means that the setting or table was not written.
  std::uint32_t archiveFileLine_ = 0;
  std::uint32_t splashImageLine_ = 0;
  std::uint32_t versionLine_ = 0;
  bool fileVersionGiven_ = false;
  std::optional<VersionNumber> fileVersion_;
  std::optional<VersionNumber> productVersion_;
  // Key in [version] -> its text in UTF-8.
  std::map<std::string, std::string> versionStrings_;
};

}  // namespace

// The returned loader keeps a copy of base but just the pointer loaded, so the vector has to
// outlive it. A null pointer turns the recording off.
FileLoader directoryLoader(const std::filesystem::path& base, std::vector<std::string>* loaded) {
  return [base, loaded](const std::string& name) -> LoadedFile {
    std::filesystem::path path = std::filesystem::u8path(name);
    if (path.is_relative()) path = base / path;
    // Recorded before the file is looked at, so the list also names files that turn out to be
    // missing.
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
  // The Reader ends with this call, so its reference to load does not outlast the argument.
  Reader reader(sourceName, load);
  return reader.read(text, defaultIcon);
}

// Faults of the file itself come back as a message without a line. filesRead receives the files
// that the configuration names, not the configuration file.
ReadResult readConfigurationFile(const std::filesystem::path& file, const std::vector<IconImage>& defaultIcon,
                                 std::vector<std::string>* filesRead) {
  std::string name = file.u8string();
  fs_os::FileStatus status = fs_os::status(name, true);
  if (status.type == fs_os::FileType::Missing) return {std::nullopt, {name + ": no such file"}};
  if (status.type == fs_os::FileType::Directory) return {std::nullopt, {name + ": is a directory, not a configuration file"}};
  if (status.type != fs_os::FileType::Regular) {
    return {std::nullopt, {name + ": is not a regular file (a device, a pipe or a socket)"}};
  }
  // Tested before reading, so that a huge file is refused by its size alone; readAll() below gets
  // the same limit.
  if (status.size > kMaxConfigurationSize) {
    return {std::nullopt, {name + ": is " + std::to_string(status.size) + " bytes, too large for a configuration file"}};
  }
  Bytes bytes;
  try {
    bytes = ByteSource::fileRange(name, 0, status.size, name).readAll(kMaxConfigurationSize);
  } catch (const std::runtime_error& e) {
    return {std::nullopt, {e.what()}};
  }
  // The parent of a bare name such as pack.toml is an empty path, for which "." stands in.
  // Relative names in the configuration thus count from its own directory, not from the working
  // directory.
  std::filesystem::path base = file.parent_path();
  return readConfiguration(std::string(bytes.begin(), bytes.end()), name, directoryLoader(base.empty() ? "." : base, filesRead),
                           defaultIcon);
}

}  // namespace qpack
