// The packing configuration reader on any text, with the stand-in files to
// name: it either refuses with messages that name the file, or gives a plan
// whose values fit the launcher's buffers and which packs into an executable
// that reads back and inspects without a loss.
#include <string_view>

#include "config/config_table.h"
#include "pack_fuzz_support.h"

using namespace qpack;

namespace {

void checkPlanFitsLauncher(const PackPlan& plan) {
  FUZZ_CHECK(!plan.icon.empty());
  for (const auto& [id, value] : plan.config) {
    FUZZ_CHECK(value.find('\0') == std::string::npos);
    FUZZ_CHECK(!value.empty());
    // Checked against the launcher's own table, not the tool's rows.
    ConfigSetting row = configSetting(static_cast<ConfigId>(id));
    FUZZ_CHECK(value.size() < row.bufferSize);
    if (row.kind == ConfigKind::Flag) FUZZ_CHECK(value == "true");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadResult read = readConfiguration(text, "fuzz.toml", fuzzpack::standInFiles(), fuzzpack::defaultIcon());
  FUZZ_CHECK(read.plan.has_value() == read.errors.empty());
  for (const std::string& error : read.errors) FUZZ_CHECK(fuzzpack::startsWith(error, "fuzz.toml"));
  if (!read.plan) return 0;
  checkPlanFitsLauncher(*read.plan);
  fuzzpack::checkPackedExecutable(packExecutable(fuzzpack::standInLauncher(), *read.plan), *read.plan);
  return 0;
}
