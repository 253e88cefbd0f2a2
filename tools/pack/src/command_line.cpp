/*
 * Quotes one argument for a command line and splits such a line again, both by the Windows rule
 * that backslashes are special just before a double quote. An entry returned unquoted survives
 * splitting if quoteIf includes space, tab and the double quote.
 */
#include "command_line.h"

namespace qpack {

std::string commandLineEntry(const std::string& entry, const char* quoteIf) {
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
      // One backslash before a quote becomes three: splitCommandLine halves them to one and takes
      // the odd one as escaping the quote.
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
        // After backslashes the next character waits for another round, so the loop condition can
        // still end the argument at a blank or the text's end.
        if (backslashes == 0) argument += text[i++];
      }
    }
    arguments.push_back(argument);
  }
}

}  // namespace qpack
