// quorvane-pack CONFIG --kind update --key KEY -o DIR: what to publish for
// [update]: the application's folder as a zip (for folder installations),
// its MSI (for per-user MSI installations, when [installer] describes one),
// and feed.json, which names the version and each package's file, size and
// SHA-256, signed with the key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qpack {

// The feed's text for the packages, as the tool writes it (one layout, so
// that the same inputs give the same bytes but for the signature).
struct FeedEntry {
  std::string kind;  // "folder" or "msi"
  std::string file;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};
std::string feedJson(const std::string& application, const std::string& version, const std::vector<FeedEntry>& packages,
                     const std::string& signature);
// The bytes the signature covers (update/update_feed.h's statement).
std::string feedStatementOf(const std::string& application, const std::string& version,
                            const std::vector<FeedEntry>& packages);

// The exit status; every fault is told before anything is written.
int packUpdate(const std::string& config, const std::string& folder, const std::string& keyFile,
               const std::string& launcher, bool force, const std::vector<std::string>& sets = {});

}  // namespace qpack
