/*
 * Quotes an entry for a command line, splits a command line into arguments, and doubles the
 * percent signs that belong to no reference. commandLineEntry and splitCommandLine follow the same
 * rule from two sides: backslashes are special only in front of a quote. percentsAsWritten is a
 * pass of its own, which asks isReferenceName about the text between two percent signs.
 */
#include "text/command_line.h"

namespace qpack {

std::string commandLineEntry(const std::string& entry, const char* quoteIf) {
  // An empty entry is quoted too, or it would vanish from the line.
  if (!entry.empty() && entry.find_first_of(quoteIf) == std::string::npos) return entry;
  std::string out = "\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < entry.size() && entry[i] == '\\') {
      ++backslashes;
      ++i;
    }
    if (i == entry.size()) {
      out.append(backslashes * 2, '\\');  // they stand before the closing quote
      break;
    }
    if (entry[i] == '"') {
      // Doubled for themselves, plus one for the quote: a\"b is written a\\\"b.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += entry[i];
  }
  return out + "\"";
}

std::vector<std::string> splitCommandLine(const std::string& text) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) return arguments;
    std::string argument;
    bool quoted = false;
    while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < text.size() && text[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < text.size() && text[i] == '"') {
        // Three backslashes and a quote give one backslash and a literal quote; two and a quote
        // give one backslash, and the quote opens or closes quoting.
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
        } else if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          argument += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, '\\');
        // After backslashes, i may be at the end or at a blank that ends the argument, so the loop
        // condition has to look first.
        if (backslashes == 0) argument += text[i++];
      }
    }
    // Reached for "" as well, which gives an empty argument.
    arguments.push_back(argument);
  }
}

namespace {

bool isReferenceName(const std::string& name) {
  // Tested before the characters, since the loop below would refuse a backslash in the rest.
  if (name.compare(0, 5, "HKEY_") == 0) return true;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.empty() || !(letter(name[0]) || name[0] == '_')) return false;
  bool marked = name.size() >= 3;  // %windir%, %temp%; not the VM's %p% or %hn%
  for (char c : name) {
    bool digit = c >= '0' && c <= '9';
    if (!letter(c) && !digit && c != '_' && c != '(' && c != ')') return false;
    if ((c >= 'A' && c <= 'Z') || digit || c == '_') marked = true;
  }
  return marked;
}

}  // namespace

std::string percentsAsWritten(const std::string& entry) {
  std::string out;
  for (std::size_t at = 0; at < entry.size();) {
    if (entry[at] != '%') {
      out += entry[at++];
      continue;
    }
    std::size_t close = entry.find('%', at + 1);
    if (close != std::string::npos && (close == at + 1 || isReferenceName(entry.substr(at + 1, close - at - 1)))) {
      out.append(entry, at, close - at + 1);  // "%%" or a reference, as the launcher reads it
      at = close + 1;
    } else {
      out += "%%";  // a '%' of the option's own
      // Passes this sign alone, as the one found at close may open a reference: in "50% %TEMP%"
      // the first is doubled and %TEMP% stays.
      at += 1;
    }
  }
  return out;
}

}  // namespace qpack
