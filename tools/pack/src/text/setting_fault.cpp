#include "text/setting_fault.h"

namespace qpack {

std::string SettingFault::text() const {
  std::string where = file;
  if (line != 0) where += ":" + std::to_string(line);
  if (line != 0 && column != 0) where += ":" + std::to_string(column);
  return where + ": " + setting + ": " + reason;
}

}  // namespace qpack
