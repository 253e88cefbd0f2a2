// parseVersionOutput and the whole probe over arbitrary runtime output,
// delivered through the pipe in chunks of every size.
#include "fuzz_support.h"
#include "runtime/runtime_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  InputWorld world = startWorld([] { fake::addFile("C:\\jre\\bin\\javaw.exe"); });
  fake::setPipeChunkSize(1 + data[0] % 64);
  fake::ProcessScript probe;
  probe.output.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  fake::scriptProgramWhen("C:\\jre\\bin\\javaw.exe", "-version", probe);
  int is64Bit = -1;
  int accepted = probeRuntimeVersion("C:\\jre", &is64Bit);
  FUZZ_CHECK(accepted == 0 || accepted == 1);
  if (accepted) FUZZ_CHECK(is64Bit == 0 || is64Bit == 1);
  FUZZ_CHECK(fake::openHandleCount() == 0);
  checkWorld();
  return 0;
}
