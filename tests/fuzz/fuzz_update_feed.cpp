// parseUpdateFeed over arbitrary feeds: every text it reads ends within its
// field, the package count within its table, and a feed read whole gives a
// statement that fits its buffer and names what was read.
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "update/update_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UpdateFeed feed;
  FeedFault fault = parseUpdateFeed(reinterpret_cast<const char*>(data), size, &feed);
  if (fault != FEED_OK) return 0;
  FUZZ_CHECK(memchr(feed.application, '\0', sizeof feed.application) != nullptr);
  FUZZ_CHECK(validVersion(feed.version));
  FUZZ_CHECK(feed.packageCount >= 1 && feed.packageCount <= kFeedMostPackages);
  for (unsigned i = 0; i < feed.packageCount; ++i) {
    FUZZ_CHECK(memchr(feed.packages[i].kind, '\0', sizeof feed.packages[i].kind) != nullptr);
    FUZZ_CHECK(validPackageFile(feed.packages[i].file));
  }
  static char statement[kFeedStatementSize];
  size_t n = feedStatement(&feed, statement, sizeof statement);
  FUZZ_CHECK(n > 0 && n < sizeof statement);
  FUZZ_CHECK(strstr(statement, feed.version) != nullptr);
  FUZZ_CHECK(compareVersions(feed.version, feed.version) == 0);
  return 0;
}
