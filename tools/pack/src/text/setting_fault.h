// The form of every fault and warning about a configuration file:
// "file:line: setting: reason" ("file:line:column: TOML syntax: reason" for
// the syntax; "file: setting: reason" for a setting the file does not hold,
// such as a name derived from the file's own).
#pragma once

#include <cstdint>
#include <string>

namespace qpack {

struct SettingFault {
  std::string file;
  std::uint32_t line = 0;    // 0: not a line of the file
  std::uint32_t column = 0;  // 0: the whole line
  std::string setting;
  std::string reason;

  std::string text() const;
};

inline std::string settingFault(const std::string& file, std::uint32_t line, const std::string& setting,
                                const std::string& reason) {
  return SettingFault{file, line, 0, setting, reason}.text();
}

}  // namespace qpack
