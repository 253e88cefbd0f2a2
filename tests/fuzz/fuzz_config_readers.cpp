// The configuration readers on resources of any length, with or without a
// terminating NUL, into buffers of every size the launcher uses.
#include "config/config_resources.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  freshWorld();
  fake::setResource(10, std::string(reinterpret_cast<const char*>(data), size));
  Guarded<10> tiny;
  readConfigString(10, tiny.text);
  FUZZ_CHECK(tiny.intact());
  Guarded<kShortSize> title;
  readConfigString(10, title.text);
  FUZZ_CHECK(title.intact());
  static Guarded<kArgsSize> large;
  memset(large.text, 0, sizeof large.text);
  readConfigString(10, large.text);
  FUZZ_CHECK(large.intact());
  // The value is the resource's text up to its first NUL, cut to the buffer.
  std::string expected = inputText(data, size).substr(0, kShortSize - 1);
  FUZZ_CHECK(expected == title.text);
  int flag = readConfigBool(10);
  FUZZ_CHECK(flag == (strcmp(title.text, "true") == 0 ? 1 : 0));
  (void)readConfigInt(10);
  checkWorld();
  return 0;
}
