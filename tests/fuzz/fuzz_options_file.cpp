// The options file beside the executable: arbitrary bytes, read in text mode,
// after configured options of every length.
#include "cmdline/vm_options.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  InputWorld world = startWorld();
  // The first byte sets how much the configured options already fill.
  size_t configured = static_cast<size_t>(data[0]) * 130;
  static std::string configuredOptions;  // kept: its memory serves every input
  configuredOptions.assign(configured, 'o');
  configuredOptions.push_back('\0');
  fake::setResource(12, configuredOptions);
  fake::addFile("C:\\Apps\\tool.qvn.ini", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  static Guarded<kArgsSize> options;
  memset(options.text, 0, sizeof options.text);
  appendVmOptions(options.text, "C:\\Apps\\tool.exe");
  FUZZ_CHECK(options.intact());
  size_t length = strlen(options.text);
  if (configured < kVmOptionsLimit) {
    FUZZ_CHECK(length <= kVmOptionsLimit + 1);
  } else {
    // Configured options at the limit leave no room: the file adds nothing.
    size_t expected = configured + 1 < kArgsSize - 1 ? configured + 1 : kArgsSize - 1;
    FUZZ_CHECK(length == expected);
  }
  // No line end and no comment survives the filter.
  FUZZ_CHECK(strchr(options.text, '\n') == nullptr && strchr(options.text, '\r') == nullptr);
  FUZZ_CHECK(strchr(options.text, '#') == nullptr);
  FUZZ_CHECK(fake::openFileCount() == 0);
  checkWorld();
  return 0;
}
