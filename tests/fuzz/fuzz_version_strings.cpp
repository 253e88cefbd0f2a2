// formatJavaVersion and acceptRuntimeVersion over arbitrary version texts.
#include "fuzz_support.h"
#include "runtime/version_strings.h"

// Splits the input into a version and two bounds, formats all three and asks acceptRuntimeVersion
// for a verdict. Without bounds or a 64-bit requirement it must accept; a version that sorts below
// the minimum must be refused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputWorld world = startWorld();
  std::string input = inputText(data, size);
  // Lines: version, minimum, maximum.
  std::string parts[3];
  size_t start = 0;
  // A start equal to the size is still valid: "11\n" gives "11" and an empty minimum. Text after a
  // third line end is ignored.
  for (int i = 0; i < 3 && start <= input.size(); ++i) {
    size_t end = input.find('\n', start);
    parts[i] = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  Guarded<kShortSize> version;
  formatJavaVersion(version.text, parts[0].c_str());
  FUZZ_CHECK(version.intact());
  formatJavaVersion(gState.minVersion, parts[1].c_str());
  formatJavaVersion(gState.maxVersion, parts[2].c_str());
  // The version's own first character decides this: '1' (0x31) requires 64-bit, '8' (0x38) does
  // not.
  gState.requires64Bit = size > 0 && (data[0] & 1);
  int accepted = acceptRuntimeVersion(version.text, size > 1 && (data[1] & 1));
  if (gState.minVersion[0] == '\0' && gState.maxVersion[0] == '\0' && !gState.requires64Bit) FUZZ_CHECK(accepted == 1);
  if (gState.minVersion[0] != '\0' && strcmp(version.text, gState.minVersion) < 0) FUZZ_CHECK(accepted == 0);
  checkWorld();
  return 0;
}
