// The user's command-line tail: no launcher switch may reach the application.
#include "cmdline/app_arguments.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  InputWorld world = startWorld();
  // The first byte chooses how full the arguments already are.
  size_t before = static_cast<size_t>(data[0]) * 128;  // up to 32640 of 32767
  static const std::string longest(255 * 128, 'p');
  std::memcpy(gState.launcherArgs, longest.data(), before);
  gState.launcherArgs[before] = '\0';
  std::string tail = inputText(data + 1, size - 1);
  appendAppArguments(gState.launcherArgs, tail.c_str());
  size_t length = strlen(gState.launcherArgs);
  FUZZ_CHECK(length < sizeof gState.launcherArgs);
  FUZZ_CHECK(memcmp(gState.launcherArgs, longest.data(), before) == 0);
  // When everything fitted, the user's part holds no switch.
  if (length < sizeof gState.launcherArgs - 1) {
    FUZZ_CHECK(strstr(gState.launcherArgs + before, "--qvn-") == nullptr);
  }
  checkWorld();
  return 0;
}
