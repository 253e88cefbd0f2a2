// The settings' values, one kind at a time: truth values, texts, numbers,
// exit codes, choices and lists, with the warnings they may need.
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

// Only a TOML boolean passes; the string "true" or the integer 1 is refused. An empty result means
// that the message has been given, so a caller must not confuse it with false.
std::optional<bool> Reader::boolean(const toml::node& node, const std::string& setting) {
  if (!node.is_boolean()) {
    fail(node, setting, "expected true or false, found " + typeName(node));
    return std::nullopt;
  }
  return node.as_boolean()->get();
}

// A switch with its line, for the contradictions found after the whole file.
std::optional<std::pair<bool, std::uint32_t>> Reader::lineSwitch(const toml::node& node, const std::string& setting) {
  std::optional<bool> flag = boolean(node, setting);
  // After a fault the switch counts as not given: finishArchive and finishSplash then go by
  // whether an archive file or a splash image is there.
  if (!flag) return std::nullopt;
  return std::make_pair(*flag, node.source().begin.line);
}

// The stored bytes of a string value (UTF-8, or Windows-1252 by default);
// nothing (and a message) for a value that is not a string, is empty,
// holds a NUL or a character that Windows-1252 lacks.
std::optional<std::string> Reader::text(const toml::node& node, const std::string& setting, const std::string& what,
                                        bool emptyAllowed) {
  if (!node.is_string()) {
    fail(node, setting, "expected " + (what.empty() ? std::string("a string") : what) + ", found " + typeName(node));
    return std::nullopt;
  }
  const std::string value = stringValue(node);
  if (value.empty() && !emptyAllowed) {
    fail(node, setting, std::string("is empty") + kLeaveItOut);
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

bool Reader::fits(const toml::node& node, const std::string& setting, const std::string& value, std::size_t buffer,
                  const std::string& what) {
  if (value.size() < buffer) return true;
  // In UTF-8 a character takes one to four bytes, and the launcher's
  // buffers count bytes.
  const std::string unit = utf8_ ? " bytes in UTF-8" : " characters";
  fail(node, setting,
       (what.empty() ? std::string() : what + " ") + std::to_string(value.size()) + unit +
           "; the launcher reads at most " + std::to_string(buffer - 1));
  return false;
}

void Reader::readValue(const Setting& s, const std::string& setting, const toml::node& node) {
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
      if (std::optional<long long> n = integer(s, setting, node)) {
        numbers_[s.id] = *n;
        store(s, std::to_string(*n));
      }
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
      codePageLine_ = node.source().begin.line;
      readChoice(setting, node, codePages(), plan_.manifest.codePage);
      break;
    case Kind::Installer:
      readInstaller(setting, *node.as_table());
      break;
    case Kind::UpdateFeed:
      readUpdateFeed(s, setting, node);
      break;
    case Kind::UpdateKey:
      readUpdatePublicKey(s, setting, node);
      break;
    case Kind::UpdateCheck:
      readUpdateCheck(s, setting, node);
      break;
    case Kind::Console:
      console_ = lineSwitch(node, setting);
      if (console_) plan_.console = console_->first;
      break;
  }
}

std::optional<long long> Reader::integer(const Setting& s, const std::string& setting, const toml::node& node) {
  if (!node.is_integer()) {
    fail(node, setting, "expected an integer, found " + typeName(node));
    return std::nullopt;
  }
  long long n = node.as_integer()->get();
  // Both bounds belong to the range. readExitCodes calls this for each nonzero entry with the
  // list's own setting, so min and max there limit a single code, not the list.
  if (n < s.min || n > s.max) {
    fail(node, setting, std::to_string(n) + " is outside " + std::to_string(s.min) + " to " + std::to_string(s.max));
    return std::nullopt;
  }
  return n;
}

namespace {
// As the launcher writes an exit code: unsigned, a status with the top bit
// set with its hexadecimal form ("3221225786 (0xC000013A)").
std::string exitCodeText(unsigned code) {
  if (code < 0x80000000u) return std::to_string(code);
  char hex[11];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return std::to_string(code) + " (" + hex + ")";
}
}  // namespace

// Exit codes as integers; a code with the top bit set is written as its
// unsigned value (0xC0000005 in TOML), as Windows reports it.
void Reader::readExitCodes(const Setting& s, const std::string& setting, const toml::node& node) {
  if (!node.is_array()) {
    fail(node, setting, "expected a list of exit codes, found " + typeName(node));
    return;
  }
  const toml::array& array = *node.as_array();
  if (array.empty()) {
    fail(node, setting, std::string("is an empty list") + kLeaveItOut);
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
    // The launcher compares the child's code with each listed one; this one
    // it never restarts, whatever the list says.
    if (*code == kControlCExitCode) {
      fail(item, where,
           exitCodeText(kControlCExitCode) +
               " is the code of an application ended with Ctrl-C or Ctrl-Break, which "
               "the launcher never starts again; leave it out");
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
void Reader::readChoice(const std::string& setting, const toml::node& node, const std::vector<std::string>& words,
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
void Reader::readList(const Setting& s, const std::string& setting, const toml::node& node) {
  // The buffer is passed apart from the setting because readOptionsByVersion has options read by
  // the rules of jvm.options, but within the buffer of jvm.when.
  if (std::optional<std::string> value = listValue(s, setting, node, s.buffer())) store(s, *value);
}

// The stored text of a list or its string form (within buffer); nothing
// after a fault, which is reported.
std::optional<std::string> Reader::listValue(const Setting& s, const std::string& setting, const toml::node& node,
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
             "'" + display(*value) +
                 "' holds a '%' that opens no reference of its own; it is stored as '%%', "
                 "so that the runtime gets the option as written (the launcher would pair it with the next '%')");
      }
    }
    if (s.id == CFG_APP_ARGUMENTS) warnOfReferences(item, where, *value);
    items.push_back(s.kind == Kind::Words ? commandLineEntry(entry, s.quoteIf) : entry);
  }
  // An empty runtime.paths is the one way to say "no folders" (leaving it
  // out gives the default folders): nothing is stored.
  if (items.empty() && good && s.id == CFG_RUNTIME_PATHS) return std::nullopt;
  if (items.empty() && good) {
    fail(node, setting, std::string("is an empty list") + kLeaveItOut);
    return std::nullopt;
  }
  std::string value = joined(items, sep);
  if (good &&
      fits(node, setting, value, buffer, "the entries joined by \"" + (sep == " " ? "blank" : sep) + "\" are")) {
    return value;
  }
  return std::nullopt;
}

// The launcher passes the application's arguments on as they are: a
// %NAME% reference there reaches the application literally.
void Reader::warnOfReferences(const toml::node& node, const std::string& setting, const std::string& value) {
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
         "'%" + display(name) +
             "%' reaches the application as it is written: the launcher expands references "
             "in VM options, paths and the environment, not in the arguments; for a folder, give start_directory or a "
             "VM option such as '-Dapp.dir=%" +
             display(name) + "%' that the application reads");
    return;
  }
}

// The string form is stored as written: a '%' of an option's own is only
// pointed out (the list form doubles it).
void Reader::warnOfLoosePercents(const toml::node& node, const std::string& setting, const std::string& value) {
  for (const std::string& option : splitCommandLine(value)) {
    if (percentsAsWritten(option) == option) continue;
    warn(node.source().begin.line, setting,
         "'" + display(option) +
             "' holds a '%' that opens no reference of its own: the launcher pairs it with the "
             "next '%' in the options; write '%%' for a '%' of the option's own, or give the options as a list");
  }
}

// The launcher puts the class path into one quoted argument, whichever
// form the setting has.
std::string Reader::classPathFault(const Setting& s, const std::string& value) {
  // An empty result means no fault, which is also the answer for every setting but the class path.
  if (s.id != CFG_CLASS_PATH || value.find('"') == std::string::npos) return "";
  return "contains a double quote, which would end the quoted class path";
}

}  // namespace qpack::reading
