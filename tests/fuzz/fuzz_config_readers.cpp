// The configuration readers on resources of any length, with or without a
// terminating NUL, into buffers of every size the launcher uses.
#include "config/config_resources.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputWorld world = startWorld();
  fake::setResource(CFG_ERROR_TITLE, std::string(reinterpret_cast<const char*>(data), size));
  Guarded<10> tiny;
  readConfigStringTo(CFG_ERROR_TITLE, tiny.text, sizeof tiny.text);
  FUZZ_CHECK(tiny.intact());
  Guarded<kShortSize> title;
  readConfigString<CFG_ERROR_TITLE>(title.text);
  FUZZ_CHECK(title.intact());
  static Guarded<kArgsSize> large;
  memset(large.text, 0, sizeof large.text);
  readConfigStringTo(CFG_ERROR_TITLE, large.text, sizeof large.text);
  FUZZ_CHECK(large.intact());
  // The value is the resource's text up to its first NUL, cut to the buffer.
  std::string expected = inputText(data, size).substr(0, kShortSize - 1);
  FUZZ_CHECK(expected == title.text);
  int flag = readConfigBool(CFG_ERROR_TITLE);
  FUZZ_CHECK(flag == (strcmp(title.text, "true") == 0 ? 1 : 0));
  (void)readConfigInt(CFG_ERROR_TITLE);
  checkWorld();
  return 0;
}
