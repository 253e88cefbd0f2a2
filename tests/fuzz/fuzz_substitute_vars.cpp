// substituteVars over arbitrary texts, with an environment, a registry and
// destinations of every size.
#include "config/substitute_vars.h"
#include "fuzz_support.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  InputWorld world = startWorld([] {
    fake::setEnvVar("A", "1");
    fake::setEnvVar("PATH", "C:\\Windows;C:\\jdk\\bin");
    fake::setEnvVar("LONG", std::string(40000, 'l'));
    fake::setEnvVar("PCT", "%PATH%");
    fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\Example", "Dir", std::string("C:\\Example\0", 11), fake::kView64);
    fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\Example", "", std::string("default\0", 8));
    fake::addRegValue(plat::kCurrentUser, "Environment", "Environment", std::string(2000, 'r'));
    fake::addRegValue(plat::kCurrentUser, "Bin", "Raw", std::string("\x01\x02\x03", 3));
  });
  fake::setWow64(data[0] & 1);
  text::copy(gState.oldWorkingDir, "C:\\Old");
  text::copy(gState.runtimeHome, "C:\\jdk");

  std::string value = inputText(data + 1, size - 1);
  // The first byte also picks the destination's size: small ones exercise the cut.
  size_t capacity = 1 + (data[0] >> 1);
  Guarded<129> small;
  text::copyTo(small.text, capacity, "pre");
  substituteVarsTo(small.text, capacity, value.c_str(), "C:\\Apps\\tool.exe", 7);
  FUZZ_CHECK(small.intact());
  FUZZ_CHECK(strlen(small.text) < capacity);

  static Guarded<kArgsSize> large;
  memset(large.text, 0, sizeof large.text);
  substituteVars(large.text, value.c_str(), "C:\\Apps\\tool.exe", 7);
  FUZZ_CHECK(large.intact());
  // Without any '%' the text arrives unchanged.
  if (value.find('%') == std::string::npos && value.size() < kArgsSize) FUZZ_CHECK(value == large.text);
  checkWorld();
  FUZZ_CHECK(fake::openRegKeyCount() == 0);
  return 0;
}
