// Registry value references: the root, key path and value name parser, over
// a registry with values of every kind.
#include "config/substitute_vars.h"
#include "fuzz_support.h"

// Takes settings from the first byte and passes the rest, up to its first NUL, to
// readRegistryValueRef as the reference. The buffer must end up terminated within its capacity,
// and empty when nothing was found. No registry key may stay open.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  InputWorld world = startWorld([] {
    fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\A", "V", std::string("value\0", 6), fake::kView64);
    fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\A", "V", std::string("v32\0", 4));
    fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\A", "", std::string("default", 7));
    fake::addRegValue(plat::kCurrentUser, "B\\C", "Big", std::string(1500, 'b'));
    fake::addRegValue(plat::kCurrentUser, "B\\C", "Bin", std::string("\xff\x00\xfe", 3));
  });
  fake::setWow64(data[0] & 1);
  std::string reference = inputText(data + 1, size - 1);
  // Ranges from 1 to 1 + 127 * 9 = 1144, so the 1500 bytes of Big exceed even the largest
  // destination.
  unsigned capacity = 1 + (data[0] >> 1) * 9;
  Guarded<2400> buffer;
  int found = readRegistryValueRef(reference.c_str(), buffer.text, capacity);
  FUZZ_CHECK(buffer.intact());
  FUZZ_CHECK(strlen(buffer.text) < capacity);
  if (!found) FUZZ_CHECK(buffer.text[0] == '\0');
  FUZZ_CHECK(fake::openRegKeyCount() == 0);
  checkWorld();
  return 0;
}
