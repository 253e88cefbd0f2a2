#include "text/setting_fault.h"

namespace qpack {

std::string SettingFault::text() const {
  std::string where = file;
  if (line != 0) where += ":" + std::to_string(line);
  if (line != 0 && column != 0) where += ":" + std::to_string(column);
  return where + ": " + setting + ": " + reason;
}

SettingFault SetArguments::placed(SettingFault fault) const {
  if (firstLine == 0 || fault.line < firstLine || fault.line - firstLine >= arguments.size()) return fault;
  fault.file = "--set " + arguments[fault.line - firstLine];
  fault.line = 0;
  fault.column = 0;
  return fault;
}

}  // namespace qpack
