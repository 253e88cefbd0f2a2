// The form of every fault and warning about a configuration file:
// "file:line: setting: reason" ("file:line:column: TOML syntax: reason" for
// the syntax; "file: setting: reason" for a setting the file does not hold,
// such as a name derived from the file's own; "--set ARG: setting: reason"
// for a setting a --set argument gives).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qpack {

struct SettingFault {
  std::string file;
  std::uint32_t line = 0;    // 0: not a line of the file
  std::uint32_t column = 0;  // 0: the whole line
  std::string setting;
  std::string reason;

  std::string text() const;
};

// The --set arguments applied over a configuration file, as if written at
// its end: their lines are numbered on after the file's last (firstLine,
// firstLine + 1, ...), and a fault on one of them names the argument
// ("--set application.console=1: application.console: ...") instead.
struct SetArguments {
  std::uint32_t firstLine = 0;  // 0: none given
  std::vector<std::string> arguments;

  SettingFault placed(SettingFault fault) const;
};

inline std::string settingFault(const std::string& file, std::uint32_t line, const std::string& setting,
                                const std::string& reason) {
  return SettingFault{file, line, 0, setting, reason}.text();
}

}  // namespace qpack
