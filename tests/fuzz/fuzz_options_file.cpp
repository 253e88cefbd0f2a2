// The options file beside the executable: arbitrary bytes in any encoding
// (a byte order mark, UTF-8 or not), after configured options of every
// length, into a launcher in Windows-1252 or in UTF-8.
#include "cmdline/vm_options.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  InputWorld world = startWorld();
  // The first byte sets how much the configured options already fill, and
  // its lowest bit the launcher's code page.
  size_t configured = static_cast<size_t>(data[0] >> 1) * 260;
  fake::setCodePages((data[0] & 1) != 0 ? 65001 : 1252, 1252);
  static std::string configuredOptions;  // kept: its memory serves every input
  configuredOptions.assign(configured, 'o');
  configuredOptions.push_back('\0');
  fake::setResource(12, configuredOptions);
  fake::addFile("C:\\Apps\\tool.qvn.ini", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  static Guarded<kArgsSize> options;
  memset(options.text, 0, sizeof options.text);
  bool read = appendVmOptions(options.text, "C:\\Apps\\tool.exe", 7);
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
  // Ctrl-Z ends the file's data wherever it stands, after a NUL too.
  FUZZ_CHECK(strchr(options.text, '\x1a') == nullptr);
  FUZZ_CHECK(fake::openFileCount() == 0);
  // A refused file adds nothing: the configured options and their blank.
  if (!read) FUZZ_CHECK(length == configured + 1);
  checkWorld();
  return 0;
}
