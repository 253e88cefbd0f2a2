// The chain of links a path starts, followed through status and readLink:
// the same walk on every system.
#include <filesystem>

#include "system/file_system.h"

namespace qpack::fs_os {

std::string linkEnd(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kMostLinksFollowed; ++hop) {
    if (status(current, false).type != FileType::Link) return current;
    std::string stored = readLink(current);
    if (stored.empty()) return current;  // followed by the system itself
    std::filesystem::path target = std::filesystem::u8path(stored);
    if (target.is_relative()) {
      std::filesystem::path folder = std::filesystem::u8path(current).parent_path();
      target = (folder.empty() ? std::filesystem::path(".") : folder) / target;
    }
    current = target.lexically_normal().u8string();
  }
  return "";
}

}  // namespace qpack::fs_os
