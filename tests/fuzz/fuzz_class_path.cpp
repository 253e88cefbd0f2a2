// The configured class path: splitting, references and wildcards, over a
// small file system.
#include "cmdline/class_path.h"
#include "fuzz_support.h"

// Hands the input to appendClassLaunchTarget as resource 16, to be resolved against the files and
// the LIB variable set up here. The result must fit launcherArgs and start with the class path
// switch. Each file search begun on the way must be closed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputWorld world = startWorld([] {
    fake::addFile("C:\\Apps\\lib\\a.jar");
    fake::addFile("C:\\Apps\\lib\\b.jar");
    fake::addFile("C:\\Apps\\lib\\" + std::string(250, 'n') + ".jar");
    fake::addDirectory("C:\\Apps\\lib\\sub");
    fake::addFile("C:\\Work\\x.jar");
    fake::setEnvVar("LIB", "C:\\Apps\\lib");
    fake::setResource(15, std::string("com.example.Main\0", 17));
  });
  std::string classPath = inputText(data, size);
  fake::setResource(16, classPath + std::string(1, '\0'));
  // The first byte is also the class path's first character: 'a' (0x61) sets resource 17, 'b'
  // (0x62) does not.
  if (size > 0 && (data[0] & 1)) fake::setResource(17, std::string("true\0", 5));
  appendClassLaunchTarget(gState.launcherArgs, gState.mainClass, "C:\\Apps\\tool.exe", 7);
  size_t length = strlen(gState.launcherArgs);
  FUZZ_CHECK(length < sizeof gState.launcherArgs);
  FUZZ_CHECK(strncmp(gState.launcherArgs, "-classpath \"", 12) == 0);
  FUZZ_CHECK(fake::openFindCount() == 0);
  checkWorld();
  return 0;
}
